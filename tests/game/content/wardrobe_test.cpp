/*
 * Checks how grip_for_item picks a grip: the slot chooses the hand, the item's kind chooses an
 * entry in that hand's map, and the hand's plain grip is the fallback for an unmapped kind or
 * unknown item.
 */
#include "game/content/wardrobe.hpp"

#include <gtest/gtest.h>

#include "tests/support/item_fixtures.hpp"

namespace {

using namespace quillmere;

TEST(wardrobe, grip_for_an_item_by_hand_and_kind) {
    ASSERT_TRUE(qm_test::use_items(qm_test::gear_items_json()));
    outfit dressed;
    dressed.weapon_grip.bone = "weapon";
    dressed.offhand_grip.bone = "offhand";
    dressed.weapon_grips["sword"].bone = "weapon sword";
    dressed.offhand_grips["shield"].bone = "offhand shield";
    struct case_ {
        equipment_slot slot;
        const char* item;
        const char* bone;
    };
    // The armor and none rows expect the weapon hand, just as the weapon slot does.
    const case_ cases[] = {
        {equipment_slot::offhand, "oak_shield", "offhand shield"},
        {equipment_slot::offhand, "prayer_book", "offhand"},
        {equipment_slot::offhand, "iron_sword", "offhand"},
        {equipment_slot::offhand, "no_such_item", "offhand"},
        {equipment_slot::weapon, "iron_sword", "weapon sword"},
        {equipment_slot::weapon, "oak_shield", "weapon"},
        {equipment_slot::armor, "broadsword", "weapon sword"},
        {equipment_slot::none, "", "weapon"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grip_for_item(dressed, c.slot, c.item).bone, c.bone) << c.item;
    }
    // Swaps in an empty item list, so the gear fixtures do not stay loaded for later tests.
    qm_test::use_items("[]");
}

}  // namespace
