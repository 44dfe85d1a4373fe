/*
 * Checks the spell record, the registry of four character classes and the lookup of their built-in
 * spells. The registry hands out references to stored records, and the spell lookup returns a
 * pointer into those same records, or null for an unknown id. Tests therefore change only their
 * own copies, so the shared records stay as they were for the tests that follow.
 */
#include "game/content/character_class.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using quillmere::character_class_id;
using quillmere::spell;
using quillmere::spell_effect;
using quillmere::spell_school;
using quillmere::spell_targeting;
using quillmere::status_kind;

// Covers fields that none of the constructors takes as an argument, so the same values must hold
// for a blank spell and for both constructor forms.
void expect_spell_defaults(const spell& s) {
    EXPECT_EQ(s.strikes, 1);
    EXPECT_FLOAT_EQ(s.status_chance, 1.0f);
    EXPECT_EQ(s.status, status_kind::might);
    EXPECT_FLOAT_EQ(s.status_seconds, 10.0f);
    EXPECT_FLOAT_EQ(s.mana_cost, 0.0f);
    EXPECT_FLOAT_EQ(s.animation_speed, 1.0f);
    EXPECT_TRUE(s.fit_animation);
    EXPECT_TRUE(s.moving_interrupts);
    EXPECT_FALSE(s.players_only || s.needs_arrow || s.two_blades);
    EXPECT_TRUE(s.weapon.empty());
    EXPECT_FALSE(s.scales || s.share_of_their_health);
    EXPECT_FLOAT_EQ(s.only_below, 0.0f);
    EXPECT_FLOAT_EQ(s.keeps, 0.0f);
}

TEST(spell, defaults_and_reversed_timing_arguments) {
    const spell blank;
    expect_spell_defaults(blank);
    EXPECT_EQ(blank.targeting, spell_targeting::single_target);
    EXPECT_FLOAT_EQ(blank.range, 25.0f);
    EXPECT_FLOAT_EQ(blank.cooldown, 1.5f);
    EXPECT_EQ(blank.animation, "Interact");
    EXPECT_EQ(blank.colour, glm::vec3(0.6f, 0.6f, 1.0f));

    // Arguments come as cooldown, cast time, range, radius.
    const spell full("a", "A", spell_school::fire, spell_targeting::ground_area, spell_effect::healing, 5.0f, 1.0f,
                     2.0f, 3.0f, 4.0f, "Clip", glm::vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(full.cooldown, 1.0f);
    EXPECT_FLOAT_EQ(full.cast_time, 2.0f);
    EXPECT_FLOAT_EQ(full.range, 3.0f);
    EXPECT_FLOAT_EQ(full.radius, 4.0f);
    EXPECT_EQ(full.targeting, spell_targeting::ground_area);
    EXPECT_EQ(full.effect, spell_effect::healing);
    EXPECT_EQ(full.animation, "Clip");
    expect_spell_defaults(full);

    // This form has no targeting argument and must fall back to single target, with the numbers in
    // the same order as in the long form.
    const spell short_form("b", "B", spell_school::frost, spell_effect::drain, 6.0f, 1.0f, 2.0f, 3.0f, 4.0f, "Clip",
                           glm::vec3(0, 1, 0));
    EXPECT_EQ(short_form.targeting, spell_targeting::single_target);
    EXPECT_FLOAT_EQ(short_form.cooldown, 1.0f);
    EXPECT_FLOAT_EQ(short_form.radius, 4.0f);
    expect_spell_defaults(short_form);

    spell no_blows = short_form;
    // A negative count still gives one blow.
    no_blows.strikes = -2;
    EXPECT_EQ(no_blows.blow_count(), 1);
}

TEST(spell, moving_into_an_engaged_slot_replaces_it) {
    std::optional<spell> slot = spell("old", "Old", spell_school::holy, spell_effect::healing, 1, 1, 1, 1, 1,
                                      "OldClip", glm::vec3(1));
    slot->weapon = "bow";
    spell fresh("new", "New", spell_school::shadow, spell_effect::damage, 2, 2, 2, 2, 2, "NewClip", glm::vec3(0));
    // The optional already holds a spell, so this runs the spell's move assignment, not its
    // constructor. Every field must be taken over, including empty ones: the new spell's empty
    // weapon has to overwrite "bow".
    slot = std::move(fresh);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->id, "new");
    EXPECT_EQ(slot->animation, "NewClip");
    EXPECT_TRUE(slot->weapon.empty());
}

TEST(character_class, names_and_parsing) {
    // The four ids run from 0 to 3, so 4 is the first value without a name.
    EXPECT_STREQ(quillmere::character_class_id_name(static_cast<character_class_id>(4)), "unknown");
    // Starts on a valid class so that the loop can show a failed parse leaves it untouched.
    // Matching is exact: capitals and trailing spaces fail, and so does "unknown", the name given
    // to stray values.
    character_class_id id = character_class_id::warrior;
    for (const char* bad : {"Magician", "magician ", "unknown", ""}) {
        EXPECT_FALSE(quillmere::parse_character_class_id(bad, id)) << bad;
        EXPECT_EQ(id, character_class_id::warrior);
    }
    EXPECT_TRUE(quillmere::parse_character_class_id("priest", id));
    EXPECT_EQ(id, character_class_id::priest);
    ASSERT_EQ(quillmere::all_character_class_ids().size(), 4u);
}

