// The loading frame drawn for real: picture between bands, texts and the bar; saved as
// screenshots/loading_screen_half.png.
#include "game/ui/loading_screen.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ui/theme.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using namespace quillmere;

class loading_screen_gl : public qm_test::gl_test {
protected:
    void TearDown() override {
        ui::release_logo();
        qm_test::gl_test::TearDown();
    }
    qm_test::temp_folder folder;
};

TEST_F(loading_screen_gl, png_before_jpg_else_redodaz_and_each_name_looked_up_once) {
    folder.write("caves.jpg", tools::make_jpg(16, 8, {200, 30, 30}));
    folder.write("redodaz.png", tools::make_png(16, 8, {30, 200, 30, 255}));
    loading_screen screen(nullptr, nullptr, folder.str());
    screen.choose_background("caves");
    EXPECT_EQ(screen.background_path(), folder.str() + "/caves.jpg");
    ASSERT_TRUE(screen.background());
    EXPECT_TRUE(screen.background()->ok());
    screen.choose_background("marsh");
    EXPECT_EQ(screen.background_path(), folder.str() + "/redodaz.png");
    // A picture added later is not seen: the name was looked up once.
    folder.write("marsh.png", tools::make_png(16, 8, {30, 30, 200, 255}));
    screen.choose_background("marsh");
    EXPECT_EQ(screen.background_path(), folder.str() + "/redodaz.png");

    loading_screen both(nullptr, nullptr, folder.str());
    folder.write("caves.png", tools::make_png(16, 8, {200, 200, 30, 255}));
    both.choose_background("caves");
    EXPECT_EQ(both.background_path(), folder.str() + "/caves.png");

    // A picture that cannot be read counts as none, and says so once.
    folder.write("bog.png", "not a picture");
    qm_test::capture_cout out;
    both.choose_background("bog");
    both.choose_background("bog");
    EXPECT_EQ(both.background_path(), folder.str() + "/redodaz.png");
    const std::string said = out.text();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    loading_screen none(nullptr, nullptr, folder.str() + "/nowhere");
    none.choose_background("caves");
    EXPECT_FALSE(none.background());
}

TEST(loading_screen_frame_gl, a_frame_at_half_way_shows_the_picture_between_bands_and_a_half_bar) {
    constexpr int width = 1280;
    constexpr int height = 800;
    qm_test::gl_context wide(width, height);
    ASSERT_TRUE(wide.ok());
    qm_test::imgui_gl_harness harness(wide);
    struct logo_release {
        ~logo_release() { ui::release_logo(); }
    } release_while_the_context_lives;
    qm_test::temp_folder folder;
    ui::fonts() = {};  // ImGui's own font stands in for every slot
    harness.frame([] {});  // the UI's own textures exist before the level's picture, as in the game
    folder.write("meadow.png", tools::make_png(64, 32, {40, 120, 200, 255}));
    loading_screen screen(nullptr, nullptr, folder.str());
    screen.choose_background("meadow");
    ASSERT_TRUE(screen.background());

    float line = 0.0f;
    std::vector<ImU32> colours;
    harness.frame([&] {
        line = ImGui::GetFontSize();
        screen.paint(ImVec2(width, height), "Meadow", "Placing 12 props", 0.5f);
        colours = qm_test::colours_of(ImGui::GetBackgroundDrawList());
    });
    EXPECT_FALSE(qm_test::save_screenshot(wide, "loading_screen_half").empty());

    const auto has = [&](ImU32 c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
    EXPECT_TRUE(has(ui::gold_bright(1.0f)));  // title, bar's bright end, diamond
    EXPECT_TRUE(has(ui::text_muted(1.0f)));   // status
    EXPECT_TRUE(has(ui::gold(1.0f)));         // percentage

    const float band = loading_band(width, height);
    const int band_px = static_cast<int>(band);
    // Bands black (the corners, away from the logo); the picture between them, lightly darkened.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 4}, {width - 4, 4}, {4, height - 4}, {width - 4, height - 4}}) {
        const qm_test::rgba p = wide.pixel(x, y);
        EXPECT_LT(p.r + p.g + p.b, 6) << x << "," << y;
    }
    const qm_test::rgba middle = wide.pixel(width / 2, height / 2);
    EXPECT_NEAR(middle.r, 40 * 0.92, 4);
    EXPECT_NEAR(middle.g, 120 * 0.92, 4);
    EXPECT_NEAR(middle.b, 200 * 0.92, 4);
    // The shadow under the top band darkens the picture's first rows.
    EXPECT_LT(wide.pixel(width / 2, band_px + 2).b, middle.b - 20);

    // The bar: gold from the margin to half way, only the faint track beyond.
    const float margin = std::max(32.0f, 0.06f * width);
    const float y1 = height - band + 0.16f * band;
    const float y3 = std::min(height - 16.0f, y1 + line + 2.0f + line + 14.0f);
    const int bar_y = static_cast<int>(y3 + 1.0f);
    const float half = margin + (width - 2.0f * margin) * 0.5f;
    const qm_test::rgba filled = wide.pixel(static_cast<int>(half) - 40, bar_y);
    const qm_test::rgba track = wide.pixel(static_cast<int>(half) + 120, bar_y);
    EXPECT_GT(filled.r, 150);
    EXPECT_GT(filled.r, filled.b + 60);
    EXPECT_LT(track.r, 90);
    EXPECT_GT(track.r, 0);

    // Without a picture the level's colour, darkened, fills the middle.
    loading_screen plain(nullptr, nullptr, "");
    plain.set_clear_color(glm::vec3(1.0f, 0.5f, 0.0f));
    harness.frame([&] { plain.paint(ImVec2(width, height), "Meadow", "Loading", 0.0f); });
    const qm_test::rgba tinted = wide.pixel(width / 2, height / 2);
    EXPECT_NEAR(tinted.r, 89, 2);
    EXPECT_NEAR(tinted.g, 44, 2);
    EXPECT_NEAR(tinted.b, 0, 2);
}

}  // namespace
