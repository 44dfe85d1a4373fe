/*
 * Checks the item rules from names through slots and class limits to upgrades and elements. The
 * make helper builds a bare item, and a test then sets the further fields its rule reads. Parsers
 * match exact lower-case names and mostly fall back to a default instead of failing, and the name
 * functions do the same for values outside the enum. Class checks combine the item's kind with its
 * own class list, and upgrades scale defence and grants by a factor that stops growing at level 3.
 */
#include "game/content/item_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillmere;

item_definition make(item_kind kind, bool two_handed = false, rarity grade = rarity::common) {
    item_definition item;
    item.kind = kind;
    item.two_handed = two_handed;
    item.rarity = grade;
    return item;
}

TEST(item_rules, names_and_parsers) {
    EXPECT_STREQ(item_kind_name(static_cast<item_kind>(14)), "misc");
    EXPECT_STREQ(item_kind_name(static_cast<item_kind>(255)), "misc");
    EXPECT_STREQ(item_kind_name(item_kind::material), "material");
    EXPECT_EQ(parse_item_kind("Sword"), item_kind::misc);
    EXPECT_EQ(parse_item_kind("necklace"), item_kind::necklace);
    // Names and parser must agree for the 14 kinds from 0 to 13; a kind whose name the parser does
    // not know would come back as misc and fail here.
    for (int k = 0; k <= 13; ++k) {
        EXPECT_EQ(parse_item_kind(item_kind_name(static_cast<item_kind>(k))), static_cast<item_kind>(k));
    }

    // parse_rarity reports failure and leaves the caller's value alone, so epic survives junk.
    // parse_item_rarity has no way to report it and gives common instead.
    rarity grade = rarity::epic;
    EXPECT_FALSE(parse_rarity("junk", grade));
    EXPECT_EQ(grade, rarity::epic);
    EXPECT_TRUE(parse_rarity("legendary", grade));
    EXPECT_EQ(grade, rarity::legendary);
    EXPECT_EQ(parse_item_rarity("junk"), rarity::common);
    EXPECT_EQ(parse_item_rarity("common"), rarity::common);
    EXPECT_EQ(parse_item_rarity("rare"), rarity::rare);
    EXPECT_STREQ(rarity_name(static_cast<rarity>(9)), "common");

    EXPECT_EQ(parse_element("lightning"), element::lightning);
    EXPECT_EQ(parse_element("none"), element::none);
    EXPECT_EQ(parse_element("Ice"), element::none);
    EXPECT_STREQ(element_name(static_cast<element>(6)), "none");

    EXPECT_EQ(parse_equipment_slot("none"), equipment_slot::none);
    // ring is an item kind and not a slot name, since there are two ring slots.
    EXPECT_EQ(parse_equipment_slot("ring"), equipment_slot::none);
    EXPECT_EQ(parse_equipment_slot("ring_right"), equipment_slot::ring_right);
    EXPECT_STREQ(equipment_slot_name(static_cast<equipment_slot>(7)), "none");
    // This order is not the numeric order of the enum: a necklace fits slot number 6 but stands at
    // index 3.
    EXPECT_EQ(equipment_slot_order()[3], equipment_slot::necklace);

    EXPECT_EQ(equipment_slot_of_kind(item_kind::book), equipment_slot::offhand);
    EXPECT_EQ(equipment_slot_of_kind(item_kind::ring), equipment_slot::ring_left);
    EXPECT_EQ(equipment_slot_of_kind(item_kind::necklace), equipment_slot::necklace);
    EXPECT_EQ(equipment_slot_of_kind(item_kind::consumable), equipment_slot::none);
    EXPECT_TRUE(is_held_kind(item_kind::shield));
    EXPECT_FALSE(is_held_kind(item_kind::armor));
}

