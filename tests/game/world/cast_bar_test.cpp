/*
 * Drives a cast_bar with small hand-made spells and units, and compares the results of try_cast,
 * the callbacks and the cooldowns with what is expected. Time passes only through update, which
 * also takes the caster's position and whether the caster moves, so the tests need no clock. A
 * cast without a cast time is released inside try_cast; a longer one is carried by update until it
 * is released or cancelled. The spell's cooldown starts on release and is kept under the spell's
 * id, so it outlasts changes to the slots, while a short global cooldown holds the whole bar.
 */
#include "game/world/cast_bar.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/world/test_unit.hpp"

namespace {

using quillmere::cast_bar;
using quillmere::cast_result;
using quillmere::faction;
using quillmere::spell;
using quillmere::spell_effect;
using quillmere::spell_target;
using quillmere::spell_targeting;
using quillmere::status_kind;
using qm_test::make_unit;

// The defaults make an instant spell with a 5 second cooldown and a range of 10. Fields not set
// here, such as moving_interrupts and players_only, keep the spell type's own defaults. The shown
// name differs from the id, so a lookup that used the wrong one would fail.
spell bar_spell(const std::string& id, spell_targeting targeting, spell_effect effect, float cooldown = 5.0f,
                 float cast_time = 0.0f, float range = 10.0f) {
    spell s;
    s.id = id;
    s.name = id + " shown";
    s.targeting = targeting;
    s.effect = effect;
    s.cooldown = cooldown;
    s.cast_time = cast_time;
    s.range = range;
    return s;
}

// A unit target carries no point of its own: the flag is false and the zero vector is a filler. A
// ground target is the reverse, with a point and no unit.
spell_target at_unit(std::shared_ptr<quillmere::unit> u) { return {glm::vec3(0.0f), std::move(u), false}; }
spell_target at_point(const glm::vec3& p) { return {p, nullptr, true}; }

// The caster stands here throughout, so a target's x and z alone give its distance on the ground.
const glm::vec3 origin{0.0f};

// Each row breaks one rule, or two at once to show which is reported first: a dead caster comes
// before an empty slot, a running cast and a cooldown before a dead target.
TEST(cast_bar, checks_run_in_order) {
    // At (3, 0, 4) the distance is exactly 5, which the row for the range edge uses with a range
    // of 5: equal still counts as inside.
    const auto foe = make_unit("foe", faction::monsters, 100, {3, 0, 4});
    const auto far_foe = make_unit("far", faction::monsters, 100, {30, 0, 0});
    // 50 units up but 0 along the ground, so it is within a range of 10 if height is ignored.
    const auto above = make_unit("above", faction::monsters, 100, {0, 50, 0});
    const auto dead_foe = make_unit("dead", faction::monsters, 100, {1, 0, 0});
    dead_foe->set_health(0);
    const auto dead_friend = make_unit("fallen", faction::humans, 100, {1, 0, 0});
    dead_friend->set_health(0);
    const auto friend_unit = make_unit("friend", faction::humans, 100, {1, 0, 0});
    // Its faction counts as a player's for spells that work on players only, unlike the monsters
    // of the other rows.
    const auto orc = make_unit("orc", faction::smorcs, 100, {1, 0, 0});

    const spell bolt = bar_spell("bolt", spell_targeting::single_target, spell_effect::damage);
    // Its 2 second cast time keeps the bar busy, which the row for a running cast relies on.
    const spell slow_bolt = bar_spell("slow", spell_targeting::single_target, spell_effect::damage, 5, 2);
    // With a range of 0 it can still start without a target, because it then falls on the caster.
    const spell heal = bar_spell("heal", spell_targeting::single_target, spell_effect::healing, 5, 0, 0);
    const spell raise = bar_spell("raise", spell_targeting::single_target, spell_effect::revive);
    const spell dispel = bar_spell("cleanse", spell_targeting::single_target, spell_effect::dispel);
    const spell rain = bar_spell("rain", spell_targeting::ground_area, spell_effect::damage);
    const spell nova = bar_spell("nova", spell_targeting::self, spell_effect::damage, 5, 0, 0);
    spell duel = bolt;
    duel.id = "duel";
    duel.players_only = true;
    // Two status spells differ only in their status: without a target, frailty is refused and ward
    // goes to the caster.
    spell curse = bar_spell("curse", spell_targeting::single_target, spell_effect::status);
    curse.status = status_kind::frailty;
    spell shield = bar_spell("shield", spell_targeting::single_target, spell_effect::status);
    shield.status = status_kind::ward;

    using setup = std::function<void(cast_bar&)>;
    const setup none = [](cast_bar&) {};
    struct check_case {
        const char* what;
        spell in_slot;
        setup prepare;
        std::size_t slot;
        spell_target target;
        bool alive;
        cast_result expected;
    };
    // Two ground rows bracket the range of 10: (0, 0, 11) is too far, while (0, 9, 9) passes, as
    // its ground distance is 9 although its full distance is about 12.7.
    const std::vector<check_case> cases = {
        {"dead caster before empty slot", bolt, [](cast_bar& b) { b.clear_slot(0); }, 0, at_unit(foe), false,
         cast_result::caster_dead},
        {"empty slot", bolt, [](cast_bar& b) { b.clear_slot(0); }, 0, at_unit(foe), true, cast_result::empty_slot},
        {"slot past the bar", bolt, none, 8, at_unit(foe), true, cast_result::empty_slot},
        {"already casting before cooldown", bolt,
         [&](cast_bar& b) {
             b.set_slot(1, slow_bolt);
             // An ASSERT inside a lambda leaves only the lambda, so the row's own check still runs
             // after a failed preparation.
             ASSERT_EQ(b.try_cast(1, at_unit(foe), origin, true), cast_result::started);
         },
         0, at_unit(dead_foe), true, cast_result::already_casting},
        {"slot cooldown before target", bolt,
         [&](cast_bar& b) { ASSERT_EQ(b.try_cast(0, at_unit(foe), origin, true), cast_result::started); }, 0,
         at_unit(dead_foe), true, cast_result::on_cooldown},
        {"global cooldown", bolt,
         [&](cast_bar& b) {
             // Another spell is cast from another slot, so the only thing that can hold slot 0 is
             // the global cooldown.
             b.set_slot(1, nova);
             ASSERT_EQ(b.try_cast(1, {}, origin, true), cast_result::started);
         },
         0, at_unit(foe), true, cast_result::on_cooldown},
        {"shared cooldown of the name", bolt,
         [&](cast_bar& b) {
             b.set_slot(1, bolt);
             ASSERT_EQ(b.try_cast(1, at_unit(foe), origin, true), cast_result::started);
             // 0.2 seconds outlasts the global cooldown of 0.1, so the refusal that follows comes
             // from the 4.8 seconds left on the spell itself, even though its slot was emptied and
             // refilled.
             b.update(0.2f, origin, false);
             b.clear_slot(0);
             b.set_slot(0, bolt);
         },
         0, at_unit(foe), true, cast_result::on_cooldown},
        {"dead target", bolt, none, 0, at_unit(dead_foe), true, cast_result::target_dead},
        {"revive on the living", raise, none, 0, at_unit(friend_unit), true, cast_result::wrong_target},
        {"revive on the dead", raise, none, 0, at_unit(dead_friend), true, cast_result::started},
        {"players only against a creature", duel, none, 0, at_unit(foe), true, cast_result::players_only},
        {"players only against a player", duel, none, 0, at_unit(orc), true, cast_result::started},
        {"damage without a target", bolt, none, 0, {}, true, cast_result::needs_target},
        {"harmful status without a target", curse, none, 0, {}, true, cast_result::needs_target},
        {"heal without a target aims at the caster", heal, none, 0, {}, true, cast_result::started},
        {"helpful status without a target", shield, none, 0, {}, true, cast_result::started},
        {"dispel without a target", dispel, none, 0, {}, true, cast_result::started},
        {"target out of range", bolt, none, 0, at_unit(far_foe), true, cast_result::out_of_range},
        {"range is on the ground plane", bolt, none, 0, at_unit(above), true, cast_result::started},
        {"range edge is inside", bar_spell("edge", spell_targeting::single_target, spell_effect::damage, 5, 0, 5),
         none, 0, at_unit(foe), true, cast_result::started},
        {"ground area without a point", rain, none, 0, at_unit(foe), true, cast_result::needs_target},
        {"ground area too far", rain, none, 0, at_point({0, 0, 11}), true, cast_result::out_of_range},
        {"ground area", rain, none, 0, at_point({0, 9, 9}), true, cast_result::started},
        {"self has no range check", nova, none, 0, at_point({500, 0, 0}), true, cast_result::started},
    };
    for (const check_case& c : cases) {
        // A new bar for each row keeps cooldowns and running casts from reaching the next one. The
        // slot is filled before prepare, which may empty it again.
        cast_bar bar;
        bar.set_slot(0, c.in_slot);
        c.prepare(bar);
        EXPECT_EQ(bar.try_cast(c.slot, c.target, origin, c.alive), c.expected) << c.what;
    }
    EXPECT_STREQ(quillmere::cast_result_name(cast_result::players_only), "only against another player");
}

TEST(cast_bar, instant_cast_releases_within_the_call) {
    cast_bar bar;
    const spell bolt = bar_spell("bolt", spell_targeting::single_target, spell_effect::damage, 5);
    const spell other = bar_spell("other", spell_targeting::single_target, spell_effect::damage, 3);
    bar.set_slot(0, bolt);
    // The same spell sits in slots 0 and 4, so casting it from one must show its cooldown on both.
    bar.set_slot(4, bolt);
    bar.set_slot(2, other);
    const auto foe = make_unit("foe", faction::monsters, 100, {2, 0, 0});
    std::vector<std::string> calls;
    bar.on_start = [&](const spell& s) { calls.push_back("start " + s.id); };
    bar.on_release = [&](const spell& s, const spell_target& t) {
        calls.push_back("release " + s.id);
        // The cast has already ended when the release is reported, so a callback that asks the bar
        // sees it idle.
        EXPECT_FALSE(bar.is_casting());
        EXPECT_EQ(t.unit, foe);
        // The target was passed without a point; by the time of release the bar has filled in the
        // unit's position.
        EXPECT_TRUE(t.has_point);
        EXPECT_EQ(t.point, foe->position());
    };
    bar.on_cancel = [&](const spell& s) { calls.push_back("cancel " + s.id); };

    EXPECT_EQ(bar.try_cast(0, at_unit(foe), origin, true), cast_result::started);
    // Comparing the whole list fixes the order and also shows that no cancel was reported.
    EXPECT_EQ(calls, (std::vector<std::string>{"start bolt", "release bolt"}));
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(0), 5.0f);
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(4), 5.0f);
    // The global cooldown is running at this moment, yet it is not part of a slot's own seconds:
    // slot 2 reads 0 and is refused all the same a few lines below.
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(2), 0.0f);
    EXPECT_FLOAT_EQ(bar.global_cooldown(), 0.1f);
    EXPECT_FLOAT_EQ(bar.shared_cooldown("bolt"), 5.0f);
    EXPECT_EQ(bar.try_cast(0, at_unit(foe), origin, true), cast_result::on_cooldown);
    // The global cooldown holds every slot for a tenth of a second.
    EXPECT_EQ(bar.try_cast(2, at_unit(foe), origin, true), cast_result::on_cooldown);
    bar.update(0.1f, origin, false);
    EXPECT_FLOAT_EQ(bar.global_cooldown(), 0.0f);
    EXPECT_FALSE(bar.is_ready(0));
    EXPECT_TRUE(bar.is_ready(2));
    // 4.9 of 5 seconds are left, which is 0.98; the fraction counts down towards 0.
    EXPECT_NEAR(bar.cooldown_fraction(0), 0.98f, 1e-5);
    EXPECT_EQ(bar.try_cast(2, at_unit(foe), origin, true), cast_result::started);
}

