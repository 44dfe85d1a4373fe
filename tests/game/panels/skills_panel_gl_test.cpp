// The skills and stats window drawn for real with skill icons, saved as
// screenshots/skills_panel.png and probed: known skills at full colour, the next one faint in
// its gold frame, the bar's entries framed in gold.
#include <algorithm>

#include <gtest/gtest.h>

#include "game/content/skills.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/panels/skills_panel.hpp"
#include "game/ui/theme.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using namespace quillmere;

bool near(const qm_test::rgba& p, int r, int g, int b, int tolerance = 6) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

TEST(skills_panel_gl, the_window_with_icons_screenshot) {
    qm_test::gl_context gl(1024, 960);
    ASSERT_TRUE(gl.ok());
    qm_test::temp_folder root;
    root.write("icons/red.png", tools::make_png(8, 8, {255, 0, 0, 255}));
    root.write("icons/green.png", tools::make_png(8, 8, {0, 255, 0, 255}));
    root.write("icons/blue.png", tools::make_png(8, 8, {0, 0, 255, 255}));
    root.write("skills/skills.json", R"({
      "skills": [
        {"id": "strike", "name": "Strike", "icon": "icons/blue.png", "spell": {"power": 5}},
        {"id": "cut", "name": "Cut", "icon": "icons/red.png", "spell": {"power": 8}},
        {"id": "slash", "name": "Slash", "icon": "icons/green.png", "spell": {"power": 12}},
        {"id": "whirl", "name": "Whirl", "icon": "icons/green.png"}
      ],
      "schools": [{"id": "blades", "name": "Blades", "class": "warrior", "ladder": ["cut", "slash", "whirl"]}],
      "basics": [{"class": "warrior", "skills": ["strike"]}]
    })");
    load_skills(root.str());
    icon_cache icons(root.str());

    hero_sheet sheet;
    sheet.name = "Ayla";
    sheet.calling = "warrior";
    sheet.level = 12;
    sheet.experience = 300;
    sheet.experience_needed = 1000;
    sheet.honour = 250;
    sheet.attribute_points = 2;
    sheet.skill_points = 1;
    sheet.spent_attributes.strength = 3;
    sheet.school_points["blades"] = 7;  // cut known; slash next, 2 of 5 towards it
    sheet.may_reset = true;
    sheet.attack = 14;
    sheet.defence = 6;
    sheet.mana = 40;
    sheet.max_mana = 100;
    sheet.bar[0] = "strike";
    sheet.bar[1] = "cut";

    qm_test::imgui_gl_harness ui(gl, {20, 24, 30, 255});
    ui::apply_theme();
    skills_panel panel;
    panel.set_open(true);
    ui.frames(3, [&] {
        panel.draw({1024.0f, 960.0f}, sheet, &icons);
        panel.draw_bar_targets({1024.0f, 960.0f}, sheet, &icons);
    });
    EXPECT_FALSE(qm_test::save_screenshot(gl, "skills_panel").empty());

    // Inside the window (24, 60)-(514, 880): full red (the known cut, on the bar and in its
    // school) and full blue (the basic strike); the unknown next skill's green only faint.
    int red = 0, blue = 0, full_green = 0, faint_green = 0, gold = 0;
    for (int y = 60; y < 880; ++y) {
        for (int x = 24; x < 514; ++x) {
            const auto p = gl.pixel(x, y);
            red += near(p, 255, 0, 0);
            blue += near(p, 0, 0, 255);
            full_green += near(p, 0, 255, 0);
            faint_green += p.g > 60 && p.g < 110 && p.r < 40 && p.b < 50;
            gold += near(p, 242, 204, 26, 20);
        }
    }
    EXPECT_GE(red, 2 * 40 * 40);
    EXPECT_GE(blue, 2 * 40 * 40);
    EXPECT_EQ(full_green, 0);
    EXPECT_GE(faint_green, 40 * 40);
    EXPECT_GT(gold, 4 * 44);
}

}  // namespace