TEST(character_class, registry_falls_back_to_the_magician) {
    // One value above the range and one below it; both must give the magician's record, not a read
    // outside the registry.
    for (int stray : {7, -1}) {
        const auto& record = quillmere::character_class_of(static_cast<character_class_id>(stray));
        EXPECT_EQ(record.name, "Magician");
        EXPECT_EQ(record.model, "characters/Wizard.gltf");
    }
    const auto& warrior = quillmere::character_class_of(character_class_id::warrior);
    EXPECT_EQ(warrior.name, "Warrior");
    EXPECT_FLOAT_EQ(warrior.max_health, 180.0f);
    EXPECT_EQ(warrior.clips.casting, "Sword_Attack");
    EXPECT_EQ(warrior.clips.idle, "Idle");
}

TEST(character_class, defaults_and_built_in_spells) {
    const quillmere::character_class blank;
    EXPECT_EQ(blank.weapon_bone, "Weapon.R");
    EXPECT_EQ(blank.offhand_bone, "Fist.L");
    EXPECT_FLOAT_EQ(blank.scale, 1.0f);
    EXPECT_FLOAT_EQ(blank.max_health, 100.0f);
    EXPECT_FLOAT_EQ(blank.run_speed, 4.5f);
    EXPECT_EQ(blank.colour, glm::vec3(1.0f));
    EXPECT_EQ(blank.clips.hit, "RecieveHit");
    EXPECT_EQ(blank.clips.stunned, "Stunned2");
    EXPECT_TRUE(blank.clips.rest.empty());
    EXPECT_EQ(blank.spell_count(), 0);

    // Collects the spell ids of every class. Four classes with eight spells each give 32 distinct
    // ids only if no two spells share one, which the lookup by id alone depends on.
    std::set<std::string> ids;
    for (character_class_id id : quillmere::all_character_class_ids()) {
        const auto& record = quillmere::character_class_of(id);
        EXPECT_EQ(record.id, id);
        EXPECT_EQ(record.spell_count(), 8);
        for (const auto& slot : record.spells) ids.insert(slot->id);
    }
    EXPECT_EQ(ids.size(), 32u);

    const spell* fireball = quillmere::find_builtin_spell("fireball");
    ASSERT_NE(fireball, nullptr);
    // Compares addresses, not contents: the lookup must return the spell stored in the magician's
    // second slot, not a copy of it.
    EXPECT_EQ(fireball, &*quillmere::character_class_of(character_class_id::magician).spells[1]);
    EXPECT_FLOAT_EQ(fireball->cooldown, 4.0f);
    EXPECT_FLOAT_EQ(fireball->cast_time, 1.2f);
    EXPECT_FLOAT_EQ(fireball->range, 30.0f);
    EXPECT_EQ(quillmere::find_builtin_spell("lightning_strike"), nullptr);

    const spell* storm = quillmere::find_builtin_spell("meteor_storm");
    ASSERT_NE(storm, nullptr);
    EXPECT_EQ(storm->targeting, spell_targeting::ground_area);
    EXPECT_FLOAT_EQ(storm->radius, 6.5f);
    EXPECT_FLOAT_EQ(storm->cast_time, 1.8f);

    struct status_case {
        const char* id;
        status_kind kind;
        float seconds;
    };
    // The first four spells set a status and duration of their own. Cleave expects might for 10
    // seconds, the values a spell has by default, which shows that it leaves both alone.
    for (const auto& c : {status_case{"mana_shield", status_kind::ward, 15}, {"rallying_cry", status_kind::might, 15},
                          {"renew", status_kind::renewal, 12}, {"shadow_word_pain", status_kind::affliction, 12},
                          {"cleave", status_kind::might, 10}}) {
        const spell* s = quillmere::find_builtin_spell(c.id);
        // Stops the test on a missing id, since the next checks read through the pointer.
        ASSERT_NE(s, nullptr) << c.id;
        EXPECT_EQ(s->status, c.kind) << c.id;
        EXPECT_FLOAT_EQ(s->status_seconds, c.seconds) << c.id;
    }
    EXPECT_EQ(quillmere::find_builtin_spell("evasion")->targeting, spell_targeting::self);
    EXPECT_EQ(quillmere::find_builtin_spell("dispel_magic")->effect, spell_effect::dispel);
}

TEST(character_class, copies_are_independent) {
    // Declared as a value, so the stored record is copied; a reference here would not allow the
    // edits below.
    quillmere::character_class copy = quillmere::character_class_of(character_class_id::rogue);
    quillmere::character_class second = copy;
    copy.model = "characters/Other.gltf";
    copy.scale = 2.0f;
    copy.clips.idle = "Lounge";
    // Empties a slot in the copy only; the stored rogue must still count eight spells, and the
    // second copy must keep the old model.
    copy.spells[0].reset();
    const auto& stored = quillmere::character_class_of(character_class_id::rogue);
    EXPECT_EQ(stored.model, "characters/Rogue.gltf");
    EXPECT_FLOAT_EQ(stored.scale, 0.62f);
    EXPECT_EQ(stored.clips.idle, "Idle");
    EXPECT_EQ(stored.spell_count(), 8);
    EXPECT_EQ(second.model, "characters/Rogue.gltf");
}

}  // namespace
