#include "game/ui/theme.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_cout.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/outline_font.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_fonts.hpp"

namespace {

using quillmere::ui::fonts;

std::uint8_t alpha_byte(ImU32 colour) { return static_cast<std::uint8_t>(colour >> IM_COL32_A_SHIFT); }

TEST(palette, alpha_is_scaled_by_the_style_alpha_clamped_and_truncated) {
    qm_test::imgui_harness ui;
    struct row {
        float style_alpha, alpha;
        int expected;
    };
    for (const row& r : {row{1.0f, 1.5f, 255}, row{1.0f, -0.2f, 0}, row{0.5f, 1.0f, 127}, row{1.0f, 0.5f, 127},
                         row{1.0f, 1.0f, 255}, row{0.25f, 0.9f, 57}, row{1.0f, 0.0f, 0}}) {
        ImGui::GetStyle().Alpha = r.style_alpha;
        EXPECT_EQ(r.expected, alpha_byte(quillmere::ui::gold(r.alpha))) << r.style_alpha << " x " << r.alpha;
    }
}

TEST(palette, six_colours_keep_their_rgb_whatever_the_alpha) {
    qm_test::imgui_harness ui;
    struct row {
        ImU32 (*colour)(float);
        int r, g, b;
    };
    for (const row& c : {row{quillmere::ui::gold, 214, 178, 98}, row{quillmere::ui::gold_bright, 250, 222, 150},
                         row{quillmere::ui::gold_dim, 128, 102, 58}, row{quillmere::ui::text_color, 244, 232, 208},
                         row{quillmere::ui::text_muted, 172, 156, 128}, row{quillmere::ui::warning_color, 236, 128, 104}}) {
        for (float alpha : {0.0f, 0.3f, 1.0f}) {
            const ImU32 packed = c.colour(alpha);
            EXPECT_EQ(IM_COL32(c.r, c.g, c.b, 0), packed & ~IM_COL32_A_MASK);
        }
    }
}

TEST(theme, sets_every_style_size_and_all_53_colours) {
    qm_test::imgui_harness ui;
    quillmere::ui::apply_theme();
    const ImGuiStyle& s = ImGui::GetStyle();
    const auto v = [](ImVec2 a) { return std::pair<float, float>(a.x, a.y); };
    EXPECT_EQ(v(ImVec2(14, 10)), v(s.WindowPadding));
    EXPECT_EQ(v(ImVec2(0.5f, 0.5f)), v(s.WindowTitleAlign));
    EXPECT_EQ(v(ImVec2(10, 4)), v(s.FramePadding));
    EXPECT_EQ(v(ImVec2(8, 6)), v(s.ItemSpacing));
    EXPECT_EQ(v(ImVec2(6, 4)), v(s.ItemInnerSpacing));
    EXPECT_EQ(v(ImVec2(6, 4)), v(s.CellPadding));
    const float sizes[] = {s.WindowRounding, s.WindowBorderSize, s.ChildRounding, s.ChildBorderSize,
                           s.PopupRounding,  s.PopupBorderSize,  s.FrameRounding, s.FrameBorderSize,
                           s.ScrollbarSize,  s.ScrollbarRounding, s.GrabMinSize,  s.GrabRounding,
                           s.TabRounding};
    const float expected[] = {12, 1, 8, 1, 8, 1, 10, 1, 9, 9, 10, 10, 8};
    for (std::size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(expected[i], sizes[i]) << "size " << i;

    // R, G, B bytes and alpha, in ImGui's colour order.
    const int table[53][3] = {
        {244, 232, 208}, {160, 144, 116}, {19, 15, 12},   {0, 0, 0},       {18, 14, 11},   {214, 178, 98},
        {0, 0, 0},       {8, 7, 6},       {32, 25, 18},   {46, 36, 23},    {26, 20, 15},   {38, 28, 18},
        {18, 14, 11},    {26, 20, 15},    {0, 0, 0},      {128, 102, 58},  {178, 148, 82}, {214, 178, 98},
        {250, 222, 150}, {184, 142, 72},  {250, 222, 150}, {44, 35, 27},   {92, 64, 34},   {132, 90, 40},
        {78, 55, 31},    {108, 74, 36},   {140, 97, 42},  {214, 178, 98},  {214, 178, 98}, {214, 178, 98},
        {214, 178, 98},  {214, 178, 98},  {214, 178, 98}, {30, 24, 18},    {108, 74, 36},  {78, 55, 31},
        {22, 18, 14},    {44, 33, 22},    {214, 178, 98}, {250, 222, 150}, {214, 178, 98}, {250, 222, 150},
        {38, 28, 18},    {214, 178, 98},  {214, 178, 98}, {0, 0, 0},       {255, 255, 255}, {214, 178, 98},
        {250, 222, 150}, {214, 178, 98},  {250, 222, 150}, {0, 0, 0},      {0, 0, 0}};
    const float alphas[53] = {1,   1,   0.94f, 0,   0.97f, 0.55f, 0,    0.85f, 1,    1,    1,   1,   0.8f, 1,
                              0.2f, 0.8f, 0.9f, 1,   1,     1,     1,    1,     1,    1,    0.8f, 0.9f, 1, 0.35f,
                              0.7f, 1,   0.15f, 0.45f, 0.75f, 1, 1,    1,     1,    1,    1,   1,   1,    1,
                              1,   0.45f, 0.2f, 0,   0.03f, 0.3f, 0.9f, 1,    0.7f, 0.4f, 0.5f};
    ASSERT_EQ(53, ImGuiCol_COUNT);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        const ImVec4& c = s.Colors[i];
        EXPECT_FLOAT_EQ(table[i][0] / 255.0f, c.x) << ImGui::GetStyleColorName(i);
        EXPECT_FLOAT_EQ(table[i][1] / 255.0f, c.y) << ImGui::GetStyleColorName(i);
        EXPECT_FLOAT_EQ(table[i][2] / 255.0f, c.z) << ImGui::GetStyleColorName(i);
        EXPECT_FLOAT_EQ(alphas[i], c.w) << ImGui::GetStyleColorName(i);
    }
}

// A folder of fonts made from the system's DejaVu under the names the toolkit asks for.
class font_loading : public ::testing::Test {
protected:
    void SetUp() override { fonts() = {}; }
    void TearDown() override { fonts() = {}; }

