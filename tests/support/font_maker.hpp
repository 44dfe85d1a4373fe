#pragma once
// The bytes of a font file that holds only what a character-map reader looks at: the table
// directory, a 'maxp' glyph count and a 'cmap' with one subtable, written in the formats the
// reader knows. For the coverage reader's tests and its fuzz seeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <stb_truetype.h>

namespace qm_test {

struct cmap_segment {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t glyph = 1;  // the glyph of `first`; the next codes count up from it
};

class font_maker {
public:
    static void put16(std::string& out, std::uint32_t v) {
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    }
    static void put32(std::string& out, std::uint32_t v) {
        put16(out, v >> 16);
        put16(out, v & 0xFFFF);
    }

    // Format 4: one segment per entry (codes below 0x10000), the closing 0xFFFF segment added.
    // `through_array` maps through the glyph-index array instead of a delta.
    static std::string format_4(const std::vector<cmap_segment>& segments, bool through_array = false) {
        std::vector<cmap_segment> all = segments;
        all.push_back({0xFFFF, 0xFFFF, 0});
        const auto n = static_cast<std::uint32_t>(all.size());
        std::string body;
        for (const auto& s : all) put16(body, s.last);
        put16(body, 0);
        for (const auto& s : all) put16(body, s.first);
        std::string glyph_array;
        std::uint32_t array_before = 0;  // glyph-array entries before this segment's
        std::string offsets;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto& s = all[i];
            const bool arrayed = through_array && i + 1 < n;
            put16(body, arrayed ? 0 : ((s.glyph - s.first) & 0xFFFF));
            if (arrayed) {
                // From this segment's own offset word to its first array entry.
                put16(offsets, 2 * (n - i) + 2 * array_before);
                for (std::uint32_t c = s.first; c <= s.last; ++c) put16(glyph_array, s.glyph + (c - s.first));
                array_before += s.last - s.first + 1;
            } else {
                put16(offsets, 0);
            }
        }
        body += offsets + glyph_array;
        std::string table;
        put16(table, 4);
        put16(table, static_cast<std::uint32_t>(14 + body.size()));
        put16(table, 0);
        put16(table, 2 * n);
        put16(table, 0);
        put16(table, 0);
        put16(table, 0);
        return table + body;
    }

    // Format 12: one group per entry.
    static std::string format_12(const std::vector<cmap_segment>& groups) { return groups_table(12, groups); }
    // Format 13: one group per entry, every code of a group mapped to its one glyph.
    static std::string format_13(const std::vector<cmap_segment>& groups) { return groups_table(13, groups); }

    static std::string groups_table(std::uint32_t format, const std::vector<cmap_segment>& groups) {
        std::string table;
        put16(table, format);
        put16(table, 0);
        put32(table, static_cast<std::uint32_t>(16 + 12 * groups.size()));
        put32(table, 0);
        put32(table, static_cast<std::uint32_t>(groups.size()));
        for (const auto& g : groups) {
            put32(table, g.first);
            put32(table, g.last);
            put32(table, g.glyph);
        }
        return table;
    }

    // A real font with its character map replaced by one that maps only the codes of `keep`, each
    // to the glyph it had: the same drawing, fewer characters (a font that lacks a script).
    // Empty when the font cannot be read.
    static std::string with_only(const std::string& font, const std::vector<cmap_segment>& keep) {
        const auto* data = reinterpret_cast<const unsigned char*>(font.data());
        stbtt_fontinfo info;
        if (font.size() < 12 || !stbtt_InitFont(&info, data, 0)) return {};
        std::vector<cmap_segment> groups;
        for (const cmap_segment& range : keep) {
            for (std::uint32_t c = range.first; c <= range.last; ++c) {
                const auto glyph = static_cast<std::uint32_t>(stbtt_FindGlyphIndex(&info, static_cast<int>(c)));
                if (glyph == 0) continue;
                if (!groups.empty() && groups.back().last + 1 == c &&
                    groups.back().glyph + (c - groups.back().first) == glyph) {
                    groups.back().last = c;
                } else {
                    groups.push_back({c, c, glyph});
                }
            }
        }
        std::string cmap;
        put16(cmap, 0);
        put16(cmap, 1);
        put16(cmap, 3);
        put16(cmap, 10);
        put32(cmap, 12);
        cmap += format_12(groups);
        // The new map goes at the end, four-byte aligned; the directory's record points at it.
        std::string out = font;
        while (out.size() % 4 != 0) out += '\0';
        const auto at = static_cast<std::uint32_t>(out.size());
        out += cmap;
        const std::uint32_t tables = (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
        for (std::uint32_t i = 0; i < tables; ++i) {
            const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
            if (record + 16 > font.size() || font.compare(record, 4, "cmap") != 0) continue;
            std::string fields;
            put32(fields, at);
            put32(fields, static_cast<std::uint32_t>(cmap.size()));
            out.replace(record + 8, 8, fields);
        }
        return out;
    }

    // A whole font around one character-map subtable, under (platform, encoding).
    static std::string font(const std::string& subtable, std::uint32_t glyphs, std::uint32_t platform = 3,
                            std::uint32_t encoding = 1) {
        std::string cmap;
        put16(cmap, 0);
        put16(cmap, 1);
        put16(cmap, platform);
        put16(cmap, encoding);
        put32(cmap, 12);
        cmap += subtable;
        std::string maxp;
        put32(maxp, 0x00005000);
        put16(maxp, glyphs);
        const std::uint32_t directory = 12 + 2 * 16;
        std::string out;
        put32(out, 0x00010000);
        put16(out, 2);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        const auto record = [&out](const char* tag, std::uint32_t offset, std::uint32_t length) {
            out += std::string(tag, 4);
            put32(out, 0);
            put32(out, offset);
            put32(out, length);
        };
        record("cmap", directory, static_cast<std::uint32_t>(cmap.size()));
        record("maxp", directory + static_cast<std::uint32_t>(cmap.size()), static_cast<std::uint32_t>(maxp.size()));
        return out + cmap + maxp;
    }
};

}  // namespace qm_test
