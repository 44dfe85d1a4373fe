#include "game/ui/font_check.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "game/ui/font_bytes.hpp"

namespace quillmere::ui {

namespace {

// ImGui's characters are 16 bits: every code point the atlas may ask a font for.
constexpr std::uint32_t code_point_count = 0x10000;
// The rasteriser flattens a curve until it strays less than this many pixels, halving it at most
// 17 times.
constexpr double flatness_pixels = 0.35;
constexpr int most_curve_halvings = 17;
// Outline coordinates are kept as 16-bit values: a component moved past them wraps around.
constexpr double coordinate_low = -32768.0;
constexpr double coordinate_high = 32767.0;
// The rasteriser looks each drawn character up three times (which are there, their boxes, drawing).
constexpr std::uint64_t lookups_per_character = 3;
// What the things counted cost, in steps of about a nanosecond of the atlas build, each the
// dearest measured, with every large buffer fresh from the system: a built vertex may be written
// to such memory many times over in a composite; an edge crossing a pixel row or column walks the
// active edges, which miss the cache when a glyph has many; a bitmap pixel is cleared, drawn,
// filtered and turned into the texture ImGui hands over. Honest fonts take about a nanosecond a
// step or less (bench_fonts prints it).
constexpr double steps_per_lookup = 4;
constexpr double steps_per_vertex = 96;
constexpr double steps_per_point = 8;
constexpr double steps_per_crossing = 24;
constexpr double steps_per_pixel = 40;

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string number(std::uint64_t n) { return std::to_string(n); }

// One glyph while the check reads it: where it is in the reading, how deep composites nest
// below it, and the box of its outline's points (empty when x0 > x1).
struct glyph_reading {
    enum class state : std::uint8_t { unread, reading, read };
    state now = state::unread;
    std::uint8_t height = 0;
    std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;

    void take_box(double lx, double ly, double hx, double hy) {
        x0 = std::min(x0, static_cast<std::int32_t>(std::floor(lx)));
        y0 = std::min(y0, static_cast<std::int32_t>(std::floor(ly)));
        x1 = std::max(x1, static_cast<std::int32_t>(std::ceil(hx)));
        y1 = std::max(y1, static_cast<std::int32_t>(std::ceil(hy)));
    }
    std::int32_t extent() const { return x0 > x1 ? 0 : std::max(x1 - x0, y1 - y0); }
};

// A composite's part: a glyph placed by the rasteriser's matrix, x' = m (a x + c y + e) and
// y' = n (b x + d y + f), with m and n the lengths of its columns.
struct component {
    std::uint32_t glyph = 0;
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

class font_check {
public:
    explicit font_check(std::string_view font) : font_(font), in_(font) {}

    font_verdict run() {
        font_verdict verdict;
        if (directory() && tables() && metrics() && character_map() && glyphs()) {
            for (std::uint32_t g = 0; g < glyphs_; ++g) costs_.glyphs[g].extent = reading_[g].extent();
            verdict.costs = std::move(costs_);
        } else {
            verdict.fault = why_.empty() ? "it is cut short" : why_;
        }
        return verdict;
    }

private:
    bool fail(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return false;
    }

    // As stb_truetype finds the first font: the file itself, or the first of a collection.
    bool directory() {
        if (in_.size() < 16 || in_.size() > static_cast<std::uint64_t>(INT_MAX)) return fail("its size is out of range");
        const std::uint32_t version = in_.u32(0);
        if (version == 0x31000000 || version == font_tag("typ1") || version == font_tag("OTTO") ||
            version == 0x00010000 || version == font_tag("true")) {
            start_ = 0;
        } else if (version == font_tag("ttcf") && (in_.u32(4) == 0x00010000 || in_.u32(4) == 0x00020000) &&
                   static_cast<std::int32_t>(in_.u32(8)) > 0) {
            start_ = in_.u32(12);
        } else {
            return fail("it is not a TrueType font");
        }
        const std::uint64_t tables = in_.has(start_, 12) ? in_.u16(start_ + 4) : 0;
        if (!in_.has(start_, 12) || !in_.has(start_ + 12, 16 * tables)) return fail("its table directory is cut short");
        for (std::uint64_t i = 0; i < tables; ++i) {
            const std::uint64_t record = start_ + 12 + 16 * i;
            if (!in_.has(in_.u32(record + 8), in_.u32(record + 12))) {
                return fail("its table " + number(i) + " runs past the end of the file");
            }
        }
        return true;
    }