    void install(const std::string& name) {
        std::ifstream in(qm_test::system_test_font(), std::ios::binary);
        ASSERT_TRUE(in) << "the DejaVu fonts are a test dependency";
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        folder.write("ui/fonts/" + name, bytes);
    }
    void install_all() {
        for (const char* name : qm_test::ui_font_files) install(name);
    }

    qm_test::temp_folder folder;
};

TEST_F(font_loading, a_first_call_adds_the_built_in_font_then_eight_fonts_in_order) {
    qm_test::imgui_harness ui;
    install_all();
    EXPECT_FALSE(quillmere::ui::load_fonts(folder.str()));
    EXPECT_EQ(folder.str(), quillmere::ui::assets_root());
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_EQ(9, atlas.Fonts.Size);
    const auto& f = fonts();
    // Load order: title, heading, button, label, body, small, default, window title.
    ImFont* order[] = {f.title, f.heading, f.button, f.label, f.body, f.small, f.default_, f.window_title};
    const float sizes[] = {60, 22, 15, 13, 18, 16, 17, 15};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(atlas.Fonts[i + 1], order[i]) << i;
        const ImFontConfig& config = atlas.ConfigData[i + 1];
        EXPECT_EQ(sizes[i], config.SizePixels) << i;
        EXPECT_EQ(2, config.OversampleH);
        EXPECT_EQ(2, config.OversampleV);
    }
    EXPECT_NE(f.button, f.window_title);  // two atlas entries of one file and size

    quillmere::ui::apply_theme();
    EXPECT_EQ(f.default_, ImGui::GetIO().FontDefault);
    ui.frame([] { EXPECT_EQ(fonts().default_, ImGui::GetFont()); });
}

TEST_F(font_loading, a_call_after_the_atlas_was_built_asks_for_a_rebuild) {
    qm_test::imgui_harness ui;
    install_all();
    ui.frame([] {});  // builds the atlas with the built-in font
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_TRUE(quillmere::ui::load_fonts(folder.str()));
    EXPECT_NE(nullptr, fonts().title);
    ui.frame([] { ImGui::PushFont(fonts().title); ImGui::PopFont(); });  // the new fonts draw once rebuilt
    EXPECT_TRUE(fonts().title->IsLoaded());
}

