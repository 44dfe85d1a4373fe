// The bag drawn for real under the virtual display, with the UI fonts and item pictures: saved as
// screenshots/bag.png and probed where an icon, an empty cell and an upgraded item's frame lie.
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "game/ui/icon_cache.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/theme.hpp"
#include "game/world/inventory.hpp"
#include "tests/game/panels/trade_fixtures.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;
using qm_test::stack;

// A square picture of one colour, as the item icons' stand-in.
void write_icon(const std::string& path, qm_test::rgba colour) {
    std::vector<qm_test::rgba> pixels(32 * 32, colour);
    ASSERT_NE(stbi_write_png(path.c_str(), 32, 32, 4, pixels.data(), 32 * 4), 0);
}

TEST(bag_gl, a_hero_bag_screenshot) {
    qm_test::gl_context gl(900, 700);
    ASSERT_TRUE(gl.ok());
    qm_test::panel_catalogue catalogue;
    qm_test::temp_folder assets;
    std::ifstream in(qm_test::system_test_font(), std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name :
         {"CinzelDecorative-Bold.ttf", "Cinzel-SemiBold.ttf", "Cinzel-Regular.ttf", "CrimsonPro-Regular.ttf"}) {
        assets.write(std::string("ui/fonts/") + name, font);
    }
    assets.write("items/icons/_placeholder.png", "");
    write_icon(assets.str() + "/items/icons/_placeholder.png", {230, 120, 30, 255});

    qm_test::imgui_gl_harness ui(gl, qm_test::rgba{30, 45, 40, 255});
    ui::fonts() = {};
    ui::load_fonts(assets.str());
    ui::apply_theme();

    icon_cache icons(assets.str());
    inventory items = qm_test::warrior_with(
        {{0, stack("ore", 12)}, {1, stack("iron_sword", 1, 2)}, {2, stack("potion", 3)}, {7, stack("leather_armor", 1)}},
        1234);
    items.equip("leather_armor", 0);
    bag_panel bag;
    bag.set_open(true);
    bag.show_message("you are not strong enough yet");
    ui.frames(3, [&] { bag.draw(glm::vec2(900, 700), items, &icons); });
    EXPECT_FALSE(qm_test::save_screenshot(gl, "bag").empty());

    // The orange icon fills a stocked cell; an empty cell shows the button's dark face.
    const ImVec2 ore = bag.cell_rect(0).centre();
    const auto icon = gl.pixel(static_cast<int>(ore.x) - 8, static_cast<int>(ore.y) - 8);
    EXPECT_GT(icon.r, 180);
    EXPECT_LT(icon.b, 90);
    const ImVec2 empty = bag.cell_rect(10).centre();
    const auto face = gl.pixel(static_cast<int>(empty.x), static_cast<int>(empty.y));
    EXPECT_LT(face.r, 120);
    // The fire sword at +2 glows in its element's colour outside the cell.
    const screen_box sword = bag.cell_rect(1);
    const auto glow = gl.pixel(static_cast<int>(sword.centre().x), static_cast<int>(sword.min.y) - 2);
    EXPECT_GT(glow.r, glow.b + 40);
    // The worn armour's icon sits in the middle of the paper doll.
    const ImVec2 armour = bag.worn_rect(3).centre();
    EXPECT_GT(gl.pixel(static_cast<int>(armour.x), static_cast<int>(armour.y)).r, 180);
    // The stat values stand 100 px right of the names, inside the window: some light text there.
    const screen_box armour_box = bag.worn_rect(2);
    int lit = 0;
    for (int x = static_cast<int>(armour_box.max.x) + 118; x < static_cast<int>(armour_box.max.x) + 150; ++x) {
        for (int y = static_cast<int>(bag.worn_rect(6).min.y); y < static_cast<int>(bag.worn_rect(6).max.y); ++y) {
            if (gl.pixel(x, y).r > 150) ++lit;
        }
    }
    EXPECT_GT(lit, 10);
    ui::fonts() = {};
}

}  // namespace
