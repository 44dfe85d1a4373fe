#pragma once
// TrueType fonts with outlines, made small: the tables the font atlas's rasteriser reads to draw
// (head, hhea, hmtx, maxp, cmap, loca, glyf), each glyph written from points or components. With
// them, the broken shapes a font check must stop before the atlas sees them, each with the
// words of the fault the check reports, and the costliest fonts the loading lets through.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/ui/font_check.hpp"
#include "game/ui/theme.hpp"
#include "tests/support/font_maker.hpp"

namespace qm_test {

struct glyph_point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool on_curve = true;
};

// One part of a composite glyph, moved by (dx, dy) and scaled by `matrix`: none, one scale, x and
// y scales, or a two-by-two matrix, in units of 1/16384. `by_points` places it by point numbers
// instead, which the rasteriser cannot draw.
struct glyph_part {
    std::uint32_t glyph = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool by_points = false;
    std::vector<std::int32_t> matrix = {};
};

struct outline_font {
    std::vector<std::string> glyphs;  // each glyph's bytes in 'glyf', glyph 0 first
    std::string cmap_subtable = font_maker::format_4({{0x41, 0x41, 1}});
    // 'loca' as written, in bytes; empty: each glyph after the one before.
    std::vector<std::uint32_t> locations;
    std::int32_t ascent = 800;
    std::int32_t descent = -200;
    bool with_glyf = true;  // false: the outlines are left out, as in a font with CFF outlines