TEST_F(font_loading, missing_and_broken_files_leave_their_slots_empty) {
    qm_test::imgui_harness ui;
    install("CinzelDecorative-Bold.ttf");
    install("Cinzel-SemiBold.ttf");
    folder.write("ui/fonts/Cinzel-Regular.ttf", std::string(4096, 'x'));  // not a font
    folder.write("ui/fonts/CrimsonPro-Regular.ttf", "");
    ImFont* before = ImGui::GetIO().FontDefault;

    EXPECT_FALSE(quillmere::ui::load_fonts(folder.str()));
    const auto& f = fonts();
    EXPECT_NE(nullptr, f.title);
    EXPECT_NE(nullptr, f.heading);
    EXPECT_EQ(nullptr, f.label);
    EXPECT_EQ(nullptr, f.body);
    EXPECT_EQ(nullptr, f.small);
    EXPECT_EQ(nullptr, f.default_);
    quillmere::ui::apply_theme();
    EXPECT_EQ(before, ImGui::GetIO().FontDefault);
    // The atlas still builds and the built-in font draws body text.
    ui.frame([] { EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], quillmere::ui::font_or_current(fonts().body)); });
}

// Each broken shape as the title font, loaded as the game and the launcher load their fonts:
// left out with one yellow line that names the fault, and ImGui's own font drawn in its place.
// Before the check the first, a glyph that is a component of itself, took the atlas build into
// endless recursion.
TEST_F(font_loading, a_broken_font_is_left_out_with_one_line_and_the_title_still_draws) {
    for (const qm_test::broken_font& broken : qm_test::broken_fonts()) {
        SCOPED_TRACE(broken.what);
        fonts() = {};
        qm_test::imgui_harness ui;
        folder.write("ui/fonts/CinzelDecorative-Bold.ttf", broken.bytes);
        qm_test::capture_cout out;
        EXPECT_FALSE(quillmere::ui::load_fonts(folder.str()));
        EXPECT_EQ(out.yellow_lines(), 1u) << out.text();
        EXPECT_NE(out.text().find("ui: the font CinzelDecorative-Bold.ttf is left out"), std::string::npos) << out.text();
        EXPECT_NE(out.text().find(broken.fault), std::string::npos) << out.text();
        EXPECT_EQ(nullptr, fonts().title);
        ui.frame([] {
            ImGui::PushFont(quillmere::ui::font_or_current(fonts().title));
            ImGui::TextUnformatted("Quillmere");
            ImGui::PopFont();
        });
        EXPECT_GT(ui.draw_data()->TotalVtxCount, 0);
    }
}

TEST_F(font_loading, beside_a_broken_font_the_others_load_and_a_made_font_draws_its_letter) {
    qm_test::imgui_harness ui;
    install_all();
    folder.write("ui/fonts/CinzelDecorative-Bold.ttf", qm_test::broken_fonts().front().bytes);
    folder.write("ui/fonts/Cinzel-Regular.ttf", qm_test::good_outline_font().bytes());
    qm_test::capture_cout out;
    quillmere::ui::load_fonts_within(folder.str(), 4096);  // built at once, as with a GL
    // (DejaVu Sans in seven entries outgrows the texture: its own line says so.)
    const std::string text = out.text();
    EXPECT_NE(text.find("is left out: glyph 1 is a component of itself"), std::string::npos) << text;
    EXPECT_EQ(text.find("is left out"), text.rfind("is left out")) << text;
    const auto& f = fonts();
    EXPECT_EQ(nullptr, f.title);
    for (ImFont* font : {f.heading, f.button, f.label, f.body, f.small, f.default_, f.window_title}) {
        ASSERT_NE(nullptr, font);
        EXPECT_NE(nullptr, font->FindGlyphNoFallback('A'));
    }
    // The made font's 'A' is its square: a glyph as wide as it is tall.
    const ImFontGlyph* a = f.label->FindGlyphNoFallback('A');
    EXPECT_NEAR(a->X1 - a->X0, a->Y1 - a->Y0, 1.0f);
    EXPECT_EQ(nullptr, f.label->FindGlyphNoFallback('B'));
    ui.frame([] {});
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
}

// A font that maps every character to one glyph of 200 squares: each costs little, all of them
// more than the budget, so it draws its Western letters only.
TEST_F(font_loading, a_font_too_costly_in_full_draws_its_western_letters) {
    std::vector<std::vector<qm_test::glyph_point>> squares;
    for (std::int32_t i = 0; i < 200; ++i) squares.push_back(qm_test::outline_font::square(i, 300));
    qm_test::outline_font made = qm_test::good_outline_font();
    made.glyphs[1] = qm_test::outline_font::simple_glyph(squares);
    made.cmap_subtable = qm_test::font_maker::format_13({{0x20, 0xFFFC, 1}});
    qm_test::imgui_harness ui;
    folder.write("ui/fonts/CinzelDecorative-Bold.ttf", made.bytes());
    qm_test::capture_cout out;
    quillmere::ui::load_fonts_within(folder.str(), 4096);
    EXPECT_EQ(out.yellow_lines(), 1u) << out.text();
    EXPECT_NE(out.text().find("ui: the font CinzelDecorative-Bold.ttf draws only its Western letters"), std::string::npos)
        << out.text();
    ASSERT_NE(nullptr, fonts().title);
    EXPECT_NE(nullptr, fonts().title->FindGlyphNoFallback(0xE9));
    EXPECT_EQ(nullptr, fonts().title->FindGlyphNoFallback(0x416));
}

