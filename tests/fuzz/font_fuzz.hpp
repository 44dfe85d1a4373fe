#pragma once
// Fuzz entry point for the fonts' character maps: font files ship as assets (a bundle may carry
// one), and the UI reads which characters each draws before ImGui sees it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/ui/font_coverage.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/support/font_maker.hpp"

namespace qm_fuzz {

inline const char* font_coverage_one(const std::uint8_t* data, std::size_t size) {
    using quillmere::ui::code_range;
    const auto ranges = quillmere::ui::font_coverage(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last) return "a range that ends before it starts";
        if (ranges[i].last > 0x10FFFF) return "a code point past the last one";
        if (i > 0 && ranges[i].first <= ranges[i - 1].last + std::uint64_t{1}) return "ranges out of order or touching";
    }
    if (!quillmere::ui::ranges_minus(ranges, ranges).empty()) return "ranges minus themselves leave something";
    if (quillmere::ui::ranges_minus(ranges, {}) != ranges) return "ranges minus nothing changed";
    return nullptr;
}

inline std::vector<std::string> font_coverage_seeds() {
    using qm_test::font_maker;
    return {font_maker::font(font_maker::format_4({{0x20, 0x7E, 3}, {0x410, 0x44F, 98}}), 200),
            font_maker::font(font_maker::format_4({{0x41, 0x43, 5}, {0x3B1, 0x3B2, 9}}, true), 50),
            font_maker::font(font_maker::format_12({{0x20, 0x7E, 1}, {0x1F600, 0x1F602, 200}}), 300),
            font_maker::font(font_maker::format_12({{0x4E00, 0x4E02, 1}}), 10, 0, 4),
            // A collection of one font.
            std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16) + font_maker::font(font_maker::format_4({{0x41, 0x5A, 1}}), 99)};
}

inline const target font_coverage_target{"font_coverage", font_coverage_one, font_coverage_seeds};

}  // namespace qm_fuzz