    // A table the rasteriser needs, at least `least` bytes long; an offset of 0 is no table to it.
    bool need(font_table& table, const char (&tag)[5], std::uint64_t least) {
        table = find_font_table(in_, start_, font_tag(tag));
        if (table.offset == 0) return fail(std::string("it has no '") + tag + "' table");
        if (table.length < least) return fail(std::string("its '") + tag + "' table is cut short");
        return true;
    }

    bool tables() {
        if (find_font_table(in_, start_, font_tag("glyf")).offset == 0) {
            return fail("it has no TrueType outlines ('glyf'); other outlines are not drawn");
        }
        return need(cmap_, "cmap", 4) && need(head_, "head", 54) && need(hhea_, "hhea", 36) &&
               need(hmtx_, "hmtx", 0) && need(maxp_, "maxp", 6) && need(loca_, "loca", 0) && need(glyf_, "glyf", 0);
    }

    std::uint64_t location(std::uint32_t glyph) {
        return long_locations_ ? in_.u32(loca_.offset + 4 * std::uint64_t{glyph})
                               : 2 * std::uint64_t{in_.u16(loca_.offset + 2 * std::uint64_t{glyph})};
    }

    bool metrics() {
        const std::uint32_t format = in_.u16(head_.offset + 50);
        if (format > 1) return fail("its 'head' names an unknown 'loca' format");
        long_locations_ = format == 1;
        glyphs_ = in_.u16(maxp_.offset + 4);
        costs_.line_height = in_.s16(hhea_.offset + 4) - in_.s16(hhea_.offset + 6);
        if (costs_.line_height <= 0) return fail("its ascent is not above its descent");

        // stb_truetype reads a glyph's advance and side bearing from the long metrics, or the last
        // long advance and the side bearings that follow them.
        const std::uint64_t long_metrics = in_.u16(hhea_.offset + 34);
        if (glyphs_ > 0 && long_metrics == 0) return fail("its 'hhea' counts no horizontal metrics");
        const std::uint64_t metrics_length = 4 * std::min<std::uint64_t>(long_metrics, glyphs_) +
                                             2 * (glyphs_ > long_metrics ? glyphs_ - long_metrics : 0);
        if (hmtx_.length < metrics_length) return fail("its 'hmtx' is shorter than its glyphs need");

        if (loca_.length < (std::uint64_t{glyphs_} + 1) * (long_locations_ ? 4 : 2)) {
            return fail("its 'loca' is shorter than its glyphs need");
        }
        std::uint64_t previous = 0;
        for (std::uint32_t g = 0; g <= glyphs_; ++g) {
            const std::uint64_t at = location(g);
            if (at < previous) return fail("its 'loca' goes back at glyph " + number(g));
            if (at > glyf_.length) return fail("its 'loca' points past its 'glyf' at glyph " + number(g));
            previous = at;
        }
        return in_.ok();
    }

    // The glyph of every code point, found as stb_truetype finds it (its own searches, with the
    // header values the table gives), every read held to the table.
    bool character_map() {
        const std::uint64_t records = in_.u16(cmap_.offset + 2);
        if (cmap_.length < 4 + 8 * records) return fail("its character map's records run past its table");
        std::uint64_t chosen = 0;
        bool found = false;
        for (std::uint64_t i = 0; i < records; ++i) {
            const std::uint64_t record = cmap_.offset + 4 + 8 * i;
            const std::uint32_t platform = in_.u16(record);
            const std::uint32_t encoding = in_.u16(record + 2);
            if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) {
                chosen = in_.u32(record + 4);
                found = true;
            }
        }
        if (!found) return fail("its character map has no Unicode table");

