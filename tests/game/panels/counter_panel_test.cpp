// The trade counter's decisions: how many may be bought, when the quantity step is skipped, ticks
// that follow bag cells, the ticked sum, the requests it hands over once, and why a ware will not
// do for the hero.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "game/content/shops.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/world/inventory.hpp"
#include "tests/game/panels/trade_fixtures.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;
using qm_test::stack;

// Runs a fresh counter_panel, opened at the merchant, through one decision per test and reads back
// the state it leaves. One ware goes through ask_quantity, set_dialog_count and confirm_dialog
// before request() hands it over; several go through set_ticked, then prune_ticks or sell_ticked
// against a bag. The price cap and the reasons a hero can't use a ware are free functions, tested
// from tables without the panel. The last test draws the panel, because its popup follows the
// dialog only while frames are drawn.
class counter : public ::testing::Test {
protected:
    // Stays above the merchant: members are initialised in declaration order, so the catalogue
    // exists before find_shop runs.
    qm_test::panel_catalogue catalogue;
    const shop* merchant = find_shop("merchant");
    counter_panel panel;

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use the
        // merchant without checking it again.
        ASSERT_NE(merchant, nullptr);
        panel.open(merchant);
    }
    // The price of one piece, taken from the shop itself, so the tests check how the panel sums
    // and not the price rule. The item is dereferenced unchecked: the id must be in the catalogue.
    std::int64_t pays(const std::string& id, int level = 0) {
        return merchant->buy_price(*find_item(id), static_cast<std::uint8_t>(level));
    }
};

TEST_F(counter, most_to_buy_is_what_the_coins_pay_for_within_the_cap) {
    struct most_case {
        const char* item;
        std::int64_t coins, price;
        std::int32_t most;
    };
    // The result is coins divided by price, rounded down and held to 1..5000. 100 coins at 7 buy
    // 14 with 2 left over; 5000 * 7 + 6 is one coin short of 5001 pieces, so division alone
    // already gives 5000, while the largest coin count needs the cap.
    const most_case cases[] = {
        {"potion", 100, 0, 1},            // free: one at a time
        {"potion", 3, 5, 1},              // cannot afford one: still 1, the button is disabled
        {"potion", 100, 7, 14},
        {"potion", 5000 * 7 + 6, 7, 5000},
        {"potion", std::numeric_limits<std::int64_t>::max(), 1, 5000},
        {"iron_sword", 1000, 7, 1},       // does not stack
    };
    for (const most_case& c : cases) {
        EXPECT_EQ(most_to_buy(*find_item(c.item), c.coins, c.price), c.most) << c.item << " " << c.coins;
    }
}

TEST_F(counter, a_single_piece_goes_straight_to_the_confirmation) {
    panel.ask_quantity(true, "potion", 0, 14);
    EXPECT_EQ(panel.dialog().mode, quantity_mode::choose);
    panel.ask_quantity(true, "potion", 0, 1);
    EXPECT_EQ(panel.dialog().mode, quantity_mode::confirm);
    // Up to 9 are offered, but a ware that does not stack still skips the choice.
    panel.ask_quantity(true, "iron_sword", 0, 9);
    EXPECT_EQ(panel.dialog().mode, quantity_mode::confirm);
    // A most of 0 is raised to 1, so the dialog never offers an empty sale.
    panel.ask_quantity(false, "ore", 2, 0, 5);
    EXPECT_EQ(panel.dialog().mode, quantity_mode::confirm);
    EXPECT_EQ(panel.dialog().most, 1);

    // The count is held to 1..most: 99 becomes 14 and -3 becomes 1.
    panel.ask_quantity(true, "potion", 0, 14);
    panel.set_dialog_count(99);
    EXPECT_EQ(panel.dialog().count, 14);
    panel.set_dialog_count(-3);
    EXPECT_EQ(panel.dialog().count, 1);
}