TEST(item_rules, slots_and_hands) {
    struct fit_case {
        const char* what;
        item_definition item;
        std::vector<int> slots;
    };
    // The numbers are slot values, with 0 for none. A potion or a value outside the enum fits 0
    // alone. A one-handed dagger fits both hands, 1 and 2, while a bow or staff takes just 1 even
    // though its two_handed field is false here.
    const fit_case cases[] = {
        {"two-handed sword", make(item_kind::sword, true), {1}},
        {"one-handed dagger", make(item_kind::dagger), {1, 2}},
        {"bow", make(item_kind::bow), {1}},
        {"staff", make(item_kind::staff), {1}},
        {"shield", make(item_kind::shield), {2}},
        {"armour", make(item_kind::armor), {3}},
        {"ring", make(item_kind::ring), {4, 5}},
        {"necklace", make(item_kind::necklace), {6}},
        {"potion", make(item_kind::consumable), {0}},
        {"stray kind", make(static_cast<item_kind>(40)), {0}},
    };
    for (const auto& c : cases) {
        std::vector<int> fits;
        for (int slot = 0; slot <= 6; ++slot) {
            if (item_fits_slot(c.item, static_cast<equipment_slot>(slot))) fits.push_back(slot);
        }
        EXPECT_EQ(fits, c.slots) << c.what;
    }

    const item_definition bow = make(item_kind::bow);
    EXPECT_TRUE(is_two_handed(bow));
    EXPECT_FALSE(is_one_handed_melee(bow));
    EXPECT_TRUE(is_one_handed_melee(make(item_kind::hammer)));
    EXPECT_FALSE(is_one_handed_melee(make(item_kind::hammer, true)));

    // Dual wielding needs both a kind the calling may pair and a one-handed item: a warrior's axe
    // passes, and the same axe with two_handed set fails.
    EXPECT_TRUE(class_may_dual_wield("warrior", make(item_kind::axe)));
    EXPECT_FALSE(class_may_dual_wield("warrior", make(item_kind::dagger)));
    EXPECT_FALSE(class_may_dual_wield("warrior", make(item_kind::axe, true)));
    EXPECT_TRUE(class_may_dual_wield("rogue", make(item_kind::dagger)));
    EXPECT_FALSE(class_may_dual_wield("rogue", make(item_kind::sword)));
    EXPECT_FALSE(class_may_dual_wield("Rogue", make(item_kind::dagger)));
}

TEST(item_rules, who_may_use_what) {
    // Worn and consumed kinds are open even to an unknown calling, while weapons and shields need
    // an entry in the calling's list.
    for (item_kind worn : {item_kind::armor, item_kind::ring, item_kind::necklace, item_kind::consumable}) {
        EXPECT_TRUE(class_may_use_kind("priest", worn));
        EXPECT_TRUE(class_may_use_kind("nobody", worn));
    }
    EXPECT_TRUE(class_may_use_kind("priest", item_kind::book));
    for (item_kind weapon : {item_kind::sword, item_kind::staff, item_kind::dagger, item_kind::shield}) {
        EXPECT_FALSE(class_may_use_kind("priest", weapon));
        EXPECT_FALSE(class_may_use_kind("nobody", weapon));
    }
    EXPECT_EQ(class_weapon_kinds("warrior"),
              (std::vector<item_kind>{item_kind::sword, item_kind::hammer, item_kind::axe, item_kind::shield}));
    EXPECT_TRUE(class_weapon_kinds("Warrior").empty());

    // The class list narrows the kind rule and cannot widen it: naming rogue does not let a rogue
    // use a sword. For a ring the kind is open, so the list alone decides.
    item_definition rogue_only = make(item_kind::sword);
    rogue_only.classes = {"rogue"};
    EXPECT_FALSE(class_may_use_item("warrior", rogue_only));
    EXPECT_FALSE(class_may_use_item("rogue", rogue_only));  // rogues hold no swords
    item_definition rogue_ring = make(item_kind::ring);
    rogue_ring.classes = {"rogue"};
    EXPECT_TRUE(class_may_use_item("rogue", rogue_ring));
    EXPECT_FALSE(class_may_use_item("warrior", rogue_ring));
}

