// The bag window driven through a headless ImGui: the "bag_slot" payload, drags between cells and
// onto the worn slots, clicks that wear and take off, and the gates on combining three into one.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "game/ui/panels/bag_panel.hpp"
#include "game/world/inventory.hpp"
#include "tests/game/panels/trade_fixtures.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;
using qm_test::stack;

// Checks how a bag cell is packed into a drag payload, and how drags, clicks and hovering in the
// bag window change an inventory. The payload tests call the packing and reading functions
// directly. The window tests share a fixture that draws the panel inside simulated frames, and
// each puts its own inventory there first. Where the mouse is used, a frame is drawn before a
// cell's place is asked for, and the results are read from the inventory, the panel's message and
// the count of reported changes.
TEST(bag_slot_payload, holds_the_index_and_an_id_cut_to_63_characters) {
    const std::string long_id(80, 'x');
    const bag_slot_payload payload = make_bag_slot_payload(17, long_id);
    EXPECT_EQ(payload.index, 17u);
    EXPECT_EQ(std::strlen(payload.item_id), 63u);
    EXPECT_EQ(std::string(payload.item_id), long_id.substr(0, 63));

    const bag_slot_payload small = make_bag_slot_payload(3, "ore");
    // "ore" fills bytes 0 to 2, so from 3 on the whole array must be zero, not just the
    // terminator; otherwise leftover memory would travel in the payload.
    for (std::size_t i = 3; i < sizeof small.item_id; ++i) EXPECT_EQ(small.item_id[i], 0);
}

TEST(bag_slot_payload, a_payload_of_another_size_is_ignored) {
    // Larger than the payload, so that the sizes 73 and 80 below still describe bytes that exist.
    char bytes[80] = {};
    const bag_slot_payload sent = make_bag_slot_payload(5, "ore");
    std::memcpy(bytes, &sent, sizeof sent);
    for (const int size : {0, 8, 71, 72, 73, 80}) {
        ImGuiPayload payload;
        payload.Data = bytes;
        payload.DataSize = size;
        // Starts at 99 so that a refused read shows: out must keep its old index, while the
        // accepted size of 72 replaces it with 5.
        bag_slot_payload out = make_bag_slot_payload(99, "old");
        EXPECT_EQ(read_bag_slot_payload(&payload, out), size == 72) << size;
        EXPECT_EQ(out.index, size == 72 ? 5u : 99u) << size;
    }
    // ImGui hands back a null payload while nothing is being dropped, so the reader has to answer
    // false instead of following the pointer.
    bag_slot_payload out;
    EXPECT_FALSE(read_bag_slot_payload(nullptr, out));
}

class bag_window : public ::testing::Test {
protected:
    qm_test::panel_catalogue catalogue;
    qm_test::imgui_harness ui{ImVec2(1280, 800)};
    bag_panel bag;
    inventory items;
    // Counts the frames in which draw reported a change. It runs on through a whole test, so it is
    // set back to 0 before a later step is measured.
    int changes = 0;

    void SetUp() override { bag.set_open(true); }

    // Captures the fixture, not the inventory's contents, so a test may assign new items between
    // frames and the next draw sees them.
    std::function<void()> body() {
        return [this] {
            if (bag.draw(glm::vec2(1280, 800), items, nullptr)) ++changes;
        };
    }
    // The first frame lays the cells out, so that cell_rect has places to give. The two frames
    // after the drag let the drop's outcome settle before the caller checks it.
    void drag_cell(int from, int to) {
        ui.frame(body());
        ui.drag(bag.cell_rect(from).centre(), bag.cell_rect(to).centre(), 6, body());
        ui.frames(2, body());
    }
};