TEST_F(counter, a_confirmed_trade_is_one_request_taken_once) {
    panel.ask_quantity(true, "potion", 0, 14);
    panel.set_dialog_count(4);
    panel.confirm_dialog();
    EXPECT_EQ(panel.dialog().mode, quantity_mode::closed);
    // Reading the request also clears it, so it is kept in a variable; the second read below finds
    // none.
    trade_request r = panel.request();
    EXPECT_EQ(r.kind, trade_kind::buy);
    EXPECT_EQ(r.shop_id, "merchant");
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].item_id, "potion");
    EXPECT_EQ(r.lines[0].count, 4);
    EXPECT_EQ(panel.request().kind, trade_kind::none);

    // For a sale the numbers are the level, the most and the bag cell, so the line must carry
    // level 1 and cell 3.
    panel.ask_quantity(false, "ore", 1, 6, 3);
    panel.set_dialog_count(2);
    panel.confirm_dialog();
    r = panel.request();
    EXPECT_EQ(r.kind, trade_kind::sell);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].level, 1);
    EXPECT_EQ(r.lines[0].bag_index, 3);

    // Cancelling leaves no request behind, although a quantity had been asked.
    panel.ask_quantity(false, "ore", 0, 6, 3);
    panel.cancel_dialog();
    EXPECT_EQ(panel.request().kind, trade_kind::none);
}

TEST_F(counter, ticks_follow_bag_cells_and_are_pruned_with_the_sum) {
    inventory items = qm_test::warrior_with(
        {{1, stack("ore", 5)}, {4, stack("ore", 2, 1)}, {6, stack("soul_gem", 3)}, {9, stack("mystery", 1)}});
    // set_ticked takes any cell number, even 30; only prune_ticks compares the ticks with the bag.
    for (const std::uint64_t i : {1, 4, 6, 9, 12, 30}) panel.set_ticked(i, true);
    const std::int64_t sum = panel.prune_ticks(items);
    EXPECT_EQ(panel.ticked(), (std::set<std::uint64_t>{1, 4}));  // bound, unknown, empty, outside: dropped
    // Each stack is priced at its own level: five pieces at level 0 and two at level 1.
    EXPECT_EQ(sum, pays("ore") * 5 + pays("ore", 1) * 2);

    // The stack at a ticked cell is worn or sold: the tick goes; one moved into it inherits it.
    items.move_bag_slot(1, 2);
    // The ore now lies in cell 2, which was never ticked, so only the two pieces in cell 4 still
    // count.
    EXPECT_EQ(panel.prune_ticks(items), pays("ore", 1) * 2);
    EXPECT_EQ(panel.ticked(), (std::set<std::uint64_t>{4}));
    items.move_bag_slot(2, 4);
    panel.prune_ticks(items);
    EXPECT_EQ(panel.ticked(), (std::set<std::uint64_t>{4}));
    // The tick belongs to the cell and not to the stack: cell 4 now holds the five level 0 pieces,
    // and the sum follows.
    EXPECT_EQ(panel.prune_ticks(items), pays("ore") * 5);
}

TEST_F(counter, the_ticked_sum_saturates_instead_of_overflowing) {
    inventory items = qm_test::warrior_with({{0, stack("crown", 2)}, {1, stack("crown", 3)}});
    panel.set_ticked(0, true);
    panel.set_ticked(1, true);
    // Signed overflow is undefined in C++, so the limit has to be applied before a product or sum
    // passes it.
    EXPECT_EQ(panel.prune_ticks(items), std::numeric_limits<std::int64_t>::max());
}

TEST_F(counter, selling_ticked_stacks_sends_one_line_each_in_cell_order) {
    inventory items = qm_test::warrior_with({{7, stack("ore", 5)}, {2, stack("ore", 5)}, {3, stack("potion", 1)}});
    // Ticked in the order 7, 2 but sent as 2, 7, since the ticks are kept in a sorted set. The
    // potion in cell 3 is not ticked and must not appear.
    panel.set_ticked(7, true);
    panel.set_ticked(2, true);
    panel.sell_ticked(items);
    EXPECT_TRUE(panel.ticked().empty());
    const trade_request r = panel.request();
    EXPECT_EQ(r.kind, trade_kind::sell);
    // Fatal, because the lines are indexed right after.
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].bag_index, 2);
    EXPECT_EQ(r.lines[1].bag_index, 7);
    EXPECT_EQ(r.lines[0].item_id, "ore");
    EXPECT_EQ(r.lines[0].count, 5);
}