TEST(cast_bar, shared_cooldowns_survive_refilling_the_slots) {
    cast_bar bar;
    const spell bolt = bar_spell("bolt", spell_targeting::self, spell_effect::damage, 5);
    const spell free_spell = bar_spell("free", spell_targeting::self, spell_effect::damage, 0);
    bar.set_slot(0, bolt);
    bar.set_slot(1, free_spell);
    ASSERT_EQ(bar.try_cast(0, {}, origin, true), cast_result::started);
    // One second ends the global cooldown, so the free spell can start, and leaves 4 seconds on
    // bolt.
    bar.update(1.0f, origin, false);
    ASSERT_EQ(bar.try_cast(1, {}, origin, true), cast_result::started);
    // A spell with a cooldown of 0 leaves no shared cooldown behind.
    EXPECT_FLOAT_EQ(bar.shared_cooldown("free"), 0.0f);

    // A page switch: every slot cleared and refilled, the spell now in another slot.
    for (std::size_t i = 0; i < cast_bar::slot_count; ++i) bar.clear_slot(i);
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(0), 0.0f);
    bar.set_slot(6, bolt);
    // The refilled slot takes up the remaining 5 - 1 = 4 seconds rather than starting ready or at
    // the full 5.
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(6), 4.0f);
    EXPECT_EQ(bar.try_cast(6, {}, origin, true), cast_result::on_cooldown);

    bar.update(4.0f, origin, false);
    EXPECT_FLOAT_EQ(bar.shared_cooldown("bolt"), 0.0f);
    // Refilling after the time has run out must not bring the old cooldown back.
    bar.clear_slot(6);
    bar.set_slot(6, bolt);
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(6), 0.0f);
    EXPECT_EQ(bar.try_cast(6, {}, origin, true), cast_result::started);
}

