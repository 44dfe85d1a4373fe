/*
 * Checks how a skill's spell record, which holds its school, targeting, effect and status as text,
 * turns into a typed spell. The first test calls the three text parsers directly; the others go
 * through make_spell, mostly with a skill built by with_spell. A skill without a spell gives an
 * empty optional. Text that matches no name falls back to a fixed value and does not fail, so the
 * tables pin the fallbacks beside the good names.
 */
#include "game/content/spell_from_skill.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillmere;

// Takes the record by value, so setting present leaves the caller's copy alone. The flag is set
// here whatever the caller gave, which lets the tests fill in just the fields they care about.
skill with_spell(skill_spell s) {
    skill made;
    made.id = "test_skill";
    made.name = "Test Skill";
    s.present = true;
    made.spell = std::move(s);
    return made;
}

TEST(make_spell, text_tables) {
    struct school_case {
        const char* text;
        spell_school school;
    };
    // Names must match exactly, so "Fire" ends as arcane just as "ice" does. Since arcane is also
    // the fallback, its own row cannot tell a match from a miss.
    for (const auto& c : {school_case{"fire", spell_school::fire}, {"frost", spell_school::frost},
                          {"shadow", spell_school::shadow}, {"holy", spell_school::holy},
                          {"nature", spell_school::nature}, {"physical", spell_school::physical},
                          {"arcane", spell_school::arcane}, {"ice", spell_school::arcane},
                          {"Fire", spell_school::arcane}, {"", spell_school::arcane}}) {
        EXPECT_EQ(parse_spell_school(c.text), c.school) << c.text;
    }
    struct targeting_case {
        const char* text;
        spell_targeting targeting;
    };
    // The fallback here is single_target. "ground" shows that the start of a name is not enough to
    // match "ground_area".
    for (const auto& c : {targeting_case{"self", spell_targeting::self}, {"ground_area", spell_targeting::ground_area},
                          {"Self", spell_targeting::single_target}, {"ground", spell_targeting::single_target},
                          {"single_target", spell_targeting::single_target}}) {
        EXPECT_EQ(parse_spell_targeting(c.text), c.targeting) << c.text;
    }
    const char* effects[] = {"damage", "healing", "status", "dispel", "leap",
                             "fetch",  "close",   "drain",  "exchange", "revive"};
    // The order of effects has to be the order of the enumerators: "leap" at index 4 must parse to
    // the enumerator of value 4. Inserting an enumerator in the middle breaks the rows after it.
    for (int value = 0; value < 10; ++value) {
        EXPECT_EQ(parse_spell_effect(effects[value]), static_cast<spell_effect>(value)) << effects[value];
    }
    // Near misses fall back to damage: a shortened name, and a name with a leading space, which is
    // not trimmed.
    EXPECT_EQ(parse_spell_effect("heal"), spell_effect::damage);
    EXPECT_EQ(parse_spell_effect(" status"), spell_effect::damage);
}

