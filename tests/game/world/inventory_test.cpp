/*
 * Checks an inventory of 24 bag slots, six worn slots and a purse of coins through its public
 * calls. Tests load stacks with set_bag and set_worn_slot, perform one operation, and compare the
 * return value and a short text picture of the bag or worn slots. That picture includes positions,
 * so many expectations fix which slot an item ends up in and not just how many there are. Item
 * rules such as stack limits, binding and allowed classes come from definitions looked up by id.
 * Operations that cannot finish are expected to leave everything as it was.
 */
#include "game/world/inventory.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/gear_items_test.hpp"
#include "tests/support/item_fixtures.hpp"

using quillmere::attributes;
using quillmere::inventory;
using quillmere::item_stack;

namespace {

using qm_test::attrs;
using qm_test::stack;

// "id x count +level b" per bag slot, "-" for an empty one; trailing empties dropped.
std::string describe(const std::vector<item_stack>& stacks) {
    // Empty slots between items stay visible as "-", so the text also records positions: a stack
    // moved to slot 5 of an otherwise empty bag reads as five dashes and then the stack.
    std::vector<std::string> parts;
    for (const auto& s : stacks) {
        if (s.empty()) {
            parts.push_back("-");
        } else {
            std::string p = s.id + "x" + std::to_string(s.count);
            // Level and binding appear only when set, level first, so a bound +1 sword reads
            // iron_swordx1+1b.
            if (s.level) p += "+" + std::to_string(s.level);
            if (s.bound) p += "b";
            parts.push_back(p);
        }
    }
    while (!parts.empty() && parts.back() == "-") parts.pop_back();
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

std::string bag(const inventory& inv) { return describe(inv.bag()); }

// Worn slots are numbered from 1, so the first entry of the text is slot 1 and "- - - gold_ringx1"
// means a ring in slot 4.
std::string worn(const inventory& inv) {
    std::vector<item_stack> slots;
    for (int i = 1; i <= 6; ++i) slots.push_back(inv.worn_slot(i));
    return describe(slots);
}

// The given stacks first, then one unrelated item in every further slot.
std::vector<item_stack> full_bag_with(std::vector<item_stack> first) {
    while (first.size() < inventory::bag_size) first.push_back(stack("long_bow", 1));
    // An empty stack passed in first is kept where it is, which lets a caller leave one chosen
    // slot free in an otherwise full bag.
    return first;
}

class inventory_test : public qm_test::gear_items_test {};

}  // namespace

// Besides the starting values, this fixes the valid indices: 0 to 23 for the bag and 1 to 6 for
// worn slots.
TEST_F(inventory_test, starts_empty) {
    inventory inv;
    EXPECT_EQ(inv.bag().size(), 24u);
    EXPECT_EQ(inv.used_bag_slots(), 0);
    EXPECT_EQ(inv.coins(), 0);
    EXPECT_EQ(inv.owner_class(), "");
    EXPECT_EQ(inv.base_attributes(), attributes{});
    // An index just past either end yields an empty stack, so callers may ask for a slot without
    // checking the range first.
    EXPECT_TRUE(inv.bag_slot(24).empty());
    EXPECT_TRUE(inv.bag_slot(-1).empty());
    EXPECT_TRUE(inv.worn_slot(0).empty());
    EXPECT_TRUE(inv.worn_slot(7).empty());
    // Slot 4 is the left ring and slot 5 the right one; with both free the left is offered.
    EXPECT_EQ(inv.free_ring_slot(), 4);
}

// add returns how many items were stored. It first fills stacks that match, then opens empty
// slots, splitting the count by the item's stack limit.
TEST_F(inventory_test, add) {
    struct row {
        const char* what;
        std::vector<item_stack> before;
        std::string id;
        int count;
        int level;
        int bound;
        int added;
        std::string after;
    };
    // Stacks merge only when id, level and binding all agree. Adding 15 potions to stacks of 20
    // and 10 skips the full one, puts 10 on the second and the last 5 in a new slot. Potions stack
    // to 20, charms to 2, swords and unknown ids to 1.
    const std::vector<row> rows = {
        {"fills stacks of 20", {}, "potion", 30, 0, 0, 30, "potionx20 potionx10"},
        {"tops up before using empty slots", {stack("potion", 20), stack("potion", 10)}, "potion", 15, 0, 0, 15,
         "potionx20 potionx20 potionx5"},
        {"unknown id stacks one to a slot", {}, "mystery", 3, 0, 0, 3, "mysteryx1 mysteryx1 mysteryx1"},
        {"stacks of two", {stack("twin_charm", 1)}, "twin_charm", 4, 0, 0, 4, "twin_charmx2 twin_charmx2 twin_charmx1"},
        {"single items one per slot", {}, "iron_sword", 2, 1, 0, 2, "iron_swordx1+1 iron_swordx1+1"},
        {"level keeps stacks apart", {stack("potion", 5, 1)}, "potion", 5, 0, 0, 5, "potionx5+1 potionx5"},
        {"bound by definition stores bound 1", {}, "soul_gem", 4, 0, 0, 4, "soul_gemx4b"},
        {"bound stack does not merge with unbound", {stack("soul_gem", 2, 0, 0)}, "soul_gem", 3, 0, 0, 3,
         "soul_gemx2 soul_gemx3b"},
        {"explicit bound merges with bound", {stack("potion", 2, 0, 1)}, "potion", 3, 0, 1, 3, "potionx5b"},
        {"over-full stack takes nothing", {stack("potion", 25)}, "potion", 1, 0, 0, 1, "potionx25 potionx1"},
        {"empty id", {}, "", 5, 0, 0, 0, ""},
        {"zero count", {}, "potion", 0, 0, 0, 0, ""},
        {"negative count", {}, "potion", -4, 0, 0, 0, ""},
    };
    for (const auto& r : rows) {
        inventory inv;
        // set_bag stores stacks as given, even 25 potions where the limit is 20. The room in such
        // a stack is 20 - 25 = -5 and has to be treated as none, or add would shrink it.
        inv.set_bag(r.before);
        EXPECT_EQ(inv.add(r.id, r.count, static_cast<std::uint8_t>(r.level), static_cast<std::uint8_t>(r.bound)),
                  r.added)
            << r.what;
        EXPECT_EQ(bag(inv), r.after) << r.what;
    }
}

TEST_F(inventory_test, add_to_a_full_bag) {
    inventory inv;
    inv.set_bag(full_bag_with({stack("potion", 18)}));
    const std::string before = bag(inv);
    // Every slot is taken and a sword shares a slot with nothing, so the result is 0 and the bag
    // must read exactly as before.
    EXPECT_EQ(inv.add("iron_sword", 1), 0);
    EXPECT_EQ(bag(inv), before);
    // What fits is kept, the rest is not added.
    EXPECT_EQ(inv.add("potion", 5), 2);
    // The stack of 18 takes 2 of the 5 potions. The caller learns from the returned 2 that 3 are
    // still in its hands.
    EXPECT_EQ(inv.bag_slot(0).count, 20);
    EXPECT_FALSE(inv.has_room_for("potion", 1));
    EXPECT_TRUE(inv.has_room_for("", 1));
    EXPECT_TRUE(inv.has_room_for("potion", 0));
}

// has_room_for has to agree with add: it counts the gaps in matching stacks plus a whole stack for
// each empty slot. Each pair of checks sits on the last count that fits and the first that does
// not.
TEST_F(inventory_test, has_room_for) {
    inventory inv;
    inv.set_bag(full_bag_with({stack("potion", 15), {}, stack("soul_gem", 19, 0, 1)}));
    EXPECT_TRUE(inv.has_room_for("potion", 25));   // 5 in the stack, 20 in the empty slot
    EXPECT_FALSE(inv.has_room_for("potion", 26));
    EXPECT_TRUE(inv.has_room_for("soul_gem", 21));  // bound by definition: the bound stack counts
    // The bound stack of 19 has room for 1 and the empty slot for 20, so 21 is the limit.
    EXPECT_FALSE(inv.has_room_for("soul_gem", 22));
    EXPECT_TRUE(inv.has_room_for("iron_sword", 1));
    // Only one slot is empty, and a second sword would need another.
    EXPECT_FALSE(inv.has_room_for("iron_sword", 2));
    inv.set_bag(full_bag_with({stack("twin_charm", 1), {}}));
    EXPECT_TRUE(inv.has_room_for("twin_charm", 3));  // 1 more in the stack, 2 in the empty slot
    EXPECT_FALSE(inv.has_room_for("twin_charm", 4));
}

// Removal takes bound items before free ones and then works from the smallest stack up, which
// clears slots soonest. Items of another level are left alone.
TEST_F(inventory_test, remove_bound_first_then_small_stacks) {
    const std::vector<item_stack> start = {stack("potion", 3), stack("potion", 2, 0, 1), stack("potion", 4),
                                           stack("potion", 9, 1)};
    {
        inventory inv;
        inv.set_bag(start);
        // Starts at a value no removal could report, so the check below proves that the call wrote
        // to it.
        int bound_taken = -1;
        // The 2 bound potions go first, then the stack of 3, which makes 5. The stack of 4 and the
        // 9 at +1 are untouched.
        EXPECT_EQ(inv.remove_matching("potion", 5, 0, false, &bound_taken), 5);
        EXPECT_EQ(bound_taken, 2);
        EXPECT_EQ(bag(inv), "- - potionx4 potionx9+1");
    }
    {
        inventory inv;
        inv.set_bag(start);
        // With bound items excluded, the stack of 3 goes and 2 more come out of the 4, leaving 2.
        // The bound pair stays.
        EXPECT_EQ(inv.remove_unbound("potion", 5), 5);
        EXPECT_EQ(bag(inv), "- potionx2b potionx2 potionx9+1");
    }
    {
        inventory inv;
        inv.set_bag(start);
        // Level 0 holds 3 + 2 + 4 = 9, so asking for 50 empties those slots and returns 9.
        EXPECT_EQ(inv.remove("potion", 50), 9);  // only what is there, at that level
        EXPECT_EQ(bag(inv), "- - - potionx9+1");
        EXPECT_EQ(inv.remove("potion", 0), 0);
        EXPECT_EQ(inv.remove("", 3), 0);
    }
    {
        inventory inv;
        inv.set_bag({stack("soul_gem", 5)});  // bound by definition though the stack says 0
        // The item's definition overrides the stack's own mark here. Both the unbound removal and
        // the tradeable count must see nothing, while the plain count still finds all 5.
        EXPECT_EQ(inv.remove_unbound("soul_gem", 1), 0);
        EXPECT_EQ(inv.count_tradeable("soul_gem", 0), 0);
        EXPECT_EQ(inv.count("soul_gem", 0), 5);
    }
}

TEST_F(inventory_test, counts) {
    inventory inv;
    inv.set_bag({stack("potion", 3), stack("potion", 2, 0, 1), stack("potion", 4, 2), stack("ore", 1)});
    // Level 0 has 3 free and 2 bound, together 5. Only the free 3 can be traded, and the 4 at
    // level 2 join in when the level is ignored: 3 + 2 + 4 = 9.
    EXPECT_EQ(inv.count("potion", 0), 5);
    EXPECT_EQ(inv.count_tradeable("potion", 0), 3);
    EXPECT_EQ(inv.count_any_level("potion"), 9);
    EXPECT_EQ(inv.used_bag_slots(), 4);
    // Counts from a server can be anything; sums saturate instead of overflowing.
    inv.set_bag({stack("potion", std::numeric_limits<std::int32_t>::max()), stack("potion", 5)});
    EXPECT_EQ(inv.count("potion", 0), std::numeric_limits<std::int32_t>::max());
    // Binding can come from the definition or from the stack, and either one is enough. An id
    // without a definition is bound only if its stack says so.
    EXPECT_TRUE(quillmere::stack_is_bound(stack("soul_gem", 1)));
    EXPECT_TRUE(quillmere::stack_is_bound(stack("potion", 1, 0, 1)));
    EXPECT_FALSE(quillmere::stack_is_bound(stack("mystery", 1)));
}

// Dropping one slot on another merges equal stacks up to the limit and otherwise swaps the two.
// The from and to indices start at 0.
TEST_F(inventory_test, move_bag_slot) {
    struct row {
        const char* what;
        std::vector<item_stack> before;
        int from;
        int to;
        std::string after;
    };
    // For 15 onto 10, the target has room for 10, so 5 stay behind. A matching stack that is
    // already full is left alone, not swapped. Stacks that differ in level count as different
    // items, and single items of one kind swap because they cannot merge.
    const std::vector<row> rows = {
        {"onto a matching full stack: nothing", {stack("potion", 5), stack("potion", 20)}, 0, 1,
         "potionx5 potionx20"},
        {"15 onto 10 leaves 5", {stack("potion", 15), stack("potion", 10)}, 0, 1, "potionx5 potionx20"},
        {"merge empties the source", {stack("potion", 4), stack("potion", 10)}, 0, 1, "- potionx14"},
        {"different items swap", {stack("potion", 4), stack("ore", 7)}, 0, 1, "orex7 potionx4"},
        {"different level swaps", {stack("potion", 4), stack("potion", 7, 1)}, 0, 1, "potionx7+1 potionx4"},
        {"single items swap", {stack("iron_sword", 1), stack("iron_sword", 1)}, 0, 1, "iron_swordx1 iron_swordx1"},
        {"onto an empty slot moves", {stack("potion", 4)}, 0, 5, "- - - - - potionx4"},
        {"same slot", {stack("potion", 4)}, 0, 0, "potionx4"},
        {"out of range", {stack("potion", 4)}, 0, 24, "potionx4"},
        {"negative", {stack("potion", 4)}, -1, 0, "potionx4"},
    };
    for (const auto& r : rows) {
        inventory inv;
        inv.set_bag(r.before);
        // Index 24 is one past the last slot and -1 is before the first; both must be ignored.
        // Moving a slot onto itself must also change nothing, since a merge with itself would
        // alter the count.
        inv.move_bag_slot(r.from, r.to);
        EXPECT_EQ(bag(inv), r.after) << r.what;
    }
}

// can_wear answers with a code: 0 for allowed, 1 for not carried at that level, 2 for not
// wearable, 3 for the wrong class and 4 for too little strength.
TEST_F(inventory_test, can_wear) {
    struct row {
        const char* what;
        std::string owner;
        attributes base;
        std::vector<item_stack> bag;
        std::string id;
        int level;
        int code;
    };
    // A potion and an unknown id both give 2 although they are carried. Holding the sword only at
    // +1 gives 1 for level 0, because levels are not interchangeable. The strength limit is
    // inclusive: 20 is enough for the plate and 19 is not.
    const std::vector<row> rows = {
        {"fits", "warrior", {}, {stack("iron_sword", 1)}, "iron_sword", 0, 0},
        {"unknown id", "warrior", {}, {stack("mystery", 1)}, "mystery", 0, 2},
        {"consumable", "warrior", {}, {stack("potion", 1)}, "potion", 0, 2},
        {"only held at +1", "warrior", {}, {stack("iron_sword", 1, 1)}, "iron_sword", 0, 1},
        {"not carried", "warrior", {}, {}, "iron_sword", 0, 1},
        {"class may not use the kind", "magician", {}, {stack("iron_sword", 1)}, "iron_sword", 0, 3},
        {"class list refuses", "warrior", {}, {stack("rogue_cloak", 1)}, "rogue_cloak", 0, 3},
        {"class list admits", "rogue", {}, {stack("rogue_cloak", 1)}, "rogue_cloak", 0, 0},
        {"too weak", "warrior", attrs(0, 19, 0, 0), {stack("heavy_plate", 1)}, "heavy_plate", 0, 4},
        {"just strong enough", "warrior", attrs(0, 20, 0, 0), {stack("heavy_plate", 1)}, "heavy_plate", 0, 0},
    };
    for (const auto& r : rows) {
        inventory inv;
        inv.set_owner(r.owner, r.base);
        inv.set_bag(r.bag);
        EXPECT_EQ(inv.can_wear(r.id, static_cast<std::uint8_t>(r.level)), r.code) << r.what;
    }
    // Worn grants do not make up for missing base attributes.
    inventory inv;
    inv.set_owner("warrior", attrs(0, 10, 0, 0));
    inv.set_worn_slot(1, stack("iron_sword", 1));
    inv.set_bag({stack("heavy_plate", 1)});
    EXPECT_GE(inv.total_attributes().strength, 15);
    EXPECT_EQ(inv.equip("heavy_plate", 0), 4);
    // A refused equip must leave the piece in the bag.
    EXPECT_EQ(bag(inv), "heavy_platex1");
}

// equip finds the right slot by itself, moves one item from the bag and returns whatever it
// displaces to the bag. Each row checks the code together with both sides, so an item lost or
// doubled on the way shows up.
TEST_F(inventory_test, equip) {
    struct row {
        const char* what;
        std::string owner;
        std::vector<std::pair<int, item_stack>> worn_before;
        std::vector<item_stack> bag_before;
        std::string id;
        int code;
        std::string worn_after;  // slots 1..6
        std::string bag_after;
    };
    // A second one-handed weapon goes to the offhand only if the class may dual-wield and slot 2
    // is free; otherwise it replaces slot 1. Rings take the left slot, then the right, then
    // replace the left. Two-handed weapons and offhand items push each other out.
    const std::vector<row> rows = {
        {"into the weapon slot", "warrior", {}, {stack("iron_sword", 1)}, "iron_sword", 0, "iron_swordx1", ""},
        {"replaces the weapon, old one to the bag", "rogue", {{1, stack("long_bow", 1)}},
         {stack("fire_dagger", 1)}, "fire_dagger", 0, "fire_daggerx1", "long_bowx1"},
        {"bound copy first, worn bound", "warrior", {}, {stack("iron_sword", 1), stack("iron_sword", 1, 0, 1)},
         "iron_sword", 0, "iron_swordx1b", "iron_swordx1"},
        {"ring to the left first", "magician", {}, {stack("gold_ring", 1)}, "gold_ring", 0, "- - - gold_ringx1", ""},
        {"ring to the right when the left is worn", "magician", {{4, stack("silver_ring", 1)}},
         {stack("gold_ring", 1)}, "gold_ring", 0, "- - - silver_ringx1 gold_ringx1", ""},
        {"ring replaces the left when both are worn", "magician",
         {{4, stack("silver_ring", 1)}, {5, stack("silver_ring", 1, 1)}}, {stack("gold_ring", 1)}, "gold_ring", 0,
         "- - - gold_ringx1 silver_ringx1+1", "silver_ringx1"},
        {"ring to the left when only the right is worn", "magician", {{5, stack("silver_ring", 1)}},
         {stack("gold_ring", 1)}, "gold_ring", 0, "- - - gold_ringx1 silver_ringx1", ""},
        {"rogue dual-wields a second dagger", "rogue", {{1, stack("fire_dagger", 1)}}, {stack("ice_dagger", 1)},
         "ice_dagger", 0, "fire_daggerx1 ice_daggerx1", ""},
        {"rogue with a full offhand replaces the weapon", "rogue",
         {{1, stack("fire_dagger", 1)}, {2, stack("fire_dagger", 1)}}, {stack("ice_dagger", 1)}, "ice_dagger", 0,
         "ice_daggerx1 fire_daggerx1", "fire_daggerx1"},
        {"warrior with a shield replaces the sword", "warrior",
         {{1, stack("iron_sword", 1)}, {2, stack("oak_shield", 1)}}, {stack("broadsword", 1)}, "broadsword", 0,
         "broadswordx1 oak_shieldx1", "iron_swordx1"},
        {"warrior dual-wields swords", "warrior", {{1, stack("iron_sword", 1)}}, {stack("broadsword", 1)},
         "broadsword", 0, "iron_swordx1 broadswordx1", ""},
        {"warrior may not hold a dagger at all", "warrior", {{1, stack("iron_sword", 1)}}, {stack("ice_dagger", 1)},
         "ice_dagger", 3, "iron_swordx1", "ice_daggerx1"},
        {"two-handed weapon takes the offhand off", "warrior", {{2, stack("oak_shield", 1)}},
         {stack("great_axe", 1)}, "great_axe", 0, "great_axex1", "- oak_shieldx1"},
        {"a bow counts as two-handed", "rogue", {{1, stack("fire_dagger", 1)}, {2, stack("ice_dagger", 1)}},
         {stack("long_bow", 1)}, "long_bow", 0, "long_bowx1", "fire_daggerx1 ice_daggerx1"},
        {"shield takes a two-handed weapon off", "warrior", {{1, stack("great_axe", 1)}}, {stack("oak_shield", 1)},
         "oak_shield", 0, "- oak_shieldx1", "- great_axex1"},
        {"wrong class changes nothing", "priest", {}, {stack("iron_sword", 1)}, "iron_sword", 3, "",
         "iron_swordx1"},
    };
    for (const auto& r : rows) {
        inventory inv;
        inv.set_owner(r.owner, {});
        // The bag is set after the worn slots because set_worn_slot may put an item that does not
        // fit into the bag, and set_bag then replaces those contents.
        for (const auto& [slot, s] : r.worn_before) inv.set_worn_slot(slot, s);
        inv.set_bag(r.bag_before);
        EXPECT_EQ(inv.equip(r.id, 0), r.code) << r.what;
        EXPECT_EQ(worn(inv), r.worn_after) << r.what;
        // Positions reveal the order of steps. A blocking offhand item is stored while the new
        // weapon still fills slot 0, so the shield lands in slot 1. A replaced item is stored
        // after the new one has left, so it takes slot 0.
        EXPECT_EQ(bag(inv), r.bag_after) << r.what;
    }
}

// With every slot taken, success depends on whether the new item's slot is free by the time the
// old item needs it. The first two cases fit, the last two have to be undone or refused.
TEST_F(inventory_test, equip_with_a_full_bag) {
    // Swap with a full bag succeeds when the new item came from a stack of one.
    {
        inventory inv;
        inv.set_owner("rogue", {});
        inv.set_worn_slot(1, stack("ice_dagger", 1));
        inv.set_worn_slot(2, stack("ice_dagger", 1));
        // Both hands hold daggers, so the new one replaces slot 1. It leaves bag slot 0 empty, and
        // the ice dagger moves in there.
        inv.set_bag(full_bag_with({stack("fire_dagger", 1)}));
        EXPECT_EQ(inv.equip("fire_dagger", 0), 0);
        EXPECT_EQ(inv.worn_slot(1).id, "fire_dagger");
        EXPECT_EQ(inv.bag_slot(0).id, "ice_dagger");
    }
    // Armour stacks one to a slot: taking the new piece frees a slot for the old one.
    {
        inventory inv;
        // Strength of 20 is exactly what the plate demands, so the result depends on room alone.
        inv.set_owner("warrior", attrs(0, 20, 0, 0));
        inv.set_worn_slot(3, stack("leather_armor", 1));
        inv.set_bag(full_bag_with({stack("heavy_plate", 1), stack("heavy_plate", 1)}));
        EXPECT_EQ(inv.equip("heavy_plate", 0), 0);
        EXPECT_EQ(inv.worn_slot(3).id, "heavy_plate");
        // One plate is worn and one remains. The leather took the slot of the plate that left, so
        // nothing was lost.
        EXPECT_EQ(inv.count("leather_armor", 0), 1);
        EXPECT_EQ(inv.count("heavy_plate", 0), 1);
    }
    // The new piece leaves a stack behind, so the old one finds no room: undone, code 5.
    {
        inventory inv;
        inv.set_owner("rogue", {});
        inv.set_worn_slot(3, stack("leather_armor", 1));
        // A wearable that stacks: one of three cloaks leaves, its slot stays taken.
        quillmere::item_catalogue().push_back([] {
            quillmere::item_definition d;
            d.id = "bundle_cloak";
            d.kind = quillmere::item_kind::armor;
            d.stack_max = 5;
            return d;
        }());
        // Taking one cloak leaves 2 in slot 0, so no slot opens for the leather armour. The undo
        // has to put the cloak back into its stack, since the bag must read x3 again afterwards.
        inv.set_bag(full_bag_with({stack("bundle_cloak", 3)}));
        const std::string before_bag = bag(inv);
        EXPECT_EQ(inv.equip("bundle_cloak", 0), 5);
        EXPECT_EQ(inv.worn_slot(3).id, "leather_armor");
        EXPECT_EQ(bag(inv), before_bag);
    }
    // A blocking offhand item with no room: code 5, nothing changes.
    {
        inventory inv;
        inv.set_owner("warrior", {});
        inv.set_worn_slot(2, stack("oak_shield", 1));
        inv.set_bag(full_bag_with({stack("great_axe", 1)}));
        const std::string before_bag = bag(inv);
        // The shield has to be stored before the axe leaves the bag, so the axe's own slot does
        // not count as room here. That is why this fails although a plain swap from a stack of one
        // succeeds.
        EXPECT_EQ(inv.equip("great_axe", 0), 5);
        EXPECT_EQ(inv.worn_slot(2).id, "oak_shield");
        EXPECT_TRUE(inv.worn_slot(1).empty());
        EXPECT_EQ(bag(inv), before_bag);
    }
}

// An item has to keep its level and binding on the way from bag to worn slot and back.
TEST_F(inventory_test, take_off) {
    inventory inv;
    inv.set_owner("warrior", {});
    inv.set_bag({stack("iron_sword", 1, 1, 1)});
    ASSERT_EQ(inv.equip("iron_sword", 1), 0);
    EXPECT_EQ(worn(inv), "iron_swordx1+1b");
    EXPECT_TRUE(inv.take_off(1));
    EXPECT_EQ(bag(inv), "iron_swordx1+1b");
    EXPECT_FALSE(inv.take_off(1));  // empty now
    EXPECT_FALSE(inv.take_off(0));
    EXPECT_FALSE(inv.take_off(7));

    inv.set_worn_slot(6, stack("amulet", 1));
    inv.set_bag(full_bag_with({}));
    // With no free slot, taking off is refused and the amulet stays on, so it cannot vanish
    // between the two places.
    EXPECT_FALSE(inv.take_off(6));
    EXPECT_EQ(inv.worn_slot(6).id, "amulet");
}

// Places an item directly, without asking about class or whether it is carried; the inventories
// here have no owner set. An item that does not suit the slot goes to the bag.
TEST_F(inventory_test, set_worn_slot) {
    struct row {
        const char* what;
        int slot;
        item_stack s;
        std::string worn_after;
        std::string bag_after;
    };
    // Levels above 3 are cut to 3, also for an item diverted to the bag: the bow at 5 arrives
    // there as +3. Unknown ids are dropped in both cases, and a count of 0 must not turn into a
    // real ring.
    const std::vector<row> rows = {
        {"fits its slot, level capped", 1, stack("iron_sword", 1, 9, 1), "iron_swordx1+3b", ""},
        {"ring fits the right", 5, stack("gold_ring", 1), "- - - - gold_ringx1", ""},
        {"one-handed sword fits the offhand", 2, stack("iron_sword", 1), "- iron_swordx1", ""},
        {"bow does not fit the offhand", 2, stack("long_bow", 1, 5), "", "long_bowx1+3"},
        {"ring in slot 9 goes to the bag", 9, stack("gold_ring", 1), "", "gold_ringx1"},
        {"slot 0 goes to the bag", 0, stack("amulet", 1), "", "amuletx1"},
        {"unknown id is dropped", 1, stack("mystery", 1), "", ""},
        {"unknown id in slot 9 is dropped", 9, stack("mystery", 1), "", ""},
        {"count of 0 into the bag", 9, stack("gold_ring", 0), "", ""},
    };
    for (const auto& r : rows) {
        inventory inv;
        inv.set_worn_slot(r.slot, r.s);
        EXPECT_EQ(worn(inv), r.worn_after) << r.what;
        EXPECT_EQ(bag(inv), r.bag_after) << r.what;
    }
    inventory inv;
    inv.set_worn_slot(3, stack("leather_armor", 1));
    // Setting an empty stack is the way to clear a worn slot directly.
    inv.set_worn_slot(3, item_stack{});
    EXPECT_FALSE(inv.is_worn(3));
}

// Totals are worked out from the base attributes and what is worn. A weapon in the offhand grants
// only half, while a shield there grants in full.
TEST_F(inventory_test, derived_figures) {
    struct row {
        const char* what;
        std::vector<std::pair<int, item_stack>> worn;
        int strength;
        float defence;
        bool dual;
        float fire_factor;
    };
    // Two fire daggers give 5 + 3 = 8 strength, the offhand's 2.5 rounding up, and a fire factor
    // of 1 + 0.25 + 0.125 = 1.375. With ice in the main hand only the halves remain: 3 and 1.125.
    // At +2 the shield's 7 defence doubles to 14.
    const std::vector<row> rows = {
        {"nothing worn", {}, 0, 0.0f, false, 1.0f},
        {"two daggers: offhand grants half, rounded up", {{1, stack("fire_dagger", 1)}, {2, stack("fire_dagger", 1)}},
         8, 0.0f, true, 1.375f},
        {"fire and ice daggers", {{1, stack("fire_dagger", 1)}, {2, stack("ice_dagger", 1)}}, 5, 0.0f, true, 1.25f},
        {"ice main hand, fire off hand", {{1, stack("ice_dagger", 1)}, {2, stack("fire_dagger", 1)}}, 3, 0.0f, true,
         1.125f},
        {"sword and shield grant in full", {{1, stack("iron_sword", 1)}, {2, stack("oak_shield", 1)}}, 10, 7.0f,
         false, 1.0f},
        {"upgraded shield", {{2, stack("oak_shield", 1, 2)}}, 10, 14.0f, false, 1.0f},
        {"defence adds up", {{3, stack("leather_armor", 1, 1)}, {6, stack("amulet", 1)}}, 0, 12.0f, false, 1.0f},
        {"two-handed fire axe", {{1, stack("great_axe", 1)}}, 0, 0.0f, false, 1.25f},
    };
    for (const auto& r : rows) {
        inventory inv;
        // The single point of base health has to show up unchanged in every row, which proves that
        // base values are added to the worn grants.
        inv.set_owner("rogue", attrs(1, 0, 0, 0));
        for (const auto& [slot, s] : r.worn) inv.set_worn_slot(slot, s);
        EXPECT_EQ(inv.total_attributes().strength, r.strength) << r.what;
        EXPECT_EQ(inv.total_attributes().health, 1) << r.what;
        EXPECT_EQ(inv.worn_defence(), r.defence) << r.what;
        EXPECT_EQ(inv.is_dual_wielding(), r.dual) << r.what;
        EXPECT_FLOAT_EQ(inv.weapon_element_factor("fire"), r.fire_factor) << r.what;
    }

    inventory inv;
    // Health is by far the highest at 50 so that best_attribute gives itself away if it includes
    // it. Intelligence starts at 3, and the first ring lifts it to 7.
    inv.set_owner("magician", attrs(50, 2, 7, 3));
    inv.set_worn_slot(4, stack("gold_ring", 1));  // +4 intelligence
    EXPECT_EQ(inv.best_attribute(), 7.0f);        // health is not considered
    inv.set_worn_slot(5, stack("gold_ring", 1, 3));  // (5 * 4 + 1) / 2 = 10
    // Base 3, 4 from the plain ring and 10 from the one at +3 make 17. Rings grant in full in both
    // slots.
    EXPECT_EQ(inv.total_attributes().intelligence, 17);
    EXPECT_EQ(inv.best_attribute(), 17.0f);

    EXPECT_TRUE(inv.weapon_kind_is(""));
    EXPECT_FALSE(inv.weapon_kind_is("staff"));
    inv.set_worn_slot(1, stack("oak_staff", 1));
    EXPECT_TRUE(inv.weapon_kind_is("staff"));
    EXPECT_FALSE(inv.weapon_kind_is("sword"));
}

TEST_F(inventory_test, coins) {
    inventory inv;
    // A negative balance is stored as 0.
    inv.set_coins(-5);
    EXPECT_EQ(inv.coins(), 0);
    inv.set_coins(100);
    // Spending 0 succeeds and changes nothing. A negative price is refused, because subtracting it
    // would add coins, and a price above the balance takes nothing at all.
    EXPECT_TRUE(inv.spend_coins(0));
    EXPECT_EQ(inv.coins(), 100);
    EXPECT_FALSE(inv.spend_coins(-1));
    EXPECT_FALSE(inv.spend_coins(101));
    EXPECT_TRUE(inv.spend_coins(100));
    EXPECT_EQ(inv.coins(), 0);
    // Adding a negative amount is ignored, so add_coins cannot be used to take coins away.
    inv.add_coins(-3);
    inv.add_coins(0);
    EXPECT_EQ(inv.coins(), 0);
    inv.add_coins(7);
    EXPECT_EQ(inv.coins(), 7);
    inv.set_coins(std::numeric_limits<std::int64_t>::max() - 1);
    // The sum would pass the largest 64-bit value by 9, and signed overflow is undefined, so the
    // balance has to stop at the maximum.
    inv.add_coins(10);
    EXPECT_EQ(inv.coins(), std::numeric_limits<std::int64_t>::max());

    inv.set_owner("priest", attrs(1, 2, 3, 4));
    inv.add("potion", 3);
    inv.set_worn_slot(3, stack("leather_armor", 1));
    // Clearing empties the purse, the bag and the worn slots but keeps the owner's class and base
    // attributes, which describe the character and not its belongings.
    inv.clear();
    EXPECT_EQ(inv.coins(), 0);
    EXPECT_EQ(inv.used_bag_slots(), 0);
    EXPECT_FALSE(inv.is_worn(3));
    EXPECT_EQ(inv.owner_class(), "priest");
    EXPECT_EQ(inv.base_attributes(), attrs(1, 2, 3, 4));
}

// Three items of one id and level are staked on one of the next level. The result is 0 when
// combining is not possible, 1 for a failure that costs one item, and 2 for success.
TEST_F(inventory_test, combine) {
    struct row {
        const char* what;
        std::vector<item_stack> before;
        int level;
        float roll;
        int result;
        std::string after;
    };
    // The roll must be strictly below the chance: at 0.7 an even 0.7 fails and 0.69 succeeds. One
    // bound item among the three makes the upgrade bound. On failure a bound item is the one lost,
    // so two bound and one free come back as one of each.
    const std::vector<row> rows = {
        {"roll equal to the chance fails", {stack("iron_sword", 1), stack("iron_sword", 1), stack("iron_sword", 1)},
         0, 0.7f, 1, "iron_swordx1 iron_swordx1"},
        {"roll below the chance succeeds",
         {stack("iron_sword", 1), stack("iron_sword", 1), stack("iron_sword", 1)}, 0, 0.69f, 2, "iron_swordx1+1"},
        {"+2 to +3 needs below 0.2", {stack("iron_sword", 1, 2), stack("iron_sword", 1, 2), stack("iron_sword", 1, 2)},
         2, 0.19f, 2, "iron_swordx1+3"},
        {"one bound makes the upgrade bound",
         {stack("iron_sword", 1), stack("iron_sword", 1, 0, 1), stack("iron_sword", 1)}, 0, 0.1f, 2,
         "iron_swordx1+1b"},
        {"failure loses the bound one",
         {stack("iron_sword", 1), stack("iron_sword", 1, 0, 1), stack("iron_sword", 1)}, 0, 0.9f, 1,
         "iron_swordx1 iron_swordx1"},
        {"two bound: one bound and one free come back",
         {stack("iron_sword", 1, 0, 1), stack("iron_sword", 1, 0, 1), stack("iron_sword", 1)}, 0, 0.9f, 1,
         "iron_swordx1b iron_swordx1"},
        {"three bound: two bound come back",
         {stack("iron_sword", 1, 0, 1), stack("iron_sword", 1, 0, 1), stack("iron_sword", 1, 0, 1)}, 0, 0.9f, 1,
         "iron_swordx1b iron_swordx1b"},
        {"only two", {stack("iron_sword", 1), stack("iron_sword", 1)}, 0, 0.0f, 0, "iron_swordx1 iron_swordx1"},
        {"level 3 is the top", {stack("iron_sword", 1, 3), stack("iron_sword", 1, 3), stack("iron_sword", 1, 3)}, 3,
         0.0f, 0, "iron_swordx1+3 iron_swordx1+3 iron_swordx1+3"},
        {"not upgradeable", {stack("potion", 5)}, 0, 0.0f, 0, "potionx5"},
    };
    for (const auto& r : rows) {
        inventory inv;
        inv.set_bag(r.before);
        const auto level = static_cast<std::uint8_t>(r.level);
        // Has to run before the combine, which uses the items up. It must say no exactly where the
        // result is 0, so the two calls cannot disagree on what is possible.
        EXPECT_EQ(inv.can_combine(r.before[0].id, level), r.result != 0) << r.what;
        // Passing the roll in makes the edge of each chance testable without any randomness.
        EXPECT_EQ(inv.combine_with_roll(r.before[0].id, level, r.roll), r.result) << r.what;
        EXPECT_EQ(bag(inv), r.after) << r.what;
    }
    EXPECT_FALSE(inventory{}.can_combine("mystery", 0));

    // The three items in slots of their own free room for the upgraded one in a full bag.
    inventory inv;
    inv.set_bag(full_bag_with({stack("iron_sword", 1), stack("iron_sword", 1), stack("iron_sword", 1)}));
    // The bag holds three swords and 21 bows. The swords must leave before the +1 sword is stored,
    // as no slot is free until then.
    EXPECT_EQ(inv.combine_with_roll("iron_sword", 0, 0.69f), 2);
    EXPECT_EQ(inv.count("iron_sword", 1), 1);
    EXPECT_EQ(inv.count("iron_sword", 0), 0);

    // combine draws its own roll: either outcome uses up three.
    inventory drawn;
    drawn.set_bag({stack("iron_sword", 1), stack("iron_sword", 1), stack("iron_sword", 1)});
    const int result = drawn.combine("iron_sword", 0);
    // The roll cannot be foreseen, so both outcomes are accepted and the next check follows
    // whichever came up: 2 swords left after a failure, 0 at that level after a success.
    EXPECT_TRUE(result == 1 || result == 2);
    EXPECT_EQ(drawn.count("iron_sword", 0), result == 1 ? 2 : 0);
}

// The codes 0 to 5 are those equip returns, so a change to either numbering has to be made in
// both. Any other number, negative ones included, gets the same short refusal.
TEST(equip_result_text, texts) {
    EXPECT_STREQ(quillmere::equip_result_text(0), "worn");
    EXPECT_STREQ(quillmere::equip_result_text(1), "you are not carrying one");
    EXPECT_STREQ(quillmere::equip_result_text(2), "that is not worn");
    EXPECT_STREQ(quillmere::equip_result_text(3), "your kind does not use those");
    EXPECT_STREQ(quillmere::equip_result_text(4), "you are not strong enough yet");
    EXPECT_STREQ(quillmere::equip_result_text(5), "no room for what comes off");
    EXPECT_STREQ(quillmere::equip_result_text(6), "no");
    EXPECT_STREQ(quillmere::equip_result_text(-1), "no");
}