TEST_F(bag_window, dragging_merges_like_stacks_swaps_others_and_ignores_itself) {
    // from and to start in cells 2 and 9, and the other pair is what the same cells must hold
    // afterwards.
    struct drag_case {
        const char* what;
        item_stack from, to;
        item_stack from_after, to_after;
    };
    // Only stacks alike in id, level and bound state merge, up to 20 in a cell: 15 dropped on 10
    // makes 25, so the target fills to 20 and 5 stay behind. Any difference swaps the two cells
    // whole.
    const drag_case cases[] = {
        {"merge", stack("ore", 5), stack("ore", 7), stack("", 0), stack("ore", 12)},
        {"merge up to the stack size", stack("ore", 15), stack("ore", 10), stack("ore", 5), stack("ore", 20)},
        {"other level swaps", stack("ore", 5, 1), stack("ore", 7), stack("ore", 7), stack("ore", 5, 1)},
        {"other bound state swaps", stack("ore", 5, 0, 1), stack("ore", 7), stack("ore", 7), stack("ore", 5, 0, 1)},
        {"other item swaps", stack("potion", 2), stack("ore", 7), stack("ore", 7), stack("potion", 2)},
        {"onto an empty cell moves", stack("potion", 2), stack("", 0), stack("", 0), stack("potion", 2)},
    };
    for (const drag_case& c : cases) {
        items = qm_test::warrior_with({{2, c.from}, {9, c.to}});
        changes = 0;
        drag_cell(2, 9);
        EXPECT_EQ(items.bag_slot(2).empty(), c.from_after.empty()) << c.what;
        // An emptied cell is checked for being empty and nothing more; its id and count are not
        // compared.
        if (!c.from_after.empty()) {
            EXPECT_EQ(items.bag_slot(2).id, c.from_after.id) << c.what;
            EXPECT_EQ(items.bag_slot(2).count, c.from_after.count) << c.what;
        }
        EXPECT_EQ(items.bag_slot(9).id, c.to_after.id) << c.what;
        EXPECT_EQ(items.bag_slot(9).count, c.to_after.count) << c.what;
        EXPECT_EQ(items.bag_slot(9).level, c.to_after.level) << c.what;
        // The drag spans many frames, but the change must be reported in just one of them.
        EXPECT_EQ(changes, 1) << c.what;
    }

    // A stack dropped on its own cell must not be merged with itself, which would turn 5 into 10
    // or empty the cell.
    items = qm_test::warrior_with({{4, stack("ore", 5)}});
    drag_cell(4, 4);
    EXPECT_EQ(items.bag_slot(4).count, 5);
}

TEST_F(bag_window, dropping_a_cell_on_a_worn_slot_wears_it_wherever_it_lands) {
    items = qm_test::warrior_with({{0, stack("iron_sword", 1)}, {1, stack("heavy_plate", 1)}});
    ui.frame(body());
    // Dropped on the necklace slot: the inventory picks the weapon slot itself.
    ui.drag(bag.cell_rect(0).centre(), bag.worn_rect(6).centre(), 6, body());
    ui.frames(2, body());
    EXPECT_EQ(items.worn_slot(1).id, "iron_sword");
    EXPECT_TRUE(items.bag_slot(0).empty());
    EXPECT_EQ(changes, 1);

    // Here the inventory refuses: the plate stays off, and the reason reaches the player through
    // the panel's message.
    ui.drag(bag.cell_rect(1).centre(), bag.worn_rect(3).centre(), 6, body());
    ui.frames(2, body());
    EXPECT_TRUE(items.worn_slot(3).empty());
    EXPECT_EQ(bag.message(), "you are not strong enough yet");
}

TEST_F(bag_window, clicking_a_worn_item_takes_it_off_unless_the_bag_is_full) {
    items = qm_test::warrior_with({{0, stack("iron_sword", 1)}});
    // Wearing the sword empties its cell, so the one used cell counted after the click is the
    // sword coming back.
    items.equip("iron_sword", 0);
    ui.frame(body());
    ui.click(bag.worn_rect(1).centre(), body());
    EXPECT_TRUE(items.worn_slot(1).empty());
    EXPECT_EQ(items.used_bag_slots(), 1);

    // Cell 0 holds the sword and the others full stacks of 20 ore. Wearing the sword frees cell 0,
    // and the one extra ore, which fits on no full stack, takes it. All 24 cells are then used and
    // the sword has nowhere to go.
    std::vector<std::pair<int, item_stack>> full;
    for (int i = 0; i < inventory::bag_size; ++i) full.push_back({i, stack("ore", 20)});
    full[0].second = stack("iron_sword", 1);
    items = qm_test::warrior_with(full);
    items.equip("iron_sword", 0);
    items.add("ore", 1);
    // Stops the test here if the bag is not full, since the refusal below would then prove
    // nothing.
    ASSERT_EQ(items.used_bag_slots(), 24);
    changes = 0;
    ui.click(bag.worn_rect(1).centre(), body());
    EXPECT_EQ(items.worn_slot(1).id, "iron_sword");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bag.message(), "no room to take that off");
    EXPECT_FLOAT_EQ(bag.message_time_left(), 3.5f);
}

