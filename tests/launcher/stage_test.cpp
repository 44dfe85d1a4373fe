/*
 * Checks the plain rules behind the stage, with no GL context: which dates are winter, which level
 * name goes with each season, and which props count as big.
 */
#include "launcher/stage.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillmere::launcher;

TEST(launcher_stage_calendar, winter_runs_from_15_october_to_14_march) {
    struct row {
        int month, day;
        bool winter;
    };
    // The range runs over new year, so month and day count together: 11-1 is winter and 4-1 is
    // not, though both fall on day 1.
    const row rows[] = {
        {10, 14, false}, {10, 15, true}, {3, 14, true}, {3, 15, false}, {1, 1, true},   {7, 31, false},
        {12, 31, true},  {2, 29, true},  {4, 1, false}, {9, 30, false}, {11, 1, true}, {10, 31, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.month) + "-" + std::to_string(r.day));
        EXPECT_EQ(is_winter(r.month, r.day), r.winter);
    }
    EXPECT_STREQ(stage_level_name(true), "stages/launcher_winter");
    EXPECT_STREQ(stage_level_name(false), "stages/launcher");
}

TEST(launcher_stage_props, buildings_and_scaled_up_props_are_big) {
    struct row {
        const char* model;
        float scale_x;
        bool big;
    };
    // The path must start with buildings/ exactly, slash and case included. The scale limit takes
    // in 10 itself and heeds the sign, so -20 is not big.
    const row rows[] = {
        {"buildings/", 1.0f, true},           {"buildings/hall.glb", 1.0f, true}, {"building/hall.glb", 1.0f, false},
        {"buildingsX/hall.glb", 1.0f, false}, {"Buildings/hall.glb", 1.0f, false}, {"trees/oak.glb", 10.0f, true},
        {"trees/oak.glb", 9.99f, false},      {"trees/oak.glb", -20.0f, false},    {"", 0.0f, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.model) + " x" + std::to_string(r.scale_x));
        quillmere::level_prop prop;
        prop.model = r.model;
        prop.scale = glm::vec3(r.scale_x, 1.0f, 1.0f);
        EXPECT_EQ(is_big_prop(prop), r.big);
    }
}

}  // namespace