    // A contour per list of points, written as fonts are: each coordinate the same as before, a
    // one-byte step or a two-byte step, and runs of equal flags as one flag and a repeat count.
    static std::string simple_glyph(const std::vector<std::vector<glyph_point>>& contours) {
        std::string endpoints;
        std::vector<std::uint8_t> flags;
        std::string xs;
        std::string ys;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::int32_t x = 0, y = 0;
        std::uint32_t points = 0;
        bool first = true;
        // The flag bits of one coordinate's step (short, same-or-positive), written to `out`.
        const auto step = [](std::string& out, std::int32_t delta, std::uint8_t short_bit, std::uint8_t same_bit) {
            if (delta == 0) return same_bit;
            if (delta > -256 && delta < 256) {
                out += static_cast<char>(delta < 0 ? -delta : delta);
                return static_cast<std::uint8_t>(short_bit | (delta > 0 ? same_bit : 0));
            }
            font_maker::put16(out, static_cast<std::uint32_t>(delta) & 0xFFFF);
            return std::uint8_t{0};
        };
        for (const auto& contour : contours) {
            for (const glyph_point& p : contour) {
                const std::uint8_t fx = step(xs, p.x - x, 0x02, 0x10);
                const std::uint8_t fy = step(ys, p.y - y, 0x04, 0x20);
                flags.push_back(static_cast<std::uint8_t>((p.on_curve ? 1 : 0) | fx | fy));
                x = p.x;
                y = p.y;
                x0 = first ? x : std::min(x0, x);
                y0 = first ? y : std::min(y0, y);
                x1 = first ? x : std::max(x1, x);
                y1 = first ? y : std::max(y1, y);
                first = false;
                ++points;
            }
            font_maker::put16(endpoints, points - 1);
        }
        std::string out = header(static_cast<std::uint32_t>(contours.size()), x0, y0, x1, y1);
        out += endpoints;
        font_maker::put16(out, 0);  // no instructions
        for (std::size_t i = 0; i < flags.size();) {
            std::size_t run = 1;
            while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256) ++run;
            if (run > 2) {
                out += static_cast<char>(flags[i] | 0x08);
                out += static_cast<char>(run - 1);
            } else {
                out += std::string(run, static_cast<char>(flags[i]));
            }
            i += run;
        }
        return out + xs + ys;
    }

    // Components moved by word offsets, in a box the caller gives.
    static std::string composite_glyph(const std::vector<glyph_part>& parts, std::int32_t size = 100) {
        std::string out = header(0xFFFF, 0, 0, size, size);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const glyph_part& part = parts[i];
            const std::uint32_t more = i + 1 < parts.size() ? 0x20 : 0;
            const std::uint32_t xy = part.by_points ? 0 : 0x02;
            const std::size_t values = part.matrix.size();
            const std::uint32_t scale = values == 1 ? 0x08 : values == 2 ? 0x40 : values == 4 ? 0x80 : 0;
            font_maker::put16(out, 0x01 | xy | scale | more);
            font_maker::put16(out, part.glyph);
            font_maker::put16(out, static_cast<std::uint32_t>(part.dx) & 0xFFFF);
            font_maker::put16(out, static_cast<std::uint32_t>(part.dy) & 0xFFFF);
            for (std::int32_t m : part.matrix) font_maker::put16(out, static_cast<std::uint32_t>(m) & 0xFFFF);
        }
        return out;
    }

    static std::vector<glyph_point> square(std::int32_t at, std::int32_t size) {
        return {{at, at}, {at, at + size}, {at + size, at + size}, {at + size, at}};
    }

    std::string bytes() const {
        const auto count = static_cast<std::uint32_t>(glyphs.size());
        std::string glyf;
        std::vector<std::uint32_t> at;
        for (const std::string& g : glyphs) {
            at.push_back(static_cast<std::uint32_t>(glyf.size()));
            glyf += g;
            while (glyf.size() % 4 != 0) glyf += '\0';
        }
        at.push_back(static_cast<std::uint32_t>(glyf.size()));
        std::string loca;
        for (std::uint32_t offset : locations.empty() ? at : locations) font_maker::put32(loca, offset);

        std::string head;
        font_maker::put32(head, 0x00010000);
        font_maker::put32(head, 0x00010000);
        font_maker::put32(head, 0);
        font_maker::put32(head, 0x5F0F3CF5);
        font_maker::put16(head, 0);
        font_maker::put16(head, 1000);  // units per em
        head += std::string(16, '\0');  // created, modified
        head += std::string(8, '\0');   // the font's box
        font_maker::put16(head, 0);
        font_maker::put16(head, 8);
        font_maker::put16(head, 2);
        font_maker::put16(head, 1);  // long 'loca' offsets
        font_maker::put16(head, 0);

        std::string hhea;
        font_maker::put32(hhea, 0x00010000);
        font_maker::put16(hhea, static_cast<std::uint32_t>(ascent) & 0xFFFF);
        font_maker::put16(hhea, static_cast<std::uint32_t>(descent) & 0xFFFF);
        hhea += std::string(26, '\0');
        font_maker::put16(hhea, count);  // long horizontal metrics

        std::string hmtx;
        for (std::uint32_t i = 0; i < count; ++i) {
            font_maker::put16(hmtx, 600);
            font_maker::put16(hmtx, 0);
        }
        std::string maxp;
        font_maker::put32(maxp, 0x00005000);
        font_maker::put16(maxp, count);
        std::string cmap;
        font_maker::put16(cmap, 0);
        font_maker::put16(cmap, 1);
        font_maker::put16(cmap, 3);
        font_maker::put16(cmap, 1);
        font_maker::put32(cmap, 12);
        cmap += cmap_subtable;

        struct table {
            const char* tag;
            const std::string* bytes;
        };
        std::vector<table> tables = {{"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
                                     {"loca", &loca}, {"maxp", &maxp}};
        if (with_glyf) tables.insert(tables.begin(), table{"glyf", &glyf});
        std::string out;
        font_maker::put32(out, 0x00010000);
        font_maker::put16(out, static_cast<std::uint32_t>(tables.size()));
        font_maker::put16(out, 0);
        font_maker::put16(out, 0);
        font_maker::put16(out, 0);
        auto offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
        std::string body;
        for (const table& t : tables) {
            out += std::string(t.tag, 4);
            font_maker::put32(out, 0);
            font_maker::put32(out, offset + static_cast<std::uint32_t>(body.size()));
            font_maker::put32(out, static_cast<std::uint32_t>(t.bytes->size()));
            body += *t.bytes;
            while (body.size() % 4 != 0) body += '\0';
        }
        return out + body;
    }

private:
    static std::string header(std::uint32_t contours, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        std::string out;
        font_maker::put16(out, contours);
        for (std::int32_t v : {x0, y0, x1, y1}) font_maker::put16(out, static_cast<std::uint32_t>(v) & 0xFFFF);
        return out;
    }
};

// A font whose 'A' is a square: what every broken shape below starts from.
inline outline_font good_outline_font() {
    outline_font f;
    f.glyphs = {"", outline_font::simple_glyph({outline_font::square(0, 500)})};
    return f;
}

