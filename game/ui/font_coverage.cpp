#include "game/ui/font_coverage.hpp"

#include <algorithm>

#include "game/ui/font_bytes.hpp"

namespace quillmere::ui {

namespace {

constexpr std::uint32_t last_code_point = 0x10FFFF;

// Where the first font of the file starts: 0, or the first entry of a collection; npos-like on failure.
std::uint64_t first_font(font_bytes& in) {
    if (in.u32(0) != font_tag("ttcf")) return 0;
    if (in.u32(8) == 0) return ~std::uint64_t{0};
    return in.u32(12);
}

bool known_version(std::uint32_t version) {
    return version == 0x00010000 || version == font_tag("true") || version == font_tag("OTTO") ||
           version == font_tag("typ1") || version == 0x31000000;
}

class collector {
public:
    explicit collector(std::uint32_t glyphs) : glyphs_(glyphs) {}

    // One code point mapped to a glyph index.
    void map(std::uint32_t code, std::uint32_t glyph) {
        if (glyph == 0 || glyph >= glyphs_) return;
        add(code, code);
    }
    // Codes first..last all mapped to one glyph.
    void map_all(std::uint32_t first, std::uint32_t last, std::uint32_t glyph) {
        if (glyph != 0 && glyph < glyphs_) add(first, last);
    }
    // Codes first..last mapped to glyphs starting at `glyph` and counting up.
    void map_run(std::uint32_t first, std::uint32_t last, std::uint64_t glyph) {
        if (glyph == 0) {
            if (first == last) return;
            ++first;
            glyph = 1;
        }
        if (glyph >= glyphs_) return;
        const std::uint64_t room = glyphs_ - 1 - glyph;  // codes after `first` that still name a glyph
        add(first, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, first + room)));
    }
    void add(std::uint32_t first, std::uint32_t last) {
        last = std::min(last, last_code_point);
        if (first > last) return;
        if (!ranges_.empty() && ranges_.back().last + std::uint64_t{1} == first) {
            ranges_.back().last = last;  // the common case: code after code
        } else {
            ranges_.push_back({first, last});
        }
    }

    std::vector<code_range> take() {
        std::sort(ranges_.begin(), ranges_.end(),
                  [](const code_range& a, const code_range& b) { return a.first < b.first; });
        std::vector<code_range> merged;
        for (const code_range& r : ranges_) {
            if (!merged.empty() && r.first <= merged.back().last + std::uint64_t{1}) {
                merged.back().last = std::max(merged.back().last, r.last);
            } else {
                merged.push_back(r);
            }
        }
        return merged;
    }

private:
    std::uint32_t glyphs_;
    std::vector<code_range> ranges_;
};

bool read_format_0(font_bytes& in, std::uint64_t at, collector& out) {
    for (std::uint32_t c = 0; c < 256; ++c) out.map(c, in.u8(at + 6 + c));
    return in.ok();
}

