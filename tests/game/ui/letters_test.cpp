// Names and chat in every script the UI's fonts draw, through the chat window: a font's own
// characters all go into the atlas, the DejaVu Serif fallback brings the letters a font lacks,
// what no font has shows as '?', and an atlas that would outgrow the texture limit keeps the
// Western letters. Last, the bundled fonts themselves, as the build copies them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "game/ui/font_coverage.hpp"
#include "game/ui/panels/chat_panel.hpp"
#include "game/ui/theme.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/font_maker.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/real_fonts.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace ui = quillmere::ui;

const std::string dejavu_folder = "/usr/share/fonts/truetype/dejavu/";
// Зоя Ζωή Zoë
const std::string three_scripts = "\xD0\x97\xD0\xBE\xD1\x8F \xCE\x96\xCF\x89\xCE\xAE Zo\xC3\xAB";
const std::vector<unsigned> three_scripts_letters = {0x417, 0x43E, 0x44F, 0x396, 0x3C9, 0x3AE, 'Z', 'o', 0xEB};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A real font that draws only Western letters and punctuation, as the bundled Cinzel and
// Crimson Pro do: DejaVu Sans with its Greek and Cyrillic taken out of its map.
std::string western_only_font() {
    return qm_test::font_maker::with_only(read_file(dejavu_folder + "DejaVuSans.ttf"),
                                          {{0x20, 0x24F, 1}, {0x2000, 0x206F, 1}});
}

// The chat window with one line from a speaker named in three scripts, saying something in
// Chinese, which no font here draws; the code points its window drew, '?' where a font had none.
std::vector<unsigned> chat_letters(qm_test::imgui_harness& harness) {
    quillmere::chat_panel chat;
    chat.add_line({0, three_scripts, "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x80\x94 hi", false});
    std::vector<unsigned> codes;
    harness.frames(2, [&] { chat.draw(); });
    // The window and its line area, a child window of its own.
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).rfind("###chat", 0) != 0) continue;
        for (const auto& glyph : qm_test::glyphs_of(window->DrawList)) codes.push_back(glyph.codepoint);
    }
    return codes;
}

bool has(const std::vector<unsigned>& codes, unsigned c) { return std::find(codes.begin(), codes.end(), c) != codes.end(); }

std::size_t count(const std::vector<unsigned>& codes, unsigned c) {
    return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), c));
}

// The font set is process-wide: what a test loads is let go at its end, before its ImGui goes.
struct fonts_let_go {
    ~fonts_let_go() { ui::fonts() = {}; }
};

class ui_letters : public ::testing::Test {
protected:
    void TearDown() override { ui::fonts() = {}; }
    void SetUp() override {
        const std::string font = western_only_font();
        ASSERT_FALSE(font.empty()) << "the DejaVu fonts are a test dependency";
        folder.write("ui/fonts/CrimsonPro-Regular.ttf", font);
        folder.write("ui/fonts/DejaVuSerif.ttf", read_file(dejavu_folder + "DejaVuSerif.ttf"));
    }
    qm_test::temp_folder folder;
};

TEST_F(ui_letters, a_font_lacking_greek_and_cyrillic_takes_them_from_the_fallback) {
    {
        qm_test::imgui_harness harness;
        ui::load_fonts_within(folder.str(), 4096);
        ui::apply_theme();
        const auto codes = chat_letters(harness);
        for (const unsigned c : three_scripts_letters) EXPECT_TRUE(has(codes, c)) << std::hex << c;
        EXPECT_TRUE(has(codes, 0x2014)) << "the em dash";
        EXPECT_EQ(count(codes, '?'), 2u) << "the two Chinese characters, which no font draws";
    }
    // Without the fallback the same name shows the font's own Western letters and '?'.
    std::filesystem::remove(folder.path() / "ui/fonts/DejaVuSerif.ttf");
    qm_test::imgui_harness harness;
    ui::load_fonts_within(folder.str(), 4096);
    ui::apply_theme();
    const auto codes = chat_letters(harness);
    EXPECT_FALSE(has(codes, 0x417));
    EXPECT_TRUE(has(codes, 0xEB)) << "ë is the font's own";
    EXPECT_EQ(count(codes, '?'), 2u + 6u);
}

TEST_F(ui_letters, an_atlas_past_the_texture_limit_keeps_the_western_letters) {
    qm_test::imgui_harness harness;
    qm_test::capture_cout out;
    ui::load_fonts_within(folder.str(), 1024);
    ui::apply_theme();
    EXPECT_EQ(out.yellow_lines(), 1u) << out.text();
    const auto codes = chat_letters(harness);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, 1024);
    EXPECT_LE(atlas.TexHeight, 1024);
    EXPECT_TRUE(has(codes, 0xEB));
    EXPECT_FALSE(has(codes, 0x417));
}

