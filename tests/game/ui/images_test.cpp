#include "game/ui/images.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "game/ui/theme.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

namespace ui = quillmere::ui;

TEST(cover_crop, a_wide_picture_shows_its_middle_and_its_full_height) {
    const ui::cover_crop c = ui::crop_to_cover(ImVec2(1280, 1024), 1920, 1080);
    EXPECT_NEAR(0.1484f, c.uv0.x, 0.0005f);
    EXPECT_NEAR(0.8516f, c.uv1.x, 0.0005f);
    EXPECT_EQ(0, c.uv0.y);
    EXPECT_EQ(1, c.uv1.y);
}

TEST(cover_crop, a_tall_picture_is_shown_from_its_anchor_down) {
    // A 1000 x 2000 portrait in a 400 x 100 rectangle shows an eighth of its height.
    struct row {
        float anchor, v0;
    };
    for (const row& r : {row{0, 0}, row{1, 0.875f}, row{0.5f, 0.4375f}, row{-3, 0}, row{7, 0.875f}}) {
        const ui::cover_crop c = ui::crop_to_cover(ImVec2(400, 100), 1000, 2000, r.anchor);
        EXPECT_FLOAT_EQ(r.v0, c.uv0.y) << r.anchor;
        EXPECT_FLOAT_EQ(r.v0 + 0.125f, c.uv1.y) << r.anchor;
        EXPECT_EQ(0, c.uv0.x);
        EXPECT_EQ(1, c.uv1.x);
    }
    // A display lower than a pixel takes its width as the aspect rather than dividing by ~0.
    const ui::cover_crop flat = ui::crop_to_cover(ImVec2(2, 0), 100, 100);
    EXPECT_FLOAT_EQ(0.25f, flat.uv0.y);  // aspect 2: half the square's height shows
}

TEST(logo_layout, letters_take_a_fifth_of_the_size_but_never_less_than_12_px) {
    qm_test::imgui_harness harness;
    ui::fonts() = {};
    harness.frame([] {
        const ui::logo_layout big = ui::layout_logo(ImVec2(400, 300), 200, ImVec2(0, 0));
        EXPECT_FLOAT_EQ(40, big.letter_size);
        EXPECT_FLOAT_EQ(92, big.title_size);
        const ui::logo_layout small = ui::layout_logo(ImVec2(400, 300), 40, ImVec2(0, 0));
        EXPECT_FLOAT_EQ(12, small.letter_size);
        EXPECT_FLOAT_EQ(0.46f * 40, small.title_size);

        // Without emblem the text block centres on the logo's centre.
        EXPECT_EQ(std::floor(400 - big.total_width / 2), big.left);
        EXPECT_EQ(big.emblem_min.x, big.emblem_max.x);
        // With one, the emblem is 0.78 of the size high, keeps its aspect and pushes the text right.
        const ui::logo_layout framed = ui::layout_logo(ImVec2(400, 300), 200, ImVec2(160, 200));
        EXPECT_FLOAT_EQ(156, framed.emblem_max.y - framed.emblem_min.y);
        EXPECT_FLOAT_EQ(124.8f, framed.emblem_max.x - framed.emblem_min.x);
        EXPECT_FLOAT_EQ(big.total_width + 124.8f + 24, framed.total_width);
        EXPECT_GT(framed.title_at.x, framed.emblem_max.x);
        EXPECT_LT(big.title_at.y, big.letters_at.y);
    });
}

}  // namespace