TEST(cast_bar, casts_in_progress_follow_or_lose_their_target) {
    struct follow_case {
        const char* what;
        spell cast;
        glm::vec3 target_at;
        bool target_dead;
        // Run between the two half-second updates, so the change strikes in the middle of a 1
        // second cast.
        std::function<void(qm_test::test_unit&)> during;
        bool moving;
        std::vector<std::string> expected;
    };
    spell still = bar_spell("still", spell_targeting::single_target, spell_effect::damage, 5, 1.0f);
    still.moving_interrupts = false;
    const auto nothing = [](qm_test::test_unit&) {};
    // With a range of 10, walking to (0, 0, 11) loses the target, but rising to (0, 90, 0) does
    // not, since the ground distance stays 0. A dead target ends a damage cast and is what a
    // revive needs.
    const std::vector<follow_case> cases = {
        {"completes", bar_spell("bolt", spell_targeting::single_target, spell_effect::damage, 5, 1.0f),
         {3, 0, 0}, false, nothing, false, {"start bolt", "release bolt"}},
        {"moving cancels", bar_spell("bolt", spell_targeting::single_target, spell_effect::damage, 5, 1.0f),
         {3, 0, 0}, false, nothing, true, {"start bolt", "cancel bolt"}},
        {"moving does not cancel an unflagged spell", still, {3, 0, 0}, false, nothing, true,
         {"start still", "release still"}},
        {"target dies", bar_spell("bolt", spell_targeting::single_target, spell_effect::damage, 5, 1.0f),
         {3, 0, 0}, false, [](qm_test::test_unit& u) { u.take_damage(1000); }, false,
         {"start bolt", "cancel bolt"}},
        {"target walks out of range",
         bar_spell("bolt", spell_targeting::single_target, spell_effect::damage, 5, 1.0f), {3, 0, 0}, false,
         [](qm_test::test_unit& u) { u.set_position({0, 0, 11}); }, false, {"start bolt", "cancel bolt"}},
        {"target climbs straight up", bar_spell("bolt", spell_targeting::single_target, spell_effect::damage, 5, 1.0f),
         {0, 0, 0}, false, [](qm_test::test_unit& u) { u.set_position({0, 90, 0}); }, false,
         {"start bolt", "release bolt"}},
        {"revive of the dead runs to completion",
         bar_spell("raise", spell_targeting::single_target, spell_effect::revive, 5, 1.0f), {3, 0, 0}, true,
         nothing, false, {"start raise", "release raise"}},
    };
    for (const follow_case& c : cases) {
        cast_bar bar;
        bar.set_slot(3, c.cast);
        std::vector<std::string> calls;
        bar.on_start = [&](const spell& s) { calls.push_back("start " + s.id); };
        bar.on_release = [&](const spell& s, const spell_target&) { calls.push_back("release " + s.id); };
        bar.on_cancel = [&](const spell& s) { calls.push_back("cancel " + s.id); };
        const auto target = make_unit("t", faction::humans, 100, c.target_at);
        if (c.target_dead) target->set_health(0);
        ASSERT_EQ(bar.try_cast(3, at_unit(target), origin, true), cast_result::started) << c.what;
        EXPECT_EQ(bar.casting_slot(), 3u);
        bar.update(0.5f, origin, false);
        // Half of the 1 second cast has passed; the second update below would complete it unless
        // something cancels it first.
        EXPECT_FLOAT_EQ(bar.cast_progress(), 0.5f) << c.what;
        c.during(*target);
        bar.update(0.5f, origin, c.moving);
        EXPECT_EQ(calls, c.expected) << c.what;
        EXPECT_FALSE(bar.is_casting()) << c.what;
        // An idle bar reports full progress, after a cancel as well as after a release.
        EXPECT_FLOAT_EQ(bar.cast_progress(), 1.0f) << c.what;
        // The bar lets go of its target when the cast ends, either way.
        EXPECT_EQ(bar.target().unit, nullptr) << c.what;
        const bool released = calls.back().starts_with("release");
        // The full 5 seconds start at the release inside the last update, with none of that
        // update's time taken off. A cancelled cast costs no cooldown.
        EXPECT_FLOAT_EQ(bar.cooldown_seconds(3), released ? 5.0f : 0.0f) << c.what;
    }
}