        font_bytes map(font_.substr(cmap_.offset, cmap_.length));
        const std::uint32_t format = map.u16(chosen);
        costs_.glyph_of.assign(code_point_count, 0);
        bool read = false;
        switch (format) {
            case 0: read = map_format_0(map, chosen); break;
            case 4: read = map_format_4(map, chosen); break;
            case 6: read = map_format_6(map, chosen); break;
            case 12:
            case 13: read = map_groups(map, chosen, format == 13); break;
            default: return fail("its character map is of format " + number(format) + ", which is not drawn");
        }
        if (!read || !map.ok()) return fail("its character map reads past its table");
        for (std::uint32_t code = 0; code < code_point_count; ++code) {
            if (costs_.glyph_of[code] >= glyphs_ && costs_.glyph_of[code] != 0) {
                return fail("its character map names glyph " + number(costs_.glyph_of[code]) + " of " + number(glyphs_));
            }
        }
        return true;
    }

    bool map_format_0(font_bytes& map, std::uint64_t at) {
        const std::int64_t bytes = map.u16(at + 2);
        for (std::int64_t code = 0; code < bytes - 6 && code < code_point_count; ++code) {
            costs_.glyph_of[static_cast<std::size_t>(code)] = map.u8(at + 6 + static_cast<std::uint64_t>(code));
        }
        costs_.lookup_steps = 1;
        return map.ok();
    }

    bool map_format_6(font_bytes& map, std::uint64_t at) {
        const std::uint32_t first = map.u16(at + 6);
        const std::uint32_t count = map.u16(at + 8);
        for (std::uint32_t code = first; code < first + count && code < code_point_count; ++code) {
            costs_.glyph_of[code] = map.u16(at + 10 + 2 * std::uint64_t{code - first});
        }
        costs_.lookup_steps = 1;
        return map.ok();
    }

    // A binary search over the segments' ends led by the table's own search header, as the
    // rasteriser does it: a wrong header misleads it, but never outside the table here.
    bool map_format_4(font_bytes& map, std::uint64_t at) {
        const std::uint32_t segments = map.u16(at + 6) >> 1;
        const std::uint32_t search_range = map.u16(at + 8) >> 1;
        const std::uint32_t entry_selector = map.u16(at + 10);
        const std::uint32_t range_shift = map.u16(at + 12) >> 1;
        const std::uint64_t ends = at + 14;
        costs_.lookup_steps = 1 + std::uint64_t{entry_selector};
        for (std::uint32_t code = 0; code < code_point_count && map.ok(); ++code) {
            std::uint64_t search = ends;
            if (code >= map.u16(search + 2 * std::uint64_t{range_shift})) search += 2 * std::uint64_t{range_shift};
            search -= 2;
            std::uint32_t range = search_range;
            for (std::uint32_t step = 0; step < entry_selector; ++step) {
                range >>= 1;
                if (code > map.u16(search + 2 * std::uint64_t{range})) search += 2 * std::uint64_t{range};
                if (range == 0) break;  // the remaining steps read the same place
            }
            search += 2;
            const auto item = static_cast<std::uint16_t>((search - ends) >> 1);
            const std::uint32_t start = map.u16(ends + 2 * std::uint64_t{segments} + 2 + 2 * std::uint64_t{item});
            const std::uint32_t last = map.u16(ends + 2 * std::uint64_t{item});
            if (code < start || code > last) continue;
            const std::uint64_t offset_at = ends + 6 * std::uint64_t{segments} + 2 + 2 * std::uint64_t{item};
            const std::uint32_t offset = map.u16(offset_at);
            if (offset == 0) {
                const std::uint64_t delta_at = ends + 4 * std::uint64_t{segments} + 2 + 2 * std::uint64_t{item};
                const auto delta = static_cast<std::int16_t>(map.u16(delta_at));
                costs_.glyph_of[code] = static_cast<std::uint16_t>(code + static_cast<std::uint32_t>(delta));
            } else {
                costs_.glyph_of[code] = map.u16(offset_at + offset + 2 * std::uint64_t{code - start});
            }
        }
        return map.ok();
    }