// A font of a script's supplement, whose characters all lie past U+FFFF, as in Debian's Noto
// Sans Tamil Supplement: below them it maps only a null and a carriage return, as such fonts do.
// It reads whole, but ImGui's atlas, whose characters end at U+FFFF, takes no character of it.
inline outline_font letterless_outline_font() {
    outline_font f;
    f.glyphs = {""};
    std::vector<cmap_segment> groups = {{0x0, 0x0, 1}, {0xD, 0xD, 2}};
    for (std::uint32_t i = 0; i < 50; ++i) {
        f.glyphs.push_back(outline_font::simple_glyph({outline_font::square(static_cast<std::int32_t>(i), 400)}));
        if (i >= 2) groups.push_back({0x11FC0 + i, 0x11FC0 + i, i + 1});
    }
    f.cmap_subtable = font_maker::format_12(groups);
    return f;
}

struct broken_font {
    const char* what;
    std::string bytes;
    const char* fault;     // words of the check's fault, or of the line that leaves the font out
    bool costly = false;   // its bytes pass the check: only its cost leaves it out
};

// The shapes the font check stops, one per kind of fault.
inline std::vector<broken_font> broken_fonts() {
    std::vector<broken_font> out;
    const auto add = [&out](const char* what, const outline_font& f, const char* fault) {
        out.push_back({what, f.bytes(), fault});
    };
    const auto add_costly = [&out](const char* what, const outline_font& f) {
        out.push_back({what, f.bytes(), "drawing it would take more than", true});
    };
    outline_font f = good_outline_font();
    f.glyphs[1] = outline_font::composite_glyph({{1}});
    add("a glyph that is a component of itself", f, "glyph 1 is a component of itself");

    f = good_outline_font();
    f.glyphs = {"", outline_font::composite_glyph({{2}}), outline_font::composite_glyph({{1}})};
    add("two glyphs, each a component of the other", f, "is a component of itself");

    // A chain of composites one deeper than the check allows, ending in a square.
    f = good_outline_font();
    const std::uint32_t chain = quillmere::ui::font_component_depth + 1;
    f.glyphs = {""};
    for (std::uint32_t i = 1; i <= chain; ++i) f.glyphs.push_back(outline_font::composite_glyph({{i + 1}}));
    f.glyphs.push_back(outline_font::simple_glyph({outline_font::square(0, 500)}));
    add("composites nested too deep", f, "nest deeper than");

    f = good_outline_font();
    f.glyphs[1] = outline_font::composite_glyph({{99}});
    add("a component past the glyph count", f, "has glyph 99 of 2 as a component");

    f = good_outline_font();
    f.glyphs[1] = outline_font::composite_glyph({{0, 0, 0, true}});
    add("a component placed by its points", f, "places a component by its points");

    f = good_outline_font();
    f.locations = {0, 0, 4096};
    add("'loca' past the end of 'glyf'", f, "points past its 'glyf'");

    f = good_outline_font();
    f.glyphs.push_back(outline_font::simple_glyph({outline_font::square(0, 300)}));
    const auto padded = [](const std::string& g) { return static_cast<std::uint32_t>((g.size() + 3) / 4 * 4); };
    f.locations = {0, padded(f.glyphs[1]), 8, padded(f.glyphs[1]) + padded(f.glyphs[2])};
    add("'loca' going back", f, "its 'loca' goes back at glyph 2");

    f = good_outline_font();
    f.glyphs[1].resize(f.glyphs[1].size() - 8);
    add("a glyph whose points are cut short", f, "glyph 1 runs past its end");

    f = good_outline_font();
    f.glyphs[1] = outline_font::simple_glyph({outline_font::square(0, 500), {{700, 700, false}}});
    add("a last contour of one point off the curve", f, "ends with a lone point off its curve");

    f = good_outline_font();
    f.cmap_subtable = font_maker::format_4({{0x41, 0x41, 7}});
    add("a character of a glyph past the glyph count", f, "names glyph 7 of 2");

    // Glyph N of N glyphs: the rasteriser would read the 'loca' entry after the last.
    f = good_outline_font();
    f.cmap_subtable = font_maker::format_4({{0x41, 0x41, 2}});
    add("a character of the glyph just past the last", f, "names glyph 2 of 2");

    f = good_outline_font();
    f.cmap_subtable = font_maker::format_12({{0x41, 0x41, 2}});
    add("a character in a group map of the glyph just past the last", f, "names glyph 2 of 2");

    // The header's box (x0, y0, x1, y1 after the contour count) with one side's ends swapped.
    const auto turned = [](std::size_t low, std::size_t high) {
        outline_font turned_font = good_outline_font();
        std::string& g = turned_font.glyphs[1];
        for (std::size_t i = 0; i < 2; ++i) std::swap(g[2 + 2 * low + i], g[2 + 2 * high + i]);
        return turned_font;
    };
    add("a glyph box inside out in x", turned(0, 2), "glyph 1 has a box turned inside out");
    add("a glyph box inside out in y", turned(1, 3), "glyph 1 has a box turned inside out");

    f = good_outline_font();
    f.cmap_subtable = std::string("\0\2\0\6\0\0", 6);
    add("a character map of format 2", f, "of format 2");

    f = good_outline_font();
    f.ascent = -200;
    add("an ascent below the descent", f, "ascent is not above its descent");

    f = good_outline_font();
    f.with_glyf = false;
    add("no TrueType outlines", f, "no TrueType outlines");

    // A thousand squares, and 'A' drawn as 600 copies of them: small to write, far too much to
    // draw.
    f = good_outline_font();
    std::vector<std::vector<glyph_point>> squares;
    for (std::int32_t i = 0; i < 1000; ++i) squares.push_back(outline_font::square(i % 50, 10));
    std::vector<glyph_part> copies(600, glyph_part{1});
    f.glyphs = {"", outline_font::simple_glyph(squares), outline_font::composite_glyph(copies)};
    f.cmap_subtable = font_maker::format_4({{0x41, 0x41, 2}});
    add_costly("a glyph built from too many copies", f);

    // One contour of 40,000 points on one spot and one far away: flattened for a glyph that
    // large, more points than one glyph may come to, though drawing its one character counts far
    // less than the font's budget.
    f = good_outline_font();
    std::vector<glyph_point> crowd;
    for (std::int32_t i = 0; i < 40000; ++i) crowd.push_back({i % 2, i % 2});
    crowd.push_back({20000, 20000});
    f.glyphs[1] = outline_font::simple_glyph({crowd});
    add_costly("one glyph of more points than a glyph may have", f);
    return out;
}