TEST_F(bag_window, a_click_wears_or_says_why_not) {
    struct click_case {
        item_stack clicked;
        bool changed;
        const char* message;
    };
    // The staff is refused for the hero's class and the plate for lack of strength, so gear gets a
    // reason of its own, while ore and mystery share the plain answer.
    const click_case cases[] = {
        {stack("iron_sword", 1), true, ""},
        {stack("potion", 3), false, "drag it to your bar to drink it"},
        {stack("ore", 3), false, "that is not worn"},
        {stack("oak_staff", 1), false, "your kind does not use those"},
        {stack("heavy_plate", 1), false, "you are not strong enough yet"},
        {stack("mystery", 1), false, "that is not worn"},
    };
    for (const click_case& c : cases) {
        items = qm_test::warrior_with({{0, c.clicked}});
        // A new panel for each case keeps an earlier refusal from standing in for this one, and
        // lets the sword's case expect an empty message.
        bag_panel fresh;
        EXPECT_EQ(fresh.click_stack(items, c.clicked, false), c.changed) << c.clicked.id;
        EXPECT_EQ(fresh.message(), c.message) << c.clicked.id;
    }
}

TEST_F(bag_window, shift_click_combines_only_where_combining_is_allowed) {
    items = qm_test::warrior_with({{0, stack("ore", 3)}});
    const inventory before = items;
    // Three ore would be enough, but combining in the bag is off until it is switched on, so the
    // click only names the place that does it and the count stays.
    EXPECT_FALSE(bag.click_stack(items, stack("ore", 3), true));
    EXPECT_EQ(bag.message(), "the Altar of Homezon, in Redodaz, does that");
    EXPECT_EQ(items.bag_slot(0).count, before.bag_slot(0).count);

    bag.set_combine_in_bag(true);
    // Replaces chance with a fixed roll: 0.0 succeeds here, and 0.99 fails further down.
    bag.set_combine_roll([] { return 0.0f; });
    EXPECT_TRUE(bag.click_stack(items, stack("ore", 3), true));
    EXPECT_EQ(bag.message(), "Ore became a Ore +1");
    EXPECT_EQ(items.count("ore", 1), 1);

    items = qm_test::warrior_with({{0, stack("ore", 3, 1)}});
    bag.set_combine_roll([] { return 0.99f; });
    EXPECT_TRUE(bag.click_stack(items, stack("ore", 3, 1), true));
    EXPECT_EQ(bag.message(), "it did not take -- one Ore +1 was lost, the other two are back in your bag");
    // A failed try costs one of the three, so 3 at level 1 leave 2.
    EXPECT_EQ(items.count("ore", 1), 2);

    EXPECT_FALSE(bag.click_stack(items, stack("ore", 2, 1), true));
    EXPECT_EQ(bag.message(), "you need three the same to combine");
    // Three are enough in number, but level 3 is as high as this goes, so the refusal is about the
    // level and not the count.
    items = qm_test::warrior_with({{0, stack("ore", 3, 3)}});
    EXPECT_FALSE(bag.click_stack(items, stack("ore", 3, 3), true));
    EXPECT_EQ(bag.message(), "that cannot be bettered");
}

TEST_F(bag_window, a_hovered_cell_shows_its_tooltip_and_a_message_fades) {
    items = qm_test::warrior_with({{0, stack("ore", 3)}, {1, stack("potion", 1)}});
    ui.frame(body());
    ui.mouse_move(bag.cell_rect(1).centre());
    ui.frames(2, body());
    EXPECT_EQ(bag.hovered_slot(), 1);
    // ImGui's internal name for its first tooltip window. ImGui keeps a window after it stops
    // being drawn, so finding it is not enough and Active must be checked too.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);

    bag.show_message("hello");
    // One second a frame: a message with 3.5 seconds, as after the refused take-off, has 0.5 left
    // after three frames and has run out after five.
    ui.io().DeltaTime = 1.0f;
    ui.frames(3, body());
    EXPECT_GT(bag.message_time_left(), 0.0f);
    ui.frames(2, body());
    EXPECT_LE(bag.message_time_left(), 0.0f);
}

TEST_F(bag_window, a_closed_bag_draws_nothing_and_changes_nothing) {
    // Closed before any frame is drawn. ImGui remembers windows once they exist, so a single open
    // frame would make the lookup below find one.
    bag.set_open(false);
    items = qm_test::warrior_with({{0, stack("iron_sword", 1)}});
    ui.frame(body());
    // ImGui builds a window's identity from the ### onwards, so this finds the bag whatever title
    // stands before it.
    EXPECT_EQ(ImGui::FindWindowByName("###Bag"), nullptr);
    bag.toggle();
    EXPECT_TRUE(bag.is_open());
    EXPECT_TRUE(bag.take_item_to_use().empty());
}

}  // namespace