    bool map_groups(font_bytes& map, std::uint64_t at, bool one_glyph) {
        const std::uint64_t groups = map.u32(at + 12);
        if (!map.has(at + 16, 12 * groups)) return false;
        for (std::uint32_t code = 0; code < code_point_count; ++code) {
            std::int64_t low = 0;
            std::int64_t high = static_cast<std::int32_t>(groups);
            std::uint64_t probes = 1;
            while (low < high) {
                const std::int64_t middle = low + ((high - low) >> 1);
                const std::uint64_t group = at + 16 + 12 * static_cast<std::uint64_t>(middle);
                ++probes;
                if (code < map.u32(group)) {
                    high = middle;
                } else if (code > map.u32(group + 4)) {
                    low = middle + 1;
                } else {
                    const std::uint32_t first_glyph = map.u32(group + 8);
                    const std::uint32_t glyph = one_glyph ? first_glyph : first_glyph + (code - map.u32(group));
                    if (glyph >= glyphs_) {
                        return fail("its character map names glyph " + number(glyph) + " of " + number(glyphs_));
                    }
                    costs_.glyph_of[code] = static_cast<std::uint16_t>(glyph);
                    break;
                }
            }
            costs_.lookup_steps = std::max(costs_.lookup_steps, probes);
        }
        return map.ok();
    }

    // Every glyph, whether a character draws it or not.
    bool glyphs() {
        reading_.assign(glyphs_, {});
        costs_.glyphs.assign(glyphs_, {});
        for (std::uint32_t g = 0; g < glyphs_; ++g) {
            if (!read_glyph(g, 0)) return false;
        }
        return true;
    }

    bool read_glyph(std::uint32_t glyph, int depth) {
        glyph_reading& r = reading_[glyph];
        if (r.now == glyph_reading::state::read) return true;
        if (r.now == glyph_reading::state::reading) return fail("glyph " + number(glyph) + " is a component of itself");
        if (depth > font_component_depth) {
            return fail("its composite glyphs nest deeper than " + number(font_component_depth));
        }
        r.now = glyph_reading::state::reading;
        const std::uint64_t at = glyf_.offset + location(glyph);
        const std::uint64_t end = glyf_.offset + location(glyph + 1);
        bool read = true;
        if (end > at) {
            if (end - at < 10) return fail("glyph " + number(glyph) + " is shorter than its header");
            const std::int32_t contours = in_.s16(at);
            std::int32_t* header = costs_.glyphs[glyph].header;
            for (int i = 0; i < 4; ++i) header[i] = in_.s16(at + 2 + 2 * static_cast<std::uint64_t>(i));
            if (header[0] > header[2] || header[1] > header[3]) {
                return fail("glyph " + number(glyph) + " has a box turned inside out");
            }
            if (contours > 0) {
                read = read_simple(glyph, at, end, static_cast<std::uint32_t>(contours));
            } else if (contours < 0) {
                read = read_composite(glyph, at, end, depth);
            }
        }
        r.now = glyph_reading::state::read;
        return read && in_.ok();
    }

