#pragma once
// Which characters a TrueType or OpenType font draws, read from its character map: the UI loads
// exactly those into ImGui's atlas. The map is chosen as the font rasteriser the atlas uses
// chooses it (the last Unicode one), so what is read here is what can be drawn.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillmere::ui {

// Code points first..last, both included.
struct code_range {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const code_range&) const = default;
};

// The code points the font (the first of a collection) maps to a glyph, as sorted ranges that
// neither touch nor overlap. Empty when the file holds no character map this reader knows
// (formats 0, 4, 6, 12 and 13) or is truncated or malformed: nothing is read outside the bytes.
std::vector<code_range> font_coverage(std::string_view font);

// The ranges of `from` that `minus` leaves out.
std::vector<code_range> ranges_minus(const std::vector<code_range>& from, const std::vector<code_range>& minus);

}  // namespace quillmere::ui