// Fonts past the work budget by one kind of work alone, each just past it (by 3 to 6 percent) as
// the title font draws every character up to U+FFFF (60 pixels high, oversampled twice), the rest
// of its work a few percent of the budget: counting that one kind short lets it through. Each
// passes the check.
struct one_cost_font {
    const char* cost;
    std::string bytes;
};

inline std::vector<one_cost_font> one_cost_fonts() {
    std::vector<one_cost_font> out;
    // Edge crossings: a zigzag of 20,000 points from top to bottom, every edge across every pixel
    // row of its glyph, for 19 characters.
    outline_font f = good_outline_font();
    std::vector<glyph_point> zigzag;
    for (std::int32_t i = 0; i < 20000; ++i) zigzag.push_back({(i * 37) % 900, i % 2 ? 900 : 0});
    f.glyphs[1] = outline_font::simple_glyph({zigzag});
    f.cmap_subtable = font_maker::format_13({{0x41, 0x41 + 19 - 1, 1}});
    out.push_back({"edge crossings", f.bytes()});
    // Bitmap pixels: a square of 15,000 units, 1,802 pixels a side as drawn, for 17 characters.
    f = good_outline_font();
    f.glyphs[1] = outline_font::simple_glyph({outline_font::square(0, 15000)});
    f.cmap_subtable = font_maker::format_13({{0x41, 0x41 + 17 - 1, 1}});
    out.push_back({"bitmap pixels", f.bytes()});
    // Character-map lookups: a search header whose entry selector sends the rasteriser's binary
    // search round 2,800 times a lookup, for every character of the plane, each an empty glyph.
    f = good_outline_font();
    f.glyphs.assign(0xFFFC - 0x20 + 2, "");
    f.cmap_subtable = font_maker::format_4({{0x20, 0xFFFC, 1}});
    const std::uint32_t entry_selector = 2800;
    f.cmap_subtable[10] = static_cast<char>(entry_selector >> 8);
    f.cmap_subtable[11] = static_cast<char>(entry_selector & 0xFF);
    out.push_back({"character-map lookups", f.bytes()});
    return out;
}