TEST(cast_bar, clearing_slots_during_a_cast) {
    cast_bar bar;
    const spell slow = bar_spell("slow", spell_targeting::self, spell_effect::healing, 5, 2.0f);
    bar.set_slot(0, slow);
    bar.set_slot(1, slow);
    std::vector<std::string> calls;
    bar.on_cancel = [&](const spell& s) {
        calls.push_back("cancel " + s.id);
        EXPECT_NE(bar.spell_in_slot(bar.casting_slot()), nullptr);  // the slot empties after the callback
    };
    bar.on_release = [&](const spell& s, const spell_target&) { calls.push_back("release " + s.id); };
    ASSERT_EQ(bar.try_cast(0, {}, origin, true), cast_result::started);
    // The cast belongs to slot 0, so emptying another slot with the same spell leaves it running.
    bar.clear_slot(1);
    EXPECT_TRUE(bar.is_casting());
    ASSERT_NE(bar.casting_spell(), nullptr);
    // Emptying the casting slot cancels the cast first and removes the spell afterwards.
    bar.clear_slot(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel slow"}));
    EXPECT_FALSE(bar.is_casting());
    EXPECT_EQ(bar.spell_in_slot(0), nullptr);
    // With nothing being cast this does nothing, so the count of callbacks stays at 1.
    bar.interrupt_cast();
    EXPECT_EQ(calls.size(), 1u);

    // The death of the hero interrupts.
    bar.set_slot(2, slow);
    // No time has passed since the first cast, so this start also shows that a cancelled cast
    // leaves neither its own cooldown nor the global one behind.
    ASSERT_EQ(bar.try_cast(2, {}, origin, true), cast_result::started);
    bar.interrupt_cast();
    EXPECT_EQ(calls.back(), "cancel slow");
    EXPECT_FALSE(bar.is_casting());

    // Readers outside the bar and on spells without cooldown.
    EXPECT_EQ(bar.spell_in_slot(8), nullptr);
    EXPECT_FALSE(bar.is_ready(8));
    EXPECT_FLOAT_EQ(bar.cooldown_seconds(9), 0.0f);
    EXPECT_FLOAT_EQ(bar.cooldown_fraction(9), 0.0f);
    bar.set_slot(5, bar_spell("free", spell_targeting::self, spell_effect::healing, 0));
    // A cooldown of 0 must give 0 here, not the NaN that dividing 0 by 0 would produce.
    EXPECT_FLOAT_EQ(bar.cooldown_fraction(5), 0.0f);
    // Writing to a slot past the bar has to be accepted without effect; the test only requires
    // that both calls return.
    bar.set_slot(12, slow);
    bar.clear_slot(12);
}

}  // namespace