    // The points as the rasteriser reads them: contour ends, instructions skipped, flags with
    // their repeats, then x and y, each one or two bytes or none.
    bool read_simple(std::uint32_t glyph, std::uint64_t at, std::uint64_t end, std::uint32_t contours) {
        const auto short_of = [&] { return fail("glyph " + number(glyph) + " runs past its end"); };
        const std::uint64_t ends = at + 10;
        if (end - ends < 2 * std::uint64_t{contours} + 2) return short_of();
        const std::uint32_t points = 1 + in_.u16(ends + 2 * std::uint64_t{contours - 1});
        std::uint64_t p = ends + 2 * std::uint64_t{contours} + 2 + in_.u16(ends + 2 * std::uint64_t{contours});
        flags_.resize(points);
        xs_.resize(points);
        ys_.resize(points);
        std::uint32_t flag = 0;
        std::uint32_t repeat = 0;
        for (std::uint32_t i = 0; i < points; ++i) {
            if (repeat == 0) {
                if (p >= end) return short_of();
                flag = in_.u8(p++);
                if (flag & 8) {
                    if (p >= end) return short_of();
                    repeat = in_.u8(p++);
                }
            } else {
                --repeat;
            }
            flags_[i] = static_cast<std::uint8_t>(flag);
        }
        if (!coordinates(xs_, 2, 16, p, end) || !coordinates(ys_, 4, 32, p, end)) return short_of();

        // A contour that starts off the curve makes the rasteriser look at the point after its
        // first: past the last point when the last contour is that one point alone.
        std::uint32_t next_start = 0;
        std::uint32_t contour = 0;
        for (std::uint32_t i = 0; i < points; ++i) {
            if (i != next_start) continue;
            if (!(flags_[i] & 1)) {
                if (i + 1 == points) return fail("glyph " + number(glyph) + " ends with a lone point off its curve");
                if (flags_[i + 1] & 1) ++i;
            }
            if (contour >= contours) return short_of();
            next_start = 1 + in_.u16(ends + 2 * std::uint64_t{contour++});
        }

        glyph_reading& r = reading_[glyph];
        font_costs::glyph& c = costs_.glyphs[glyph];
        for (std::uint32_t i = 0; i < points; ++i) {
            r.take_box(xs_[i], ys_[i], xs_[i], ys_[i]);
            if (i > 0) c.travel += std::abs(xs_[i] - xs_[i - 1]) + std::abs(ys_[i] - ys_[i - 1]);
        }
        // Each contour closes with at most the box's width and height.
        c.travel += static_cast<double>(contours) * ((r.x1 - r.x0) + (r.y1 - r.y0));
        c.vertices = points + 2 * std::uint64_t{contours};
        c.made = c.vertices;
        return true;
    }

    // One coordinate of every point: `byte_flag` a one-byte step (signed by `same_flag`), else
    // `same_flag` the same value as before, else a two-byte step. Kept as 16-bit values.
    bool coordinates(std::vector<std::int32_t>& out, std::uint32_t byte_flag, std::uint32_t same_flag,
                     std::uint64_t& p, std::uint64_t end) {
        std::int64_t value = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint32_t flag = flags_[i];
            if (flag & byte_flag) {
                if (p >= end) return false;
                const std::int64_t step = in_.u8(p++);
                value += (flag & same_flag) ? step : -step;
            } else if (!(flag & same_flag)) {
                if (end - p < 2) return false;
                value += in_.s16(p);
                p += 2;
            }
            out[i] = static_cast<std::int16_t>(value);
        }
        return true;
    }