// The costliest fonts the loading lets through as the title font (60 pixels high, oversampled
// twice), one for each kind of work the check counts: each grown until one step more would pass
// the work budget or outgrow the atlas.
struct costly_font {
    const char* what;
    std::string bytes;
};

inline std::vector<costly_font> costliest_fonts() {
    using namespace quillmere::ui;
    const auto within = [](const outline_font& f) {
        const std::string bytes = f.bytes();
        const font_verdict verdict = check_font(bytes);
        const std::vector<code_range> all = {{0x20, 0xFFFF}};
        const double side = font_atlas_side_cap;
        return verdict.fault.empty() && verdict.costs.work(all, 60.0f, 2) <= font_work_budget &&
               static_cast<double>(verdict.costs.atlas_pixels(all, 60.0f, 2)) <= font_atlas_packed_share * side * side;
    };
    // The largest `n` whose font stays within the budget.
    const auto largest = [&](auto&& make) {
        std::uint32_t low = 1;
        std::uint32_t high = 2;
        while (within(make(high))) high *= 2;
        while (high - low > 1) {
            const std::uint32_t middle = low + (high - low) / 2;
            (within(make(middle)) ? low : high) = middle;
        }
        return make(low).bytes();
    };
    std::vector<costly_font> out;
    // 'A' built from copies of a glyph of 2,000 small squares, each copy appended to a new whole.
    out.push_back({"copies", largest([](std::uint32_t copies) {
                       outline_font f = good_outline_font();
                       std::vector<std::vector<glyph_point>> squares;
                       for (std::int32_t i = 0; i < 2000; ++i) squares.push_back(outline_font::square(i % 40, 1));
                       f.glyphs = {"", outline_font::simple_glyph(squares),
                                   outline_font::composite_glyph(std::vector<glyph_part>(copies, glyph_part{1}))};
                       f.cmap_subtable = font_maker::format_4({{0x41, 0x41, 2}});
                       return f;
                   })});
    // 'A' of wide curves, each flattened into many pieces.
    out.push_back({"curves", largest([](std::uint32_t contours) {
                       outline_font f = good_outline_font();
                       std::vector<std::vector<glyph_point>> curves(
                           contours, {{-15000, 0}, {0, 15000, false}, {15000, 0}, {0, -15000, false}});
                       f.glyphs[1] = outline_font::simple_glyph(curves);
                       return f;
                   })});
    // A zigzag of 20,000 points from top to bottom for many characters: every edge crosses
    // every pixel row.
    out.push_back({"crossings", largest([](std::uint32_t characters) {
                       outline_font f = good_outline_font();
                       std::vector<glyph_point> zigzag;
                       for (std::int32_t i = 0; i < 20000; ++i) zigzag.push_back({(i * 37) % 900, i % 2 ? 900 : 0});
                       f.glyphs[1] = outline_font::simple_glyph({zigzag});
                       f.cmap_subtable = font_maker::format_13({{0x41, 0x41 + characters - 1, 1}});
                       return f;
                   })});
    // Many characters of one glyph of 5,000 thin curved contours on one spot: every row of it
    // has thousands of edges to walk, which miss the cache.
    out.push_back({"contours", largest([](std::uint32_t characters) {
                       outline_font f = good_outline_font();
                       f.glyphs[1] = outline_font::simple_glyph(std::vector<std::vector<glyph_point>>(
                           5000, {{0, 0}, {1, 200, false}, {2, 0}, {1, -200, false}}));
                       f.cmap_subtable = font_maker::format_13({{0x41, 0x41 + characters - 1, 1}});
                       return f;
                   })});
    // Large squares for many characters: bitmap pixels.
    out.push_back({"pixels", largest([](std::uint32_t characters) {
                       outline_font f = good_outline_font();
                       f.glyphs[1] = outline_font::simple_glyph({outline_font::square(0, 15000)});
                       f.cmap_subtable = font_maker::format_13({{0x41, 0x41 + characters - 1, 1}});
                       return f;
                   })});
    return out;
}

}  // namespace qm_test
