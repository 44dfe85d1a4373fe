/*
 * Pins the built-in tables for creatures, villagers, roles and starting gear to known values.
 * Creature, villager and calling names are matched exactly, so each lookup is also tried with a
 * key that must miss. The kit test walks one table of callings and compares both the full kit and
 * the starting weapon, which ties the two functions together: the weapon is the first line of the
 * kit.
 */
#include "game/content/creatures.hpp"

#include <gtest/gtest.h>

namespace {

TEST(creatures, kind_and_scale_tables) {
    const auto& kinds = quillmere::creature_kinds();
    const auto& scales = quillmere::creature_scales();
    EXPECT_EQ(kinds.size(), 42u);
    EXPECT_EQ(scales.size(), 37u);

    const auto& treant = kinds.at("treant");
    EXPECT_FLOAT_EQ(treant.max_health, 170.0f);
    EXPECT_FLOAT_EQ(treant.size, 7.0f);
    EXPECT_EQ(treant.level, 13);
    // These five have a kind but no scale entry, which matches the counts above: 42 - 37 = 5. A
    // creature added to one table alone changes that difference.
    for (const char* unscaled : {"treant", "arizegos", "kamuryen", "anzuvar", "kezarun"}) {
        EXPECT_EQ(scales.count(unscaled), 0u) << unscaled;
        EXPECT_EQ(kinds.count(unscaled), 1u) << unscaled;
    }
    EXPECT_FLOAT_EQ(scales.at("ashforgedwarf"), 1.0f);
    EXPECT_FLOAT_EQ(scales.at("glacierbornjotun"), 6.0f);
    EXPECT_EQ(kinds.at("kezarun").level, 20);
    EXPECT_FLOAT_EQ(kinds.at("plagueratling").size, 0.9f);
    EXPECT_EQ(kinds.count("Treant"), 0u);
}

TEST(creatures, villagers_and_roles) {
    const auto* wizard = quillmere::find_villager_kind("villager_wizard");
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->display_name, "Wizard");
    EXPECT_EQ(wizard->model, "characters/Wizard.gltf");
    EXPECT_FLOAT_EQ(wizard->scale, 0.62f);
    EXPECT_EQ(wizard->idle_clip, "Idle");
    // Keys are case-sensitive, and an unknown or empty key gives a null pointer, so callers must
    // test the result before reading it.
    EXPECT_EQ(quillmere::find_villager_kind("Villager_wizard"), nullptr);
    EXPECT_EQ(quillmere::find_villager_kind(""), nullptr);
    EXPECT_EQ(quillmere::villager_kinds().size(), 4u);
    EXPECT_EQ(quillmere::find_villager_kind("villager_cleric")->model, "characters/Cleric.gltf");

    const auto& roles = quillmere::npc_roles();
    // The size is asserted first because index 9 is read below, which would be out of range in a
    // shorter list.
    ASSERT_EQ(roles.size(), 10u);
    EXPECT_EQ(roles[0].key, "");
    EXPECT_EQ(roles[1].description, "market trader");
    EXPECT_EQ(roles[9].key, "appearance");
}

TEST(creatures, starting_weapons_and_kits) {
    struct line {
        const char* item;
        int count;
        bool flag;
    };
    struct kit_case {
        const char* calling;
        std::vector<line> lines;
    };
    // A pair of rings or daggers is two lines of count 1, while arrows are one line of count 500.
    // A calling with the wrong case or an empty name gets an empty kit.
    const kit_case cases[] = {
        {"magician",
         {{"staff_oak", 1, true}, {"ring_silver", 1, true}, {"ring_silver", 1, true}, {"pendant_scholar", 1, true},
          {"silks_1", 1, false}}},
        {"priest",
         {{"tome_novice", 1, true}, {"ring_silver", 1, true}, {"ring_silver", 1, true}, {"pendant_scholar", 1, true},
          {"vestments_1", 1, false}}},
        {"rogue",
         {{"dagger_iron", 1, true}, {"dagger_iron", 1, true}, {"bow_wooden", 1, false}, {"arrow", 500, false},
          {"ring_braided", 1, true}, {"ring_braided", 1, true}, {"cord_hunter", 1, true}, {"leather_1", 1, false}}},
        {"warrior",
         {{"sword_iron", 1, true}, {"shield_round", 1, true}, {"ring_iron", 1, true}, {"ring_iron", 1, true},
          {"chain_iron", 1, true}, {"plate_1", 1, false}}},
        {"Warrior", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto kit = quillmere::starting_kit(c.calling);
        ASSERT_EQ(kit.size(), c.lines.size()) << c.calling;
        for (std::size_t i = 0; i < kit.size(); ++i) {
            EXPECT_EQ(kit[i].item, c.lines[i].item) << c.calling << " " << i;
            EXPECT_EQ(kit[i].count, c.lines[i].count) << c.calling << " " << i;
            EXPECT_EQ(kit[i].flag, c.lines[i].flag) << c.calling << " " << i;
        }
        EXPECT_EQ(quillmere::starting_weapon(c.calling), c.lines.empty() ? "" : c.lines[0].item);
    }
}

}  // namespace