TEST_F(counter, closing_empties_ticks_and_dialog_and_toggle_follows_the_shop) {
    panel.set_ticked(3, true);
    panel.ask_quantity(true, "potion", 0, 14);
    panel.toggle(merchant);
    EXPECT_FALSE(panel.is_open());
    EXPECT_EQ(panel.shop(), nullptr);
    EXPECT_TRUE(panel.ticked().empty());
    EXPECT_EQ(panel.dialog().mode, quantity_mode::closed);

    const shop* outfitter = find_shop("outfitter");
    // Toggling reopens the closed panel; toggling with another shop while it is open switches
    // shops instead of closing.
    panel.toggle(merchant);
    panel.toggle(outfitter);
    EXPECT_TRUE(panel.is_open());
    EXPECT_EQ(panel.shop(), outfitter);
    // Opening with no shop counts as closing.
    panel.open(nullptr);
    EXPECT_FALSE(panel.is_open());
}

TEST_F(counter, why_not_usable_spells_out_what_the_hero_lacks) {
    // Heavy plate asks for 20 strength and 8 dexterity.
    struct why_case {
        const char* item;
        attributes base;  // health, strength, dexterity, intelligence
        const char* why;
    };
    // An empty text means usable. Only unmet needs are named, with the full requirement and not
    // the shortfall: 20 strength and 7 dexterity give just "needs 8 dexterity".
    const why_case cases[] = {
        {"potion", qm_test::attrs(5, 10, 5, 5), ""},
        {"iron_sword", qm_test::attrs(5, 10, 5, 5), ""},
        {"heavy_plate", qm_test::attrs(5, 10, 5, 5), "needs 20 strength, 8 dexterity"},
        {"heavy_plate", qm_test::attrs(5, 20, 8, 5), ""},  // met exactly
        {"heavy_plate", qm_test::attrs(5, 20, 7, 5), "needs 8 dexterity"},
        {"oak_staff", qm_test::attrs(5, 10, 5, 5), "not for a warrior"},
    };
    for (const why_case& c : cases) {
        inventory warrior;
        warrior.set_owner("warrior", c.base);
        EXPECT_EQ(why_not_usable(*find_item(c.item), warrior), c.why)
            << c.item << " with strength " << c.base.get(attribute_strength) << ", dexterity "
            << c.base.get(attribute_dexterity);
    }
}

TEST_F(counter, the_window_draws_both_columns_and_its_dialog) {
    qm_test::imgui_harness ui(ImVec2(1280, 800));
    const inventory items = qm_test::warrior_with({{0, stack("ore", 5)}, {1, stack("soul_gem", 2)}}, 50);
    panel.ask_quantity(true, "potion", 0, 10);
    ui.frames(3, [&] { panel.draw(items, nullptr); });
    // AnyPopupId makes ImGui ignore the name. An ID made from it here would be seeded by another
    // window than the panel's and would not match.
    EXPECT_TRUE(ImGui::IsPopupOpen("##trade", ImGuiPopupFlags_AnyPopupId));
    panel.ask_quantity(true, "mystery", 0, 10);
    // Drawing finds no such item in the catalogue and closes the dialog; the popup itself is gone
    // after one more frame.
    ui.frame([&] { panel.draw(items, nullptr); });
    EXPECT_EQ(panel.dialog().mode, quantity_mode::closed);
    ui.frame([&] { panel.draw(items, nullptr); });
    EXPECT_FALSE(ImGui::IsPopupOpen("##trade", ImGuiPopupFlags_AnyPopupId));

    // Closed from outside (the hero walked away) while asking: no unseen modal stays behind.
    panel.ask_quantity(false, "ore", 0, 5, 0);
    ui.frames(2, [&] { panel.draw(items, nullptr); });
    ASSERT_TRUE(ImGui::IsPopupOpen("##trade", ImGuiPopupFlags_AnyPopupId));
    panel.close();
    // close() changes only the panel's state, so draw must still run once while closed to take the
    // popup down.
    ui.frame([&] { panel.draw(items, nullptr); });
    EXPECT_FALSE(ImGui::IsPopupOpen("##trade", ImGuiPopupFlags_AnyPopupId));
}

}  // namespace