// A font that gives its slots no character (all of them past U+FFFF), in each file the toolkit
// loads, beside made fonts in the others and made fallbacks merged into them: left out with one
// yellow line, as an unreadable font is, and every slot it would have filled drawn with ImGui's
// own font. Before, the fallback's letters landed on a font ImGui never set up and the atlas
// build crashed, in the game and the launcher alike; and a fallback of that kind was left out
// without a word.
TEST_F(font_loading, a_font_that_gives_its_slots_no_character_is_left_out_with_one_line) {
    using quillmere::ui::font_set;
    struct file_slots {
        const char* file;
        std::vector<ImFont* font_set::*> slots;
    };
    const file_slots files[] = {
        {"CinzelDecorative-Bold.ttf", {&font_set::title}},
        {"Cinzel-SemiBold.ttf", {&font_set::heading, &font_set::button, &font_set::window_title}},
        {"Cinzel-Regular.ttf", {&font_set::label}},
        {"CrimsonPro-Regular.ttf", {&font_set::body, &font_set::small, &font_set::default_}},
        // A fallback: the fonts it was to be merged into draw their own letters.
        {"DejaVuSerif.ttf", {}},
        {"DejaVuSerif-Bold.ttf", {}},
    };
    ImFont* font_set::*const every_slot[] = {&font_set::title, &font_set::heading, &font_set::button,
                                             &font_set::body,  &font_set::small,   &font_set::label,
                                             &font_set::default_, &font_set::window_title};
    // The made fonts draw 'A'; the fallbacks the printable ASCII and Greek.
    qm_test::outline_font fallback = qm_test::good_outline_font();
    fallback.cmap_subtable = qm_test::font_maker::format_13({{0x20, 0x7E, 1}, {0x391, 0x3C9, 1}});
    for (const file_slots& letterless : files) {
        SCOPED_TRACE(letterless.file);
        fonts() = {};
        qm_test::imgui_harness ui;
        for (const char* name : qm_test::ui_font_files) {
            folder.write(std::string("ui/fonts/") + name, qm_test::good_outline_font().bytes());
        }
        for (const char* name : {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}) {
            folder.write(std::string("ui/fonts/") + name, fallback.bytes());
        }
        folder.write(std::string("ui/fonts/") + letterless.file, qm_test::letterless_outline_font().bytes());
        qm_test::capture_cout out;
        quillmere::ui::load_fonts_within(folder.str(), 4096);  // built at once, as with a GL
        quillmere::ui::apply_theme();
        EXPECT_EQ(out.yellow_lines(), 1u) << out.text();
        EXPECT_NE(out.text().find(std::string("ui: the font ") + letterless.file +
                                  " is left out: it draws no character the UI can show"),
                  std::string::npos)
            << out.text();
        for (ImFont* font_set::*slot : every_slot) {
            const auto& gone = letterless.slots;
            const bool left_out = std::find(gone.begin(), gone.end(), slot) != gone.end();
            EXPECT_EQ(left_out, fonts().*slot == nullptr);
            if (!left_out && fonts().*slot) {
                EXPECT_NE(nullptr, (fonts().*slot)->FindGlyphNoFallback('A'));
            }
        }
        ui.frame([&] {
            for (ImFont* font_set::*slot : every_slot) {
                ImGui::PushFont(quillmere::ui::font_or_current(fonts().*slot));
                ImGui::TextUnformatted("A \xCE\xA9");
                ImGui::PopFont();
            }
        });
        EXPECT_GT(ui.draw_data()->TotalVtxCount, 0);
    }
}

TEST_F(font_loading, without_any_font_file_text_is_still_drawable) {
    qm_test::imgui_harness ui;
    EXPECT_FALSE(quillmere::ui::load_fonts(folder.str()));
    EXPECT_EQ(1, ImGui::GetIO().Fonts->Fonts.Size);
    ui.frame([] { ImGui::TextUnformatted("still here"); });
    EXPECT_GT(ui.draw_data()->TotalVtxCount, 0);
}

}  // namespace
