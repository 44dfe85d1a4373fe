// The start-up check of the program's seams: it looks at every function object of the record (a
// seam added without a line in the check would pass unwired), names each one it finds empty, and
// finds nothing missing once a seam is filled.
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "game/app/seams.hpp"

namespace {

using namespace quillmere;

TEST(seams, the_check_covers_the_whole_record_and_names_every_empty_seam_once) {
    const game_seams empty;
    // The record is nothing but function objects, all of one size.
    EXPECT_EQ(seams_checked(empty) * sizeof(std::function<void()>), sizeof(game_seams));
    const auto missing = missing_seams(empty);
    EXPECT_EQ(missing.size(), seams_checked(empty));
    EXPECT_EQ(std::set<std::string>(missing.begin(), missing.end()).size(), missing.size()) << "a name twice";
    for (const char* name : {"windows.whole_map.toggle", "windows.game_master.is_open", "world.equipment_visuals",
                             "panels.pity", "windows.capturing_key", "chat.add_line"}) {
        EXPECT_NE(std::find(missing.begin(), missing.end(), name), missing.end()) << name;
    }
}

TEST(seams, a_filled_seam_is_no_longer_missing) {
    game_seams seams;
    int opened = 0;
    seams.windows.whole_map.toggle = [&opened] { ++opened; };
    step(seams.panels, panel_step::pity) = [] {};
    const auto missing = missing_seams(seams);
    EXPECT_EQ(missing.size(), seams_checked(seams) - 2);
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "windows.whole_map.toggle"), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "panels.pity"), missing.end());
}

}  // namespace
