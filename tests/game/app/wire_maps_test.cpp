// The maps' readouts and markers as the frame wires them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/wire_maps.hpp"

namespace {

using namespace quillmere;

// Checks the plain functions that turn a position, a server time and a level's markers into what
// the maps show, with no window or frame.
TEST(map_readouts, position_rounds_halves_away_from_zero) {
    struct row {
        glm::vec3 at;
        const char* text;
    };
    // The height is ignored, small negatives print as 0 without a sign, and huge values stop at
    // two billion, which still fits a 32-bit integer.
    for (const row& r : std::vector<row>{{{2.5f, 99.0f, -2.5f}, "3,-3"},
                                         {{-0.4f, 0.0f, 0.49f}, "0,0"},
                                         {{-0.5f, 0.0f, 1234.6f}, "-1,1235"},
                                         {{1e30f, 0.0f, -1e30f}, "2000000000,-2000000000"}}) {
        EXPECT_EQ(map_position_text(r.at), r.text);
    }
}

TEST(map_readouts, the_servers_clock_reads_as_utc) {
    EXPECT_EQ(clock_text_utc(0), "00:00");
    // Whole days drop out and the 59 seconds are cut off, not rounded up to 13:08.
    EXPECT_EQ(clock_text_utc(86400 * 3 + 13 * 3600 + 7 * 60 + 59), "13:07");
}

TEST(map_markers, level_markers_keep_kind_and_label) {
    const std::vector<map_marker> from_level = {{{1, 2, 3}, 2, "Wyrm  (level 30)"}, {{4, 5, 6}, 4, "Harbour"}};
    const std::vector<whole_map::marker> shown = whole_map_markers(from_level);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, whole_map::world_boss);
    EXPECT_EQ(shown[0].label, "Wyrm  (level 30)");
    EXPECT_EQ(shown[1].position, glm::vec3(4, 5, 6));
}

}  // namespace