// Segments must rise without overlapping, as the rasteriser's binary search assumes; that also
// bounds the work to one look per code point of the plane.
bool read_format_4(font_bytes& in, std::uint64_t at, collector& out) {
    const std::uint32_t segments = in.u16(at + 6) / 2;
    const std::uint64_t ends = at + 14;
    const std::uint64_t starts = ends + 2 * static_cast<std::uint64_t>(segments) + 2;
    const std::uint64_t deltas = starts + 2 * static_cast<std::uint64_t>(segments);
    const std::uint64_t range_offsets = deltas + 2 * static_cast<std::uint64_t>(segments);
    if (!in.ok() || !in.has(ends, 8 * static_cast<std::uint64_t>(segments) + 2)) return false;
    std::int64_t previous_end = -1;
    for (std::uint32_t i = 0; i < segments; ++i) {
        const std::uint32_t end = in.u16(ends + 2 * i);
        const std::uint32_t start = in.u16(starts + 2 * i);
        const std::uint32_t delta = in.u16(deltas + 2 * i);
        const std::uint64_t offset_at = range_offsets + 2 * static_cast<std::uint64_t>(i);
        const std::uint32_t range_offset = in.u16(offset_at);
        if (start > end || static_cast<std::int64_t>(start) <= previous_end) return false;
        previous_end = end;
        for (std::uint32_t c = start; c <= end; ++c) {
            if (c == 0xFFFF) break;  // the closing segment maps nothing
            std::uint32_t glyph = 0;
            if (range_offset == 0) {
                glyph = (c + delta) & 0xFFFF;
            } else {
                glyph = in.u16_or_0(offset_at + range_offset + 2 * static_cast<std::uint64_t>(c - start));
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            out.map(c, glyph);
        }
    }
    return in.ok();
}

bool read_format_6(font_bytes& in, std::uint64_t at, collector& out) {
    const std::uint32_t first = in.u16(at + 6);
    const std::uint32_t count = in.u16(at + 8);
    if (!in.ok() || !in.has(at + 10, 2 * static_cast<std::uint64_t>(count))) return false;
    for (std::uint32_t i = 0; i < count; ++i) out.map(first + i, in.u16(at + 10 + 2 * i));
    return in.ok();
}

// Format 12 maps each group to consecutive glyphs, format 13 maps a whole group to one glyph.
bool read_groups(font_bytes& in, std::uint64_t at, bool one_glyph, collector& out) {
    const std::uint32_t groups = in.u32(at + 12);
    if (!in.ok() || !in.has(at + 16, 12 * static_cast<std::uint64_t>(groups))) return false;
    for (std::uint32_t i = 0; i < groups; ++i) {
        const std::uint64_t group = at + 16 + 12 * static_cast<std::uint64_t>(i);
        const std::uint32_t first = in.u32(group);
        const std::uint32_t last = in.u32(group + 4);
        const std::uint32_t glyph = in.u32(group + 8);
        if (first > last || first > last_code_point) continue;
        if (one_glyph) {
            out.map_all(first, last, glyph);
        } else {
            out.map_run(first, last, glyph);
        }
    }
    return in.ok();
}

}  // namespace

std::vector<code_range> font_coverage(std::string_view font) {
    font_bytes in(font);
    const std::uint64_t start = first_font(in);
    if (!in.ok() || !in.has(start, 12) || !known_version(in.u32(start))) return {};
    const std::uint64_t cmap = find_font_table(in, start, font_tag("cmap")).offset;
    const std::uint64_t maxp = find_font_table(in, start, font_tag("maxp")).offset;
    if (!in.ok() || cmap == 0) return {};
    // Without a glyph count every index counts as drawn.
    std::uint32_t glyphs = 0x10000;
    if (maxp != 0 && in.has(maxp, 6)) glyphs = in.u16(maxp + 4);

    // As the rasteriser picks: the last Microsoft Unicode map (BMP or full) or Unicode-platform map.
    std::uint64_t chosen = 0;
    const std::uint32_t records = in.u16(cmap + 2);
    for (std::uint32_t i = 0; i < records && in.ok(); ++i) {
        const std::uint64_t record = cmap + 4 + 8 * static_cast<std::uint64_t>(i);
        const std::uint32_t platform = in.u16(record);
        const std::uint32_t encoding = in.u16(record + 2);
        const std::uint64_t offset = in.u32(record + 4);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) chosen = cmap + offset;
    }
    if (!in.ok() || chosen == 0) return {};

    collector out(glyphs);
    bool read = false;
    switch (in.u16(chosen)) {
        case 0: read = read_format_0(in, chosen, out); break;
        case 4: read = read_format_4(in, chosen, out); break;
        case 6: read = read_format_6(in, chosen, out); break;
        case 12: read = read_groups(in, chosen, false, out); break;
        case 13: read = read_groups(in, chosen, true, out); break;
        default: break;
    }
    if (!read) return {};
    return out.take();
}

std::vector<code_range> ranges_minus(const std::vector<code_range>& from, const std::vector<code_range>& minus) {
    std::vector<code_range> left;
    std::size_t m = 0;
    for (code_range r : from) {
        while (m < minus.size() && minus[m].last < r.first) ++m;
        std::size_t k = m;
        bool gone = false;
        while (k < minus.size() && minus[k].first <= r.last) {
            if (minus[k].first > r.first) left.push_back({r.first, minus[k].first - 1});
            if (minus[k].last >= r.last) {
                gone = true;
                break;
            }
            r.first = minus[k].last + 1;
            ++k;
        }
        if (!gone) left.push_back(r);
    }
    return left;
}

}  // namespace quillmere::ui
