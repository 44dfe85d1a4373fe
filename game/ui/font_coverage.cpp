#include "game/ui/font_coverage.hpp"

#include <algorithm>

namespace quillmere::ui {

namespace {

constexpr std::uint32_t last_code_point = 0x10FFFF;

// Big-endian reads that never leave the font's bytes: a read past the end gives 0 and makes the
// reader fail for good, so a truncated table ends the reading at one place.
class font_bytes {
public:
    explicit font_bytes(std::string_view bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    bool has(std::uint64_t at, std::uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

    std::uint32_t u8(std::uint64_t at) { return read(at, 1); }
    std::uint32_t u16(std::uint64_t at) { return read(at, 2); }
    std::uint32_t u32(std::uint64_t at) { return read(at, 4); }
    // A read that may miss without failing the whole font (one glyph index of a segment).
    std::uint32_t u16_or_0(std::uint64_t at) const { return has(at, 2) ? value(at, 2) : 0; }

private:
    std::uint32_t value(std::uint64_t at, int count) const {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[at + static_cast<std::uint64_t>(i)]);
        return v;
    }
    std::uint32_t read(std::uint64_t at, int count) {
        if (!ok_ || !has(at, static_cast<std::uint64_t>(count))) {
            ok_ = false;
            return 0;
        }
        return value(at, count);
    }

    std::string_view bytes_;
    bool ok_ = true;
};

constexpr std::uint32_t tag(const char (&t)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

// Where the first font of the file starts: 0, or the first entry of a collection; npos-like on failure.
std::uint64_t first_font(font_bytes& in) {
    if (in.u32(0) != tag("ttcf")) return 0;
    if (in.u32(8) == 0) return ~std::uint64_t{0};
    return in.u32(12);
}

bool known_version(std::uint32_t version) {
    return version == 0x00010000 || version == tag("true") || version == tag("OTTO") || version == tag("typ1") ||
           version == 0x31000000;
}

// Offset of a table of the font at `font`, 0 when it has none.
std::uint64_t find_table(font_bytes& in, std::uint64_t font, std::uint32_t wanted) {
    const std::uint32_t tables = in.u16(font + 4);
    for (std::uint32_t i = 0; i < tables && in.ok(); ++i) {
        const std::uint64_t record = font + 12 + 16 * static_cast<std::uint64_t>(i);
        if (in.u32(record) == wanted) return in.u32(record + 8);
    }
    return 0;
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
    const std::uint64_t cmap = find_table(in, start, tag("cmap"));
    const std::uint64_t maxp = find_table(in, start, tag("maxp"));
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
