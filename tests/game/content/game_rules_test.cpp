/*
 * Checks the numeric rules of the game: experience, kills and deaths, honour, sharing, attributes,
 * armour and level factors. The rules are plain functions of their arguments, so one table of
 * name, result and expected value covers most of them, and a second test compares whole attribute
 * sets. Many rows sit just below and at a threshold, or far outside the usual range, because odd
 * input is clamped and not rejected.
 */
#include "game/content/game_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillmere;

struct rule_case {
    const char* what;
    double got;
    // Two rules with limits as examples: higher_level_factor drops 0.08 per level and stops at
    // 0.5, so two levels give 0.84. level_difference_factor rises 0.12 per level up to 2 and falls
    // 0.05 per level down to 0.6, so five levels below give 0.75.
    double expected;
};

// Level totals are running sums: 80 for level 1 and 120 for level 2 put the start of level 3 at
// 200, so 199 is still level 2. The last step is 350 kills * 400 = 140000, and 966030 + 140000 =
// 1106030 starts level 40, where the level stays however much is added.
TEST(game_rules, numbers) {
    // This value shows that large totals do not overflow. A split among three pays 1.2 / 3 each,
    // written as huge / 30 * 12 in the table: dividing first keeps the product inside 64 bits,
    // while huge * 12 would not fit.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // A death from this total has to end at 0; subtracting a loss from it directly would overflow
    // a signed integer.
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // A kill at equal level gives 10 * level + 10, so 110 at level 10. A higher victim adds 10%
    // per level up to 50%: 130 * 1.2 = 156 and 210 * 1.5 = 315. A lower one loses a seventh per
    // level, rounded down: 110 * 6 / 7 gives 94, and a gap of 7 leaves nothing. With the minimum
    // flag a fifth remains, 110 / 5 = 22, unless the normal result is higher.
    const rule_case cases[] = {
        {"kills_for_level(0)", double(kills_for_level(0)), 0},
        {"kills_for_level(40)", double(kills_for_level(40)), 0},
        {"kills_for_level(39)", double(kills_for_level(39)), 350},
        {"experience_to_next_level(-5)", double(experience_to_next_level(-5)), 80},
        {"experience_to_next_level(1)", double(experience_to_next_level(1)), 80},
        {"experience_to_next_level(2)", double(experience_to_next_level(2)), 120},
        {"experience_to_next_level(5)", double(experience_to_next_level(5)), 420},
        {"experience_to_next_level(10)", double(experience_to_next_level(10)), 1650},
        {"experience_to_next_level(30)", double(experience_to_next_level(30)), 43400},
        {"experience_to_next_level(39)", double(experience_to_next_level(39)), 140000},
        {"experience_to_next_level(40)", double(experience_to_next_level(40)), 0},
        {"experience_to_next_level(41)", double(experience_to_next_level(41)), 0},
        {"experience_for_level(1)", double(experience_for_level(1)), 0},
        {"experience_for_level(-3)", double(experience_for_level(-3)), 0},
        {"experience_for_level(2)", double(experience_for_level(2)), 80},
        {"experience_for_level(5)", double(experience_for_level(5)), 700},
        {"experience_for_level(10)", double(experience_for_level(10)), 4770},
        {"experience_for_level(20)", double(experience_for_level(20)), 50210},
        {"experience_for_level(39)", double(experience_for_level(39)), 966030},
        {"experience_for_level(40)", double(experience_for_level(40)), 1106030},
        {"experience_for_level(99) is capped", double(experience_for_level(99)), 1106030},
        {"level_for_experience(-5)", double(level_for_experience(-5)), 1},
        {"level_for_experience(79)", double(level_for_experience(79)), 1},
        {"level_for_experience(80)", double(level_for_experience(80)), 2},
        {"level_for_experience(199)", double(level_for_experience(199)), 2},
        {"level_for_experience(200)", double(level_for_experience(200)), 3},
        {"level_for_experience(1106029)", double(level_for_experience(1106029)), 39},
        {"level_for_experience(huge)", double(level_for_experience(huge)), 40},
        {"kill_experience(10, 10)", double(kill_experience(10, 10, false)), 110},
        {"kill_experience(12, 10)", double(kill_experience(12, 10, false)), 156},
        {"kill_experience(20, 10) bonus stops", double(kill_experience(20, 10, false)), 315},
        {"kill_experience(10, 11)", double(kill_experience(10, 11, false)), 94},
        {"kill_experience(10, 16)", double(kill_experience(10, 16, false)), 15},
        {"kill_experience(10, 17)", double(kill_experience(10, 17, false)), 0},
        {"kill_experience(10, 17, minimum)", double(kill_experience(10, 17, true)), 22},
        {"kill_experience(10, 11, minimum)", double(kill_experience(10, 11, true)), 94},
        {"kill_experience(0, 1)", double(kill_experience(0, 1, false)), 20},
        {"death at the start of a level", double(experience_after_death(700, false)), 700},
        {"death at level 40", double(experience_after_death(2000000, false)), 2000000},
        {"death with 100", double(experience_after_death(100, false)), 94},
        {"lighter death with 100", double(experience_after_death(100, true)), 98},
        {"death with 50", double(experience_after_death(50, false)), 46},
        {"death near a level start", double(experience_after_death(702, false)), 700},
        {"death with 1000 (q 21)", double(experience_after_death(1000, false)), 979},
        {"lighter death with 1000 (q 21)", double(experience_after_death(1000, true)), 995},
        {"death with the lowest total", double(experience_after_death(lowest, false)), 0},
        {"lighter death with the lowest total", double(experience_after_death(lowest, true)), 0},
        {"death with a negative total", double(experience_after_death(-5, false)), 0},
        {"level_difference_band(14, 10)", double(level_difference_band(14, 10)), 3},
        {"level_difference_band(15, 10)", double(level_difference_band(15, 10)), 4},
        {"level_difference_band(13, 10)", double(level_difference_band(13, 10)), 3},
        {"level_difference_band(8, 10)", double(level_difference_band(8, 10)), 2},
        {"level_difference_band(4, 10)", double(level_difference_band(4, 10)), 1},
        {"level_difference_band(3, 10)", double(level_difference_band(3, 10)), 0},
        {"honour_rank_of(-1)", double(honour_rank_of(-1)), 0},
        {"honour_rank_of(99)", double(honour_rank_of(99)), 0},
        {"honour_rank_of(100)", double(honour_rank_of(100)), 1},
        {"honour_rank_of(7999)", double(honour_rank_of(7999)), 7},
        {"honour_rank_of(12000)", double(honour_rank_of(12000)), 9},
        {"honour_rank_of(huge)", double(honour_rank_of(huge)), 9},
        {"below_honour_floor(99)", double(below_honour_floor(99)), 1},
        {"below_honour_floor(100)", double(below_honour_floor(100)), 0},
        {"honour_for_killing(99)", double(honour_for_killing(99)), 0},
        {"honour_for_killing(100)", double(honour_for_killing(100)), 20},
        {"honour_earned(99, 7)", double(honour_earned(99, 7)), 3},
        {"honour_earned(100, 7)", double(honour_earned(100, 7)), 7},
        {"honour_after_respawn(5)", double(honour_after_respawn(5)), 0},
        {"honour_after_respawn(150)", double(honour_after_respawn(150)), 140},
        {"split_with_bonus(100, 2)", double(split_with_bonus(100, 2)), 55},
        {"split_with_bonus(100, 1)", double(split_with_bonus(100, 1)), 100},
        {"split_with_bonus(1, 10)", double(split_with_bonus(1, 10)), 1},
        {"split_with_bonus(0, 3)", double(split_with_bonus(0, 3)), 0},
        {"split_with_bonus(huge, 3) stays in range", double(split_with_bonus(huge, 3)), double(huge / 30 * 12)},
        {"split_evenly(10, 0)", double(split_evenly(10, 0)), 10},
        {"split_evenly(10, 3)", double(split_evenly(10, 3)), 3},
        {"split_evenly(1, 5)", double(split_evenly(1, 5)), 1},
        {"warrior max health, health 10", double(attributes{10, 0, 0, 0}.max_health("warrior")), 140},
        {"priest max health, health 10", double(attributes{10, 0, 0, 0}.max_health("priest")), 130},
        {"Warrior is not a calling", double(attributes{10, 0, 0, 0}.max_health("Warrior")), 120},
        {"priest max mana, intelligence 7", double(max_mana("priest", attributes{0, 0, 0, 7})), 103},
        {"magician max mana, intelligence 8", double(max_mana("magician", attributes{0, 0, 0, 8})), 88},
        {"magician health at level 20", double(base_attributes("magician", 20).health), 14},
        {"warrior base max health at 1", double(base_max_health("warrior", 1)), 140},
        {"priest max mana at 1, 2 spent", double(max_mana_at("priest", 1, attributes{0, 0, 0, 2})), 9 * 9 + 40},
        {"warrior max health at 1, 1 spent", double(max_health_at("warrior", 1, attributes{1, 0, 0, 0})), 148},
        {"unspent points at 5, 3 spent", double(unspent_attribute_points(5, attributes{1, 1, 1, 0})), 2},
        {"unspent points at 99, none spent", double(unspent_attribute_points(99, attributes{})), 40},
        {"unspent points never negative", double(unspent_attribute_points(1, attributes{5, 0, 0, 0})), 0},
        {"armour_mitigation(100, 110)", double(armour_mitigation(100, 110)), 50},
        {"armour_mitigation(100, 0)", double(armour_mitigation(100, 0)), 100},
        {"armour_mitigation(-3, 50)", double(armour_mitigation(-3, 50)), 0},
        {"level_scaled_value(1, 1)", double(level_scaled_value(1, 1)), 5.5},
        {"level_scaled_value(11, 0.1)", double(level_scaled_value(11, 0.1f)), 1.98},
        {"higher_level_factor(10, 5)", double(higher_level_factor(10, 5)), 1},
        {"higher_level_factor(10, 12)", double(higher_level_factor(10, 12)), 0.84},
        {"higher_level_factor(10, 20)", double(higher_level_factor(10, 20)), 0.5},
        {"level_difference_factor(10, 5)", double(level_difference_factor(10, 5)), 1.6},
        {"level_difference_factor(20, 5)", double(level_difference_factor(20, 5)), 2},
        {"level_difference_factor(5, 10)", double(level_difference_factor(5, 10)), 0.75},
        {"level_difference_factor(1, 20)", double(level_difference_factor(1, 20)), 0.6},
    };
    // The death rows take 5% of the current level's requirement: 1000 lies in level 5, so 420 / 20
    // = 21 and 979 is left. The lighter death takes a quarter of that, rounded to the nearest: 5
    // of 21, and 2 of 6. The loss stops at the level's start, so 702 falls to 700 and not 681. The
    // tolerance absorbs float results such as 0.84.
    for (const auto& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-4) << c.what;

    // Rank numbers run from 0 to 9 in the table above, so ten names must exist before index 9 is
    // read.
    ASSERT_EQ(honour_ranks().size(), 10u);
    EXPECT_STREQ(honour_ranks()[0].name, "Recruit");
    EXPECT_STREQ(honour_ranks()[9].name, "Legend");
}

