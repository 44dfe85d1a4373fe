/*
 * Checks the loading screen's sums, wording and timing without a GL context. The clock is an
 * argument of due(), so the redraw limit is tested with made-up times and no waiting.
 */
#include "game/ui/loading_screen.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace {

using namespace quillmere;

TEST(loading_screen, percent_fill_and_ellipsis_rules) {
    struct row {
        float fraction;
        std::int32_t percent;
        float fill;
    };
    // The percentage is rounded to the nearest whole number, while the fill is clamped to 0..1 and
    // not rounded: 0.996 reads 100 with the bar still short of its end.
    for (const row& r : std::vector<row>{{0.994f, 99, 0.994f}, {0.996f, 100, 0.996f}, {-0.2f, 0, 0.0f}, {1.5f, 100, 1.0f},
                                         {0.5f, 50, 0.5f}, {0.005f, 1, 0.005f}}) {
        EXPECT_EQ(loading_percent(r.fraction), r.percent) << r.fraction;
        EXPECT_FLOAT_EQ(loading_fill(r.fraction), r.fill) << r.fraction;
    }
    char text[16];
    format_percent(text, 42);
    EXPECT_STREQ(text, "42%");

    EXPECT_EQ(loading_status_text("Loading terrain", 0.5f), "Loading terrain...");
    EXPECT_EQ(loading_status_text("Placing 12 props", 0.5f), "Placing 12 props...");
    // No dots once the fraction reaches 1, nor after a digit, a full stop or an empty text.
    EXPECT_EQ(loading_status_text("Loading terrain", 1.0f), "Loading terrain");
    EXPECT_EQ(loading_status_text("Placing 12", 0.5f), "Placing 12");
    EXPECT_EQ(loading_status_text("Done.", 0.5f), "Done.");
    EXPECT_EQ(loading_status_text("", 0.5f), "");
}

TEST(loading_screen, redraws_at_most_30_a_second_unless_the_words_change_or_forced) {
    loading_screen screen(nullptr, nullptr, "");
    EXPECT_TRUE(screen.due("Placing 3", false, 10.0));
    EXPECT_FALSE(screen.due("Placing 4", false, 10.01));  // same words, other count
    EXPECT_TRUE(screen.due("Lighting", false, 10.02));
    EXPECT_TRUE(screen.due("Lighting", true, 10.03));
    EXPECT_FALSE(screen.due("Lighting", false, 10.04));
    EXPECT_TRUE(screen.due("Lighting", false, 10.04 + 1.0 / 30.0 + 1e-6));
}

TEST(loading_screen, bands_keep_the_picture_wide_and_at_least_an_eighth) {
    // Two bands of 132.2 leave the picture 535.6 high, about 2.39 times as wide as high. At 1600 x
    // 400 that shape would need more than the full height, so the least band applies: 400 / 8 =
    // 50.
    EXPECT_NEAR(loading_band(1280.0f, 800.0f), 132.2f, 0.05f);
    EXPECT_FLOAT_EQ(loading_band(1600.0f, 400.0f), 50.0f);
}

}  // namespace