TEST(item_rules, upgrade_tables) {
    item_definition item = make(item_kind::sword, false, rarity::rare);
    item.defence = 7;
    item.value = 10;
    item.grants = {0, 3, 0, 0};
    struct level_case {
        std::uint8_t level;
        std::int32_t defence;
        std::int64_t value;
        std::int32_t strength;
        float factor;
        float glow;
    };
    // The factor is 1 + level / 2, held at 2.5 from level 3, and results round to the nearest: 7 *
    // 1.5 = 10.5 gives 11, and 3 * 2.5 = 7.5 gives 8. The value triples per level without that
    // stop: 10 * 3 * 3 * 3 * 3 = 810 at level 4. The glow of this rare sword is level / 3, held at
    // 1.
    const level_case cases[] = {
        {0, 7, 10, 3, 1.0f, 0.0f},       {1, 11, 30, 5, 1.5f, 1.0f / 3},  {2, 14, 90, 6, 2.0f, 2.0f / 3},
        {3, 18, 270, 8, 2.5f, 1.0f},     {4, 18, 810, 8, 2.5f, 1.0f},     {5, 18, 2430, 8, 2.5f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(item_defence_at_level(item, c.level), c.defence) << int(c.level);
        EXPECT_EQ(item_value_at_level(item, c.level), c.value) << int(c.level);
        EXPECT_EQ(item_grants_at_level(item, c.level).strength, c.strength) << int(c.level);
        EXPECT_FLOAT_EQ(upgrade_factor(c.level), c.factor) << int(c.level);
        EXPECT_FLOAT_EQ(upgrade_glow(&item, c.level), c.glow) << int(c.level);
    }
    EXPECT_EQ(item_value_at_level(item, 4), 81 * item.value);

    // Negative grants stay 0 once scaled; level 0 keeps them as they are.
    item.grants = {-4, 0, 0, 0};
    EXPECT_EQ(item_grants_at_level(item, 0).health, -4);
    EXPECT_EQ(item_grants_at_level(item, 1).health, 0);

    // High levels and huge numbers saturate instead of wrapping.
    EXPECT_EQ(item_value_at_level(item, 255), std::numeric_limits<std::int64_t>::max());
    // A negative value saturates at the other end of the range, and 0 stays 0 even at level 255.
    item.value = -10;
    EXPECT_EQ(item_value_at_level(item, 200), std::numeric_limits<std::int64_t>::min());
    item.value = 0;
    EXPECT_EQ(item_value_at_level(item, 255), 0);
    EXPECT_EQ(scale_by_upgrade(std::numeric_limits<std::int32_t>::max(), 3), std::numeric_limits<std::int32_t>::max());
    // Halves round upwards, also below zero: -7 * 1.5 = -10.5 gives -10. The stop at 0 seen above
    // belongs to grants and not to this function.
    EXPECT_EQ(scale_by_upgrade(-7, 1), -10);

    // Glow needs an item, an upgrade, a grade above common and a kind that glows; each of these
    // four checks lacks one of them.
    EXPECT_FLOAT_EQ(upgrade_glow(nullptr, 3), 0.0f);
    EXPECT_FLOAT_EQ(upgrade_glow(&item, 0), 0.0f);
    const item_definition common_sword = make(item_kind::sword);
    const item_definition rare_ring = make(item_kind::ring, false, rarity::rare);
    EXPECT_FLOAT_EQ(upgrade_glow(&common_sword, 3), 0.0f);
    EXPECT_FLOAT_EQ(upgrade_glow(&rare_ring, 3), 0.0f);

    // The chance falls from 0.7 to 0.2 over levels 1 to 3 and is 0 on either side of them.
    EXPECT_FLOAT_EQ(upgrade_chance(0), 0.0f);
    EXPECT_FLOAT_EQ(upgrade_chance(1), 0.7f);
    EXPECT_FLOAT_EQ(upgrade_chance(2), 0.4f);
    EXPECT_FLOAT_EQ(upgrade_chance(3), 0.2f);
    EXPECT_FLOAT_EQ(upgrade_chance(4), 0.0f);
}

TEST(item_rules, element_factor_and_grip) {
    item_definition fire_sword = make(item_kind::sword);
    fire_sword.element = element::fire;
    item_definition storm_staff = make(item_kind::staff);
    storm_staff.element = element::lightning;
    const item_definition plain = make(item_kind::sword);
    struct factor_case {
        // A pointer lets a row pass null, which counts as having no element and gives 1.0.
        const item_definition* item;
        const char* school;
        float factor;
    };
    // Schools and elements do not map one to one: a fire item also strengthens nature, and a
    // lightning item strengthens arcane. The match ignores case, unlike parse_element, where Ice
    // is not recognised.
    const factor_case cases[] = {
        {&fire_sword, "fire", 1.25f},   {&fire_sword, "frost", 1.0f},   {&fire_sword, "nature", 1.25f},
        {&fire_sword, "Fire", 1.25f},   {&storm_staff, "arcane", 1.25f}, {&storm_staff, "ice", 1.0f},
        {&plain, "fire", 1.0f},         {&plain, "nature", 1.0f},        {nullptr, "fire", 1.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(element_damage_factor(c.item, c.school), c.factor) << c.school;

    const item_hold grip = default_grip_transform();
    EXPECT_EQ(grip.offset, (std::array<float, 3>{-0.021f, 0.1089f, 0.0015f}));
    EXPECT_EQ(grip.rotation, (std::array<float, 3>{-7.19f, -2.14f, -0.27f}));
    EXPECT_FLOAT_EQ(grip.scale, 1.0f);
    EXPECT_FLOAT_EQ(grip.tip, 0.0f);
}

}  // namespace
