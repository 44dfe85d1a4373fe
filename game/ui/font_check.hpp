#pragma once
// Whether ImGui's font atlas may take a TrueType font, and what drawing its characters costs. The
// atlas is drawn by stb_truetype, which trusts the font: it follows composite glyphs without
// end, reads wherever the tables point and asserts on what it does not know. The check reads the
// font as the atlas build will, before it does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/ui/font_coverage.hpp"

namespace quillmere::ui {

// Composite glyphs nest at most this deep.
inline constexpr int font_component_depth = 8;
// The most outline points one drawn glyph may come to: the vertices it is built from (its
// components' included) and the points its curves are flattened into at the size it is drawn.
inline constexpr std::uint64_t glyph_point_budget = std::uint64_t{1} << 21;
// The most work the atlas build may spend on one font file, over every size and character it is
// drawn at, in steps of about a nanosecond: character-map lookups, vertices built and copied,
// flattened points, edge crossings of pixel rows and columns, and bitmap pixels, each at the
// dearest it was measured. A font whose letters fill the atlas honestly counts a little over half of it.
inline constexpr std::uint64_t font_work_budget = std::uint64_t{1} << 31;

// What drawing a checked font's characters costs, glyph by glyph, as the check found it.
struct font_costs {
    struct glyph {
        std::uint64_t vertices = 0;  // of its outline (at most)
        std::uint64_t made = 0;      // vertices written building it: its components' and their copies
        double travel = 0;           // the outline's length along x plus along y, in font units
        std::int32_t extent = 0;     // the larger side of the box of its outline's points
        std::int32_t header[4] = {0, 0, 0, 0};  // its header's box, which sizes its bitmap
    };
    std::vector<glyph> glyphs;
    std::vector<std::uint16_t> glyph_of;  // per code point up to U+FFFF; 0: none
    std::uint64_t lookup_steps = 0;       // of one character-map lookup, at most
    std::int32_t line_height = 1;         // ascent minus descent: what a pixel size is the height of

    // The steps of drawing the code points of `codes` (those up to U+FFFF the font maps) at
    // `pixels` high, `oversample` times over each way; the most a 64-bit count holds when one
    // glyph would come to more than `glyph_point_budget` points.
    std::uint64_t work(const std::vector<code_range>& codes, float pixels, int oversample) const;
    // The atlas pixels the same take: each glyph's bitmap, as its header's box sizes it, with
    // ImGui's padding.
    std::uint64_t atlas_pixels(const std::vector<code_range>& codes, float pixels, int oversample) const;
    // Whether the font has a glyph for any code point of `codes` (up to U+FFFF) as the atlas build
    // looks them up: ImGui sets a font up only from a file that gives it one.
    bool draws_any(const std::vector<code_range>& codes) const;
};

struct font_verdict {
    std::string fault;  // empty: the atlas may take the font; else why not, for the log
    font_costs costs;
};

// The font, or the first of a collection.
font_verdict check_font(std::string_view font);

}  // namespace quillmere::ui
