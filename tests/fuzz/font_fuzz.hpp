#pragma once
// Fuzz entry points for the UI's fonts: font files ship as assets (a bundle may carry one). The
// character maps the UI reads to know which characters each font draws; and the whole loading
// as the game and the launcher do it, through the font check to ImGui's atlas build and the
// texture the GL back end uploads.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "game/ui/font_check.hpp"
#include "game/ui/font_coverage.hpp"
#include "game/ui/theme.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tests/support/font_maker.hpp"
#include "tests/support/outline_font.hpp"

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

// The atlas as the game's start-up makes it with a GL at hand: built at once within the texture
// limit. The input is the title font, drawn the largest, and the label font, into which a
// fallback is merged for the letters it lacks.
constexpr std::int32_t font_atlas_side = quillmere::ui::font_atlas_side_cap;

// The fallback merged into the label font: a small made font of ASCII and Greek letters.
inline const std::string& font_atlas_fallback() {
    static const std::string bytes = [] {
        qm_test::outline_font f = qm_test::good_outline_font();
        f.cmap_subtable = qm_test::font_maker::format_13({{0x20, 0x7E, 1}, {0x391, 0x3C9, 1}});
        return f.bytes();
    }();
    return bytes;
}

// An ImGui context of its own for one input, on the one atlas of the run (where the fonts'
// glyph ranges are kept for as long as it holds them).
class font_atlas_context {
public:
    font_atlas_context() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext(&atlas())) {
        ImGui::SetCurrentContext(context_);
    }
    ~font_atlas_context() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    font_atlas_context(const font_atlas_context&) = delete;
    font_atlas_context& operator=(const font_atlas_context&) = delete;

    static ImFontAtlas& atlas() {
        static ImFontAtlas one;
        return one;
    }

private:
    ImGuiContext* previous_;
    ImGuiContext* context_;
};

inline const char* font_atlas_one(const std::uint8_t* data, std::size_t size) {
    const std::string font(reinterpret_cast<const char*>(data), size);
    const installed_files files({{"fuzz/ui/fonts/CinzelDecorative-Bold.ttf", font},
                                 {"fuzz/ui/fonts/Cinzel-Regular.ttf", font},
                                 {"fuzz/ui/fonts/DejaVuSerif.ttf", font_atlas_fallback()}});
    const font_atlas_context context;
    ImFontAtlas& atlas = font_atlas_context::atlas();
    atlas.Clear();
    quillmere::ui::fonts() = {};
    quillmere::ui::load_fonts_within("fuzz", font_atlas_side);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);  // what the GL back end uploads
    const bool drawn = quillmere::ui::fonts().title != nullptr || quillmere::ui::fonts().label != nullptr;
    quillmere::ui::fonts() = {};
    if (pixels == nullptr || !atlas.IsBuilt()) return "the atlas was not built";
    if (width > font_atlas_side || height > font_atlas_side) return "the atlas outgrew the texture";
    if (drawn && !quillmere::ui::check_font(font).fault.empty()) return "a font the check refused was drawn";
    return nullptr;
}

// The character-map target's committed corpus: fonts of every shape it found, each taken here all
// the way to the atlas.
inline std::vector<std::string> font_coverage_corpus() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(QM_SOURCE_DIR) / "tests/fuzz/corpus/font_coverage", ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// The made fonts, good and broken, some mapped a glyph to many characters, the character maps
// alone, and the character-map target's corpus.
inline std::vector<std::string> font_atlas_seeds() {
    using qm_test::font_maker;
    using qm_test::glyph_part;
    using qm_test::glyph_point;
    using qm_test::outline_font;
    std::vector<std::string> seeds;
    outline_font f = qm_test::good_outline_font();
    seeds.push_back(f.bytes());
    // A curve, a letter of two contours, and composites moved, scaled and turned.
    f.glyphs = {"",
                outline_font::simple_glyph({{{0, 0}, {250, 700, false}, {500, 0}}}),
                outline_font::simple_glyph({outline_font::square(0, 600), outline_font::square(100, 200)}),
                outline_font::composite_glyph({{1, 0, 0}, {2, 300, -50, false, {8192}}}),
                outline_font::composite_glyph({{3, 10, 10, false, {16384, 8192}}, {1, 0, 0, false, {0, 16384, -16384, 0}}})};
    f.cmap_subtable = font_maker::format_4({{0x41, 0x44, 1}});
    seeds.push_back(f.bytes());
    f.cmap_subtable = font_maker::format_13({{0x20, 0x2FF, 4}});
    seeds.push_back(f.bytes());
    f.cmap_subtable = font_maker::format_12({{0x41, 0x44, 1}, {0x3B1, 0x3B1, 4}});
    seeds.push_back(f.bytes());
    seeds.push_back(qm_test::letterless_outline_font().bytes());
    for (const qm_test::broken_font& broken : qm_test::broken_fonts()) seeds.push_back(broken.bytes);
    for (std::string& seed : font_coverage_seeds()) seeds.push_back(std::move(seed));
    for (std::string& seed : font_coverage_corpus()) seeds.push_back(std::move(seed));
    return seeds;
}

inline const target font_atlas_target{"font_atlas", font_atlas_one, font_atlas_seeds};

}  // namespace qm_fuzz
