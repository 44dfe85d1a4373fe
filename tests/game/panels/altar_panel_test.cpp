// The upgrade altar: its title from a townsperson's name, the list of what the hero has three of,
// the bench that clears when three are no longer there, and the preview of an upgrade.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "game/content/items.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/world/inventory.hpp"
#include "tests/game/panels/trade_fixtures.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;
using qm_test::stack;

std::vector<std::string> ids_and_levels(const std::vector<item_stack>& rows) {
    std::vector<std::string> out;
    for (const item_stack& s : rows) out.push_back(s.id + "+" + std::to_string(s.level));
    return out;
}

TEST(altar_title, parentheses_go_and_an_empty_name_is_the_altar) {
    altar_panel altar;
    EXPECT_EQ(altar.title(), "Altar");
    altar.set_title(altar_title_from_npc_name("Homezon (the altar)"));
    EXPECT_EQ(altar.title(), "Homezon the altar");
    altar.set_title(altar_title_from_npc_name("()"));
    EXPECT_EQ(altar.title(), "Altar");
}

class altar : public ::testing::Test {
protected:
    qm_test::panel_catalogue catalogue;
    altar_panel panel;
};

TEST_F(altar, lists_each_stack_of_a_kind_held_three_times_unless_laid_out) {
    const inventory items = qm_test::warrior_with({{0, stack("plain_ring", 1)},
                                                   {1, stack("plain_ring", 1)},
                                                   {2, stack("plain_ring", 1)},
                                                   {3, stack("ore", 3, 3)},        // level 3: no further
                                                   {4, stack("potion", 5)},        // not upgradeable
                                                   {5, stack("iron_sword", 1, 1)}, // only one
                                                   {6, stack("ore", 4, 1)}});
    EXPECT_EQ(ids_and_levels(panel.choices(items)),
              (std::vector<std::string>{"plain_ring+0", "plain_ring+0", "plain_ring+0", "ore+1"}));
    panel.lay_out("plain_ring", 0);
    EXPECT_EQ(ids_and_levels(panel.choices(items)), (std::vector<std::string>{"ore+1"}));
}

TEST_F(altar, the_bench_clears_when_three_are_no_longer_there) {
    qm_test::imgui_harness ui(ImVec2(1280, 800));
    inventory items = qm_test::warrior_with({{0, stack("ore", 3)}});
    panel.open();
    panel.lay_out("ore", 0);
    ui.frames(2, [&] { EXPECT_FALSE(panel.draw(items, nullptr)); });
    EXPECT_EQ(panel.chosen_item(), "ore");
    items.remove("ore", 1);
    ui.frame([&] { panel.draw(items, nullptr); });
    EXPECT_TRUE(panel.chosen_item().empty());
    EXPECT_EQ(panel.chosen_level(), 0);

    // The title changes, the window stays the same one.
    ImGuiWindow* before = ImGui::FindWindowByName("###forge");
    ASSERT_NE(before, nullptr);
    panel.set_title("Homezon");
    ui.frame([&] { panel.draw(items, nullptr); });
    EXPECT_EQ(ImGui::FindWindowByName("###forge"), before);
    panel.close();
    ui.frame([&] { EXPECT_FALSE(panel.draw(items, nullptr)); });
}

TEST_F(altar, the_preview_names_the_chance_and_the_gains) {
    struct preview_case {
        const char* item;
        std::uint8_t level;
        std::vector<std::string> lines;
    };
    const preview_case cases[] = {
        {"iron_sword", 0,
         {"Iron Sword +0  becomes  Iron Sword +1", "70% chance -- on a failure, one of the three is lost",
          "  strength       4  ->    6"}},
        {"iron_sword", 2,
         {"Iron Sword +2  becomes  Iron Sword +3", "20% chance -- on a failure, one of the three is lost",
          "  strength       8  ->   10"}},
        {"leather_armor", 1,
         {"Leather Armour +1  becomes  Leather Armour +2", "40% chance -- on a failure, one of the three is lost",
          "  defence       11  ->   14"}},
        {"plain_ring", 0,
         {"Plain Ring +0  becomes  Plain Ring +1", "70% chance -- on a failure, one of the three is lost"}},
    };
    for (const preview_case& c : cases) {
        EXPECT_EQ(altar_preview(*find_item(c.item), c.level), c.lines) << c.item << " +" << int(c.level);
    }
}

// A full bag of what can be combined, on the smallest screen: the altar stays in the room above
// the bar's row (whose names lie over every window), and its list scrolls.
TEST_F(altar, a_long_list_scrolls_above_the_bar_on_the_smallest_screen) {
    const ImVec2 screen(1120, 630);
    qm_test::imgui_harness ui(screen);
    std::vector<std::pair<int, item_stack>> cells;
    for (int i = 0; i < inventory::bag_size; ++i) cells.push_back({i, stack("ore", 3)});
    const inventory items = qm_test::warrior_with(cells);
    ASSERT_EQ(panel.choices(items).size(), static_cast<std::size_t>(inventory::bag_size));
    panel.open();
    ui.frames(3, [&] { panel.draw(items, nullptr); });
    const ImGuiWindow* window = ImGui::FindWindowByName("###forge");
    ASSERT_NE(window, nullptr);
    const glm::vec4 room = hud::room_above_bar({screen.x, screen.y});
    EXPECT_GE(window->Pos.y, room.y - 0.5f);
    EXPECT_LE(window->Pos.y + window->Size.y, room.w + 0.5f) << "the altar reaches under the bar";
    EXPECT_GE(window->Pos.x, room.x - 0.5f);
    EXPECT_LE(window->Pos.x + window->Size.x, room.z + 0.5f);
    EXPECT_GT(window->ScrollMax.y, 0.0f) << "the list does not scroll";
}

// Open while the window changes size: the altar is placed again, in the middle of the room above
// the bar's row of each screen, not left where the last one had it.
TEST_F(altar, a_resized_screen_places_it_again_above_the_bar) {
    qm_test::imgui_harness ui(ImVec2(1280, 800));
    const inventory items = qm_test::warrior_with({{0, stack("ore", 3)}});
    panel.open();
    for (const ImVec2 screen : {ImVec2(1280, 800), ImVec2(1120, 630), ImVec2(1920, 1080), ImVec2(1280, 800)}) {
        SCOPED_TRACE(std::to_string(screen.x) + " x " + std::to_string(screen.y));
        ui.io().DisplaySize = screen;
        ui.frames(3, [&] { panel.draw(items, nullptr); });
        const ImGuiWindow* window = ImGui::FindWindowByName("###forge");
        ASSERT_NE(window, nullptr);
        const glm::vec4 room = hud::room_above_bar({screen.x, screen.y});
        EXPECT_NEAR(window->Pos.x + window->Size.x / 2.0f, (room.x + room.z) / 2.0f, 1.0f);
        EXPECT_NEAR(window->Pos.y + window->Size.y / 2.0f, (room.y + room.w) / 2.0f, 1.0f);
    }
}

}  // namespace