    bool read_composite(std::uint32_t glyph, std::uint64_t at, std::uint64_t end, int depth) {
        std::vector<component> parts;
        std::uint64_t p = at + 10;
        for (bool more = true; more;) {
            if (end - p < 4) return fail("glyph " + number(glyph) + "'s components run past its end");
            const std::uint32_t flags = in_.u16(p);
            component part;
            part.glyph = in_.u16(p + 2);
            p += 4;
            if (!(flags & 2)) {
                return fail("glyph " + number(glyph) + " places a component by its points, which is not drawn");
            }
            const std::uint64_t offsets = (flags & 1) ? 4 : 2;
            const std::uint64_t scales = (flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0;
            if (end - p < offsets + scales) return fail("glyph " + number(glyph) + "'s components run past its end");
            part.e = (flags & 1) ? in_.s16(p) : in_.s8(p);
            part.f = (flags & 1) ? in_.s16(p + 2) : in_.s8(p + 1);
            p += offsets;
            const auto f2dot14 = [&](std::uint64_t i) { return in_.s16(p + 2 * i) / 16384.0; };
            if (flags & 8) {
                part.a = part.d = f2dot14(0);
            } else if (flags & 64) {
                part.a = f2dot14(0);
                part.d = f2dot14(1);
            } else if (flags & 128) {
                part.a = f2dot14(0);
                part.b = f2dot14(1);
                part.c = f2dot14(2);
                part.d = f2dot14(3);
            }
            p += scales;
            if (part.glyph >= glyphs_) {
                return fail("glyph " + number(glyph) + " has glyph " + number(part.glyph) + " of " + number(glyphs_) +
                            " as a component");
            }
            parts.push_back(part);
            more = (flags & 32) != 0;
        }

        for (const component& part : parts) {
            if (!read_glyph(part.glyph, depth + 1)) return false;
            glyph_reading& r = reading_[glyph];
            r.height = static_cast<std::uint8_t>(std::max<int>(r.height, reading_[part.glyph].height + 1));
            if (r.height > font_component_depth) {
                return fail("its composite glyphs nest deeper than " + number(font_component_depth));
            }
            // The component is built anew for each use and appended to a new copy of the whole.
            font_costs::glyph& c = costs_.glyphs[glyph];
            const font_costs::glyph& part_costs = costs_.glyphs[part.glyph];
            c.made = add(c.made, part_costs.made);
            if (part_costs.vertices == 0) continue;
            c.vertices = add(c.vertices, part_costs.vertices);
            c.made = add(c.made, c.vertices);
            place(r, c, reading_[part.glyph], part_costs, part);
        }
        return true;
    }

    // Where a component's points land in the composite, and how far its outline travels there.
    static void place(glyph_reading& r, font_costs::glyph& c, const glyph_reading& part_box,
                      const font_costs::glyph& part_costs, const component& part) {
        const double m = std::sqrt(part.a * part.a + part.b * part.b);
        const double n = std::sqrt(part.c * part.c + part.d * part.d);
        const auto low = [](double k, double from, double to) { return std::min(k * from, k * to); };
        const auto high = [](double k, double from, double to) { return std::max(k * from, k * to); };
        const glyph_reading& b = part_box;
        const double lx = m * (low(part.a, b.x0, b.x1) + low(part.c, b.y0, b.y1) + part.e);
        const double hx = m * (high(part.a, b.x0, b.x1) + high(part.c, b.y0, b.y1) + part.e);
        const double ly = n * (low(part.b, b.x0, b.x1) + low(part.d, b.y0, b.y1) + part.f);
        const double hy = n * (high(part.b, b.x0, b.x1) + high(part.d, b.y0, b.y1) + part.f);
        // A little room for the rasteriser's single-precision arithmetic.
        const double edge_low = coordinate_low + 2;
        const double edge_high = coordinate_high - 2;
        if (lx < edge_low || ly < edge_low || hx > edge_high || hy > edge_high) {
            // Wrapped around: the points may lie anywhere.
            r.take_box(coordinate_low, coordinate_low, coordinate_high, coordinate_high);
            c.travel += static_cast<double>(part_costs.vertices) * 2 * (coordinate_high - coordinate_low);
            return;
        }
        r.take_box(lx, ly, hx, hy);
        c.travel += part_costs.travel *
                    std::max(m * std::abs(part.a) + n * std::abs(part.b), m * std::abs(part.c) + n * std::abs(part.d));
    }

    std::string_view font_;
    font_bytes in_;
    std::string why_;
    std::uint64_t start_ = 0;
    font_table cmap_, head_, hhea_, hmtx_, maxp_, loca_, glyf_;
    bool long_locations_ = false;
    std::uint32_t glyphs_ = 0;
    font_costs costs_;
    std::vector<glyph_reading> reading_;
    // One simple glyph's points, reused.
    std::vector<std::uint8_t> flags_;
    std::vector<std::int32_t> xs_, ys_;
};

}  // namespace

font_verdict check_font(std::string_view font) { return font_check(font).run(); }

namespace {

// The pixels of a glyph's place in the atlas at `scale` pixels a font unit: its bitmap box (the
// header's box, rounded outwards) with ImGui's one pixel of padding and the oversampling's
// extra pixels.
double atlas_box(const font_costs::glyph& g, double scale, int oversample) {
    const double width = std::ceil(g.header[2] * scale) - std::floor(g.header[0] * scale) + oversample;
    const double height = std::ceil(g.header[3] * scale) - std::floor(g.header[1] * scale) + oversample;
    return width * height;
}

// Each code point of `codes` up to U+FFFF, with its glyph (0: none).
template <typename Each>
void for_each_code(const font_costs& font, const std::vector<code_range>& codes, Each&& each) {
    if (font.glyph_of.size() < code_point_count) return;  // not a checked font
    for (const code_range& r : codes) {
        const std::uint32_t last = std::min<std::uint32_t>(r.last, code_point_count - 1);
        for (std::uint32_t code = r.first; code <= last; ++code) each(font.glyph_of[code]);
    }
}

std::uint64_t saturated(double total) {
    return total >= static_cast<double>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

}  // namespace

// For each character: its lookups (every code asked for, and those drawn twice more), the
// vertices its glyph is built from and copied into, its curves flattened (each halved until it
// strays less than the flatness; how far a curve can stray is bounded by its outline's box), the
// edges' crossings of pixel rows and columns, and its bitmap.
std::uint64_t font_costs::work(const std::vector<code_range>& codes, float pixels, int oversample) const {
    const double scale = static_cast<double>(pixels) * oversample / line_height;
    std::vector<double> per_glyph(glyphs.size(), -1.0);
    const auto glyph_work = [&](std::uint16_t g) {
        if (per_glyph[g] >= 0) return per_glyph[g];
        const glyph& f = glyphs[g];
        double pieces = 1;
        const double most_pieces = 1 << most_curve_halvings;
        for (double stray = f.extent * scale; stray > flatness_pixels && pieces < most_pieces; stray /= 4) pieces *= 2;
        const double points = static_cast<double>(f.vertices) * pieces;
        if (static_cast<double>(f.vertices) + points > static_cast<double>(glyph_point_budget)) {
            return per_glyph[g] = static_cast<double>(UINT64_MAX);
        }
        const double crossings = 2 * f.travel * scale;
        return per_glyph[g] = steps_per_vertex * static_cast<double>(f.made) + steps_per_point * points +
                              steps_per_crossing * crossings + steps_per_pixel * atlas_box(f, scale, oversample);
    };
    double total = 0;
    const double lookup = steps_per_lookup * static_cast<double>(lookup_steps);
    for_each_code(*this, codes, [&](std::uint16_t g) {
        total += lookup;
        if (g != 0) total += lookup * (lookups_per_character - 1) + glyph_work(g);
    });
    return saturated(total);
}

bool font_costs::draws_any(const std::vector<code_range>& codes) const {
    bool any = false;
    for_each_code(*this, codes, [&any](std::uint16_t g) { any = any || g != 0; });
    return any;
}

std::uint64_t font_costs::atlas_pixels(const std::vector<code_range>& codes, float pixels, int oversample) const {
    const double scale = static_cast<double>(pixels) * oversample / line_height;
    double total = 0;
    for_each_code(*this, codes, [&](std::uint16_t g) {
        if (g != 0) total += atlas_box(glyphs[g], scale, oversample);
    });
    return saturated(total);
}

}  // namespace quillmere::ui