TEST(make_spell, fields_and_defaults) {
    skill none;
    none.id = "idle";
    EXPECT_FALSE(make_spell(none).has_value());

    skill_spell s;
    s.school = "frost";
    s.targeting = "ground_area";
    s.effect = "drain";
    s.power = 12;
    s.scales = true;
    s.share_of_their_health = true;
    s.only_below = 0.3f;
    s.keeps = 0.5f;
    s.players_only = true;
    s.needs_arrow = true;
    s.two_blades = true;
    s.weapon = "bow";
    s.strikes = 3;
    s.status_chance = 0.4f;
    s.radius = 6;
    s.cast_time = 1.5f;
    s.cooldown = 9;
    s.mana_cost = 30;
    s.animation = "Cast";
    s.animation_speed = 2;
    s.fit_animation = false;
    s.while_moving = true;
    s.colour = {1, 0, 0};
    s.status_power = 0.7f;
    const auto made = make_spell(with_spell(s));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->id, "test_skill");
    EXPECT_EQ(made->name, "Test Skill");
    EXPECT_EQ(made->school, spell_school::frost);
    EXPECT_EQ(made->targeting, spell_targeting::ground_area);
    EXPECT_EQ(made->effect, spell_effect::drain);
    EXPECT_FLOAT_EQ(made->power, 12);
    // The five flags share one expectation, so a failure here does not tell which of them was
    // lost.
    EXPECT_TRUE(made->scales && made->share_of_their_health && made->players_only && made->needs_arrow &&
                made->two_blades);
    EXPECT_FLOAT_EQ(made->only_below, 0.3f);
    EXPECT_FLOAT_EQ(made->keeps, 0.5f);
    EXPECT_EQ(made->weapon, "bow");
    EXPECT_EQ(made->strikes, 3);
    EXPECT_FLOAT_EQ(made->status_chance, 0.4f);
    EXPECT_FLOAT_EQ(made->radius, 6);
    EXPECT_FLOAT_EQ(made->range, 28);  // the skill's default replaces the record's 25
    EXPECT_FLOAT_EQ(made->cast_time, 1.5f);
    EXPECT_FLOAT_EQ(made->cooldown, 9);
    EXPECT_FLOAT_EQ(made->mana_cost, 30);
    EXPECT_EQ(made->animation, "Cast");
    EXPECT_FLOAT_EQ(made->animation_speed, 2);
    EXPECT_FALSE(made->fit_animation);
    // The sense is turned round on the way: while_moving = true in the record becomes
    // moving_interrupts = false in the spell.
    EXPECT_FALSE(made->moving_interrupts);
    EXPECT_EQ(made->colour, glm::vec3(1, 0, 0));

    // The opposite setting, so that a moving_interrupts stuck at false would be noticed.
    skill_spell still;
    still.cast_time = 2;
    still.while_moving = false;
    EXPECT_TRUE(make_spell(with_spell(still))->moving_interrupts);
}

TEST(make_spell, statuses) {
    struct status_case {
        const char* what;
        const char* effect;
        const char* status;
        float seconds;
        float power;
        status_kind kind;
        float expected_seconds;
        float expected_power;
    };
    // For a "status" spell an unknown name gives might for 10 seconds at power 0, and the given 3
    // and 5 are dropped. For other effects an unknown or missing name keeps the power and sets the
    // seconds to 0: "burning" for 4 seconds at power 40 becomes 0 seconds at 40. The kind still
    // reads might there, so the zero seconds are what tell the two apart.
    const status_case cases[] = {
        {"status spell", "status", "stunned", 3, 5, status_kind::stunned, 3, 5},
        {"status spell, unknown name", "status", "Stunned", 3, 5, status_kind::might, 10, 0},
        {"status spell, no name", "status", "", 3, 5, status_kind::might, 10, 0},
        // A damaging spell's blows carry only a status that the skill names.
        {"damage, no status", "damage", "", 0, 40, status_kind::might, 0, 40},
        {"damage, unknown status", "damage", "burning", 4, 40, status_kind::might, 0, 40},
        {"damage with hobbled", "damage", "hobbled", 4, 40, status_kind::hobbled, 4, 40},
        {"drain with frailty", "drain", "frailty", 6, 20, status_kind::frailty, 6, 20},
        {"healing, no status", "healing", "", 5, 30, status_kind::might, 0, 30},
    };
    for (const auto& c : cases) {
        skill_spell s;
        s.effect = c.effect;
        s.status = c.status;
        s.status_seconds = c.seconds;
        s.power = c.power;
        const auto made = make_spell(with_spell(s));
        // Stops the test on an empty result, because the lines below read through the optional.
        ASSERT_TRUE(made.has_value()) << c.what;
        EXPECT_EQ(made->status, c.kind) << c.what;
        EXPECT_FLOAT_EQ(made->status_seconds, c.expected_seconds) << c.what;
        EXPECT_FLOAT_EQ(made->power, c.expected_power) << c.what;
    }
}

}  // namespace
