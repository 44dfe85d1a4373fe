// The world overlays' rules: banner fade, quest marker scale, portal label alpha and stacking,
// plate colours and the minimap readouts.
#include <vector>

#include <gtest/gtest.h>

#include "game/app/world_overlays.hpp"
#include "game/net/client.hpp"

namespace {

using namespace quillmere;

TEST(world_overlays, the_banner_fades_over_its_last_one_and_a_half_seconds) {
    EXPECT_FLOAT_EQ(banner_fade(10.0), 1.0f);
    EXPECT_FLOAT_EQ(banner_fade(1.5), 1.0f);
    EXPECT_FLOAT_EQ(banner_fade(0.75), 0.5f);
    EXPECT_FLOAT_EQ(banner_fade(-0.1), 0.0f);
}

TEST(world_overlays, quest_markers_scale_with_distance) {
    struct row {
        float distance;
        float scale;
    };
    for (const row r : {row{14.0f, 1.0f}, row{5.0f, 1.25f}, row{0.5f, 1.25f}, row{40.0f, 0.6f}, row{28.0f, 0.6f},
                        row{20.0f, 0.7f}}) {
        EXPECT_FLOAT_EQ(quest_marker_scale(r.distance), r.scale) << r.distance;
    }
}

TEST(world_overlays, portal_labels_brighten_towards_the_portal) {
    EXPECT_EQ(portal_label_alpha(70.0f), 185);
    EXPECT_EQ(portal_label_alpha(0.0f), 255);
    EXPECT_EQ(portal_label_alpha(35.0f), 220);
}

TEST(world_overlays, stacked_portal_labels_climb_one_above_the_other_at_most_eight_times) {
    const float h = 17.0f;
    std::vector<ImVec2> placed;
    for (int i = 0; i < 3; ++i) {
        ImVec2 at(100.0f, 400.0f);
        at.y = stack_portal_label(placed, at, h);
        EXPECT_FLOAT_EQ(at.y, 400.0f - static_cast<float>(i) * (h + 3.0f));
        placed.push_back(at);
    }
    // Far enough across, or far enough apart up and down: not moved.
    EXPECT_FLOAT_EQ(stack_portal_label(placed, ImVec2(250.0f, 400.0f), h), 400.0f);
    EXPECT_FLOAT_EQ(stack_portal_label(placed, ImVec2(100.0f, 420.0f), h), 420.0f);

    placed.clear();
    for (int i = 0; i < 10; ++i) {
        ImVec2 at(100.0f, 400.0f);
        at.y = stack_portal_label(placed, at, h);
        placed.push_back(at);
    }
    EXPECT_FLOAT_EQ(placed[8].y, 400.0f - 8.0f * (h + 3.0f));
    EXPECT_FLOAT_EQ(placed[9].y, placed[8].y);  // a tenth would need a ninth shift: it stops on the ninth
}

TEST(world_overlays, plate_colours_by_party_then_side) {
    EXPECT_EQ(player_plate_colour(true, "smorcs"), IM_COL32(255, 160, 50, 255));
    EXPECT_EQ(player_plate_colour(false, "smorcs"), IM_COL32(255, 176, 140, 245));
    EXPECT_EQ(player_plate_colour(false, "humans"), IM_COL32(170, 214, 255, 245));
    EXPECT_EQ(player_plate_colour(false, ""), IM_COL32(170, 214, 255, 245));
}

}  // namespace