// A font of Greek and Cyrillic alone, in an atlas cut back to the Western letters: it has none of
// them, so it is left out with a line of its own (ImGui would leave that font unset, and drawing
// with it would crash), and the chat draws with ImGui's own font.
TEST_F(ui_letters, a_font_without_western_letters_is_left_out_when_the_atlas_keeps_only_those) {
    folder.write("ui/fonts/CrimsonPro-Regular.ttf",
                 qm_test::font_maker::with_only(read_file(dejavu_folder + "DejaVuSans.ttf"), {{0x370, 0x4FF, 1}}));
    qm_test::imgui_harness harness;
    qm_test::capture_cout out;
    ui::load_fonts_within(folder.str(), 1024);
    ui::apply_theme();
    EXPECT_EQ(out.yellow_lines(), 2u) << out.text();
    EXPECT_NE(out.text().find("only Western letters are drawn"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("ui: the font CrimsonPro-Regular.ttf is left out: it draws none of the Western letters"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(ui::fonts().body, nullptr);
    const auto codes = chat_letters(harness);
    EXPECT_TRUE(has(codes, 'Z'));
    EXPECT_FALSE(has(codes, 0x417));
}

// The fonts scripts/setup fetches and the build copies beside the programs, with DejaVu Serif.
TEST(ui_bundled_letters, the_bundled_fonts_draw_names_in_three_scripts_within_the_texture_limit) {
    const std::string root = "assets";
    if (!std::filesystem::exists(root + "/ui/fonts/CrimsonPro-Regular.ttf"))
        GTEST_SKIP() << "the UI fonts were not fetched (scripts/setup); the UI keeps ImGui's built-in font";
    const fonts_let_go let_go;
    qm_test::imgui_harness harness;
    qm_test::capture_cout out;
    ui::load_fonts_within(root, 4096);
    ui::apply_theme();
    EXPECT_EQ(out.yellow_lines(), 0u) << out.text();
    const auto codes = chat_letters(harness);
    for (const unsigned c : three_scripts_letters) EXPECT_TRUE(has(codes, c)) << std::hex << c;
    EXPECT_EQ(count(codes, '?'), 2u);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, 4096);
    EXPECT_LE(atlas.TexHeight, 4096);

    // Every font that shows names and the game's own texts has their letters and punctuation:
    // the em dash, the middle dot, the curly apostrophe and the ellipsis.
    const ui::font_set& f = ui::fonts();
    for (const ImFont* font : {f.heading, f.button, f.body, f.small, f.label, f.default_, f.window_title}) {
        ASSERT_NE(font, nullptr);
        for (const unsigned c : three_scripts_letters)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << font->GetDebugName() << " " << std::hex << c;
        for (const unsigned c : {0x2014u, 0xB7u, 0x2019u, 0x2026u})
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << font->GetDebugName() << " " << std::hex << c;
    }
}

// A real font of Debian's packages as the body font, beside the bundled fonts (when fetched) and
// the fallbacks, loaded as the game loads its fonts: every character it maps is drawn by the
// three fonts it makes, with no line cutting it, within the texture limit.
class ui_real_font : public ::testing::TestWithParam<qm_test::real_font> {};

TEST_P(ui_real_font, loads_whole_as_the_body_font) {
    const qm_test::real_font& real = GetParam();
    if (!std::filesystem::exists(real.path)) GTEST_SKIP() << real.path << " is missing: scripts/setup installs " << real.package;
    qm_test::temp_folder folder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("assets/ui/fonts", ec)) {
        folder.write("ui/fonts/" + entry.path().filename().string(), read_file(entry.path().string()));
    }
    for (const std::string name : {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}) {
        folder.write("ui/fonts/" + name, read_file(qm_test::fallback_fonts_folder + name));
    }
    const std::string font = read_file(real.path);
    folder.write("ui/fonts/CrimsonPro-Regular.ttf", font);

    const fonts_let_go let_go;
    qm_test::imgui_harness harness;
    qm_test::capture_cout out;
    ui::load_fonts_within(folder.str(), 4096);
    EXPECT_EQ(out.yellow_lines(), 0u) << out.text();
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_LE(atlas.TexWidth, 4096);
    EXPECT_LE(atlas.TexHeight, 4096);
    const ui::font_set& f = ui::fonts();
    std::size_t characters = 0;
    for (const ImFont* made : {f.body, f.small, f.default_}) {
        ASSERT_NE(made, nullptr);
        std::size_t missing = 0;
        for (const ui::code_range& r : ui::font_coverage(font)) {
            for (std::uint32_t c = std::max<std::uint32_t>(r.first, 0x20); c <= std::min<std::uint32_t>(r.last, 0xFFFC); ++c) {
                ++characters;
                if (made->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) ++missing;
            }
        }
        EXPECT_EQ(missing, 0u) << made->GetDebugName();
    }
    EXPECT_GT(characters, 3 * 2000u) << "every one of these fonts maps thousands of characters";
}

INSTANTIATE_TEST_SUITE_P(debian, ui_real_font, ::testing::ValuesIn(qm_test::real_fonts),
                         [](const ::testing::TestParamInfo<qm_test::real_font>& font) { return std::string(font.param.name); });

}  // namespace