TEST(game_rules, attribute_growth) {
    // The fields start with health and strength and end with intelligence. Levels outside 1 to 40
    // give the values of the nearest end, as 77 and -4 do below.
    EXPECT_EQ(base_attributes("warrior", 1), (attributes{10, 8, 4, 2}));
    EXPECT_EQ(base_attributes("warrior", 40), (attributes{40, 48, 20, 12}));
    EXPECT_EQ(base_attributes("warrior", 77), (attributes{40, 48, 20, 12}));
    EXPECT_EQ(base_attributes("warrior", -4), (attributes{10, 8, 4, 2}));
    // An unknown calling is not an error; it gets a general starting set of its own.
    EXPECT_EQ(base_attributes("someone", 1), (attributes{7, 5, 5, 5}));
    EXPECT_EQ(base_attributes("priest", 40), (attributes{36, 16, 16, 48}));

    // The cap of 64 holds however many points are spent, and no field goes below 0.
    const attributes lavish{100, 100, -100, 100};
    // Base and spent points are summed before the clamp: 40 + 100, 48 + 100 and 12 + 100 stop at
    // 64, and 20 - 100 stops at 0.
    EXPECT_EQ(effective_attributes("warrior", 40, lavish), (attributes{64, 64, 0, 64}));

    // The last argument is the index of the field, so 1 means strength. Level 3 grants three
    // points and two are spent, so one is left; the next line has spent all three.
    EXPECT_TRUE(can_raise_attribute("warrior", 3, attributes{1, 1, 0, 0}, 1));
    EXPECT_FALSE(can_raise_attribute("warrior", 3, attributes{1, 1, 1, 0}, 1));
    EXPECT_FALSE(can_raise_attribute("warrior", 99, attributes{40, 0, 0, 0}, 1));
    // Strength 48 at level 40, plus 16 spent, reaches the cap.
    EXPECT_FALSE(can_raise_attribute("warrior", 40, attributes{0, 16, 0, 0}, 1));
    // 48 + 15 = 63 leaves room for one more, and 15 of the 40 points are spent.
    EXPECT_TRUE(can_raise_attribute("warrior", 40, attributes{0, 15, 0, 0}, 1));
}

}  // namespace
