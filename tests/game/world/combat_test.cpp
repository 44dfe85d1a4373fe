/*
 * Plays blows, heals and spells against small sets of units and compares the health, mana,
 * positions, statuses and recorded events with worked figures. Most tests put units into a known
 * state, call the world once per step, and then read the units back. Where events matter, a
 * recorded world collects them and take() hands over what has gathered since the previous call, so
 * it must be drained before the step being measured. Evasion depends on a shared random generator,
 * which is reseeded before each use to make the draw predictable.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/world/combat_random.hpp"
#include "game/world/world.hpp"
#include "tests/game/world/recorded_world.hpp"
#include "tests/game/world/test_unit.hpp"

namespace {

using quillmere::faction;
using quillmere::spell;
using quillmere::spell_effect;
using quillmere::spell_target;
using quillmere::spell_targeting;
using quillmere::status_kind;
using quillmere::world;
using quillmere::world_event;
using quillmere::world_event_kind;
using quillmere::world_events;
using qm_test::make_unit;
using qm_test::recorded_world;
using qm_test::test_unit;
using kinds = std::vector<world_event_kind>;

// Reduces events to their kinds in the order they were recorded, so a row can state the sequence
// as well as the set, such as damaged before died for a lethal blow.
kinds kinds_of(const std::vector<world_event>& events) {
    kinds out;
    for (const world_event& e : events) out.push_back(e.kind);
    return out;
}

// Puts a 30-second status straight onto a unit, bypassing spells and their friend-or-foe checks.
// Without an id the kind's name is used, so a test that wants two effects of one kind side by side
// has to pass different ids.
void give(quillmere::unit& u, status_kind kind, float power, const std::string& id = "") {
    quillmere::status_effect e;
    e.kind = kind;
    e.power = power;
    e.time_left = 30.0f;
    e.id = id.empty() ? quillmere::status_kind_name(kind) : id;
    u.statuses().add(e);
}

// Each row prepares a target with 200 health and a source, sends one hit or heal through
// resolve_hit, and checks the returned amount, the health left and the events together.
TEST(resolve_hit, pipeline) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using prepare = std::function<void(test_unit& target, test_unit& source)>;
    // The dealt figure is used twice: as the value resolve_hit returns and as the amount in the
    // first event. An empty events list means the hit must go entirely unreported, not be reported
    // as 0.
    struct hit_case {
        const char* what;
        prepare setup;
        float amount;
        bool healing;
        float dealt;
        float health_after;
        kinds events;
    };
    const std::vector<hit_case> cases = {
        {"might, frailty and armour",
         [](test_unit& t, test_unit& s) {
             // Might gives 100 × 1.5 = 150 and frailty 150 × 1.2 = 180. The armour of 110 then has
             // to halve that to 90, which leaves 200 - 90 = 110 health.
             give(s, status_kind::might, 0.5f);
             give(t, status_kind::frailty, 0.2f);
             t.set_armour(110);
         },
         100, false, 90, 110, {world_event_kind::damaged}},
        {"guarded target", [](test_unit& t, test_unit&) { give(t, status_kind::guarded, 0.5f); }, 40, false, 20, 180,
         {world_event_kind::damaged}},
        {"encased target", [](test_unit& t, test_unit&) { give(t, status_kind::encased, 1); }, 50, false, 0, 200, {}},
        {"encased source", [](test_unit&, test_unit& s) { give(s, status_kind::encased, 1); }, 50, false, 0, 200, {}},
        {"heal on an encased target",
         [](test_unit& t, test_unit&) {
             // Starting at 100 leaves room for the 30 points. Being encased blocks blows in both
             // directions, as the two rows before show, but must not block healing.
             t.set_health(100);
             give(t, status_kind::encased, 1);
         },
         30, true, 30, 130, {world_event_kind::healed}},
        {"ward soaks part", [](test_unit& t, test_unit&) { give(t, status_kind::ward, 30); }, 50, false, 20, 180,
         {world_event_kind::damaged}},
        {"ward soaks all", [](test_unit& t, test_unit&) { give(t, status_kind::ward, 60); }, 50, false, 0, 200, {}},
        {"unfaltering keeps 1",
         [](test_unit& t, test_unit&) {
             // The blow of 50 is cut to 10 - 1 = 9, and that reduced figure is what gets returned
             // and reported.
             t.set_health(10);
             give(t, status_kind::unfaltering, 1);
         },
         50, false, 9, 1, {world_event_kind::damaged}},
        {"unfaltering at 1",
         [](test_unit& t, test_unit&) {
             // Nothing is left to take above the floor of 1, so the loss is 0 and no damaged event
             // may appear.
             t.set_health(1);
             give(t, status_kind::unfaltering, 1);
         },
         50, false, 0, 1, {}},
        {"unfaltering at half a point",
         [](test_unit& t, test_unit&) {
             // Below the floor, 0.5 - 1 is negative. The loss has to stop at 0, or the blow would
             // raise health to 1 and return a negative amount.
             t.set_health(0.5f);
             give(t, status_kind::unfaltering, 1);
         },
         50, false, 0, 0.5f, {}},
        {"lethal", [](test_unit& t, test_unit&) { t.set_health(30); }, 50, false, 30, 0,
         {world_event_kind::damaged, world_event_kind::died}},
        {"already dead", [](test_unit& t, test_unit&) { t.set_health(0); }, 50, false, 0, 0, {}},
        {"heal caps at the missing health", [](test_unit& t, test_unit&) { t.set_health(190); }, 30, true, 10, 200,
         {world_event_kind::healed}},
        {"heal at full health", [](test_unit&, test_unit&) {}, 30, true, 0, 200, {}},
        {"blow that is not a number", [](test_unit&, test_unit&) {}, nan, false, 0, 200, {}},
        {"infinite blow", [](test_unit&, test_unit&) {}, std::numeric_limits<float>::infinity(), false, 0, 200, {}},
        {"heal that is not a number", [](test_unit& t, test_unit&) { t.set_health(100); }, nan, true, 0, 100, {}},
        {"negative blow", [](test_unit&, test_unit&) {}, -10, false, 0, 200, {}},
    };
    for (const hit_case& c : cases) {
        // A new world and new units for every row keep statuses, health and events of one case out
        // of the next.
        recorded_world w;
        // The target stands away from the source so that the position check below can tell whose
        // place an event carries. Neither unit is added to the world; resolve_hit works from the
        // two references.
        const auto target = make_unit("target", faction::monsters, 200, {4, 0, 2});
        const auto source = make_unit("source", faction::humans, 200);
        c.setup(*target, *source);
        EXPECT_FLOAT_EQ(w.place.resolve_hit(*target, *source, "bolt", c.amount, c.healing), c.dealt) << c.what;
        EXPECT_FLOAT_EQ(target->health(), c.health_after) << c.what;
        const auto events = w.take();
        EXPECT_EQ(kinds_of(events), c.events) << c.what;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].source_id, source->id()) << c.what;
            EXPECT_EQ(events[i].target_id, target->id()) << c.what;
            EXPECT_EQ(events[i].spell, "bolt") << c.what;
            EXPECT_EQ(events[i].position, glm::vec3(4, 0, 2)) << c.what;
            // Only the first event carries the amount. The died event that follows a lethal blow
            // carries 0, so summing event amounts counts the damage once.
            EXPECT_FLOAT_EQ(events[i].amount, i == 0 ? c.dealt : 0.0f) << c.what;
        }
    }
}

// Drawing only when needed keeps the random sequence unchanged for hits that cannot be evaded. The
// second half ties each outcome to the exact value drawn.
TEST(resolve_hit, evasion_draws_only_when_there_is_a_chance) {
    world place;
    const auto source = make_unit("source", faction::humans);
    // No evasive effect (or an encased target): the generator is not touched.
    for (const bool encased : {false, true}) {
        const auto target = make_unit("target", faction::monsters, 1000);
        if (encased) give(*target, status_kind::encased, 1);
        quillmere::seed_random_unit_float(7);
        // Remembers the first value of seed 7. After reseeding, the hit runs, and the next draw
        // must still be that first value; had resolve_hit consumed one, the second value would
        // come out instead.
        const float first = quillmere::random_unit_float();
        quillmere::seed_random_unit_float(7);
        place.resolve_hit(*target, *source, "claw", 10, false);
        EXPECT_EQ(quillmere::random_unit_float(), first) << encased;
    }
    int evaded = 0;
    int landed = 0;
    // Sixty seeds give a spread of draws on both sides of the 0.75 limit. A fresh target per seed
    // keeps health and statuses from building up.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const auto target = make_unit("target", faction::monsters, 1000);
        // The two chances add up to 1.0, which would evade everything. The cap is what lets a draw
        // such as 0.8 still land.
        give(*target, status_kind::evasive, 0.5f, "a");
        give(*target, status_kind::evasive, 0.5f, "b");  // capped at 0.75
        quillmere::seed_random_unit_float(seed);
        // Looks ahead at the value the hit is going to draw. The reseed below rewinds the
        // generator so that resolve_hit sees the same one.
        const float draw = quillmere::random_unit_float();
        ASSERT_GE(draw, 0.0f);
        ASSERT_LT(draw, 1.0f);
        quillmere::seed_random_unit_float(seed);
        const float dealt = place.resolve_hit(*target, *source, "claw", 10, false);
        // The comparison is strict: a draw of 0.74 evades, while exactly 0.75 lands.
        EXPECT_EQ(dealt == 0.0f, draw < 0.75f) << seed;
        (dealt == 0.0f ? evaded : landed)++;
    }
    // Without these two counts the loop could pass with every seed falling on the same side, which
    // would leave one branch unchecked.
    EXPECT_GT(evaded, 0);
    EXPECT_GT(landed, 0);
}

// strike adds conditions in front of a hit: the two units must belong to opposing factions and
// both must be alive. A refusal returns 0.
TEST(resolve_hit, strike_needs_two_living_foes) {
    recorded_world w;
    const auto wolf = make_unit("wolf", faction::monsters);
    const auto bear = make_unit("bear", faction::monsters);
    const auto hero = make_unit("hero", faction::humans);
    EXPECT_FLOAT_EQ(w.place.strike(*wolf, *bear, 10, "claw"), 0.0f);
    EXPECT_FLOAT_EQ(w.place.strike(*wolf, *hero, 10, "claw"), 10.0f);
    const auto events = w.take();
    // A single event for two strikes shows that the refused one between monsters left no trace.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].spell, "claw");
    EXPECT_EQ(events[0].source_id, wolf->id());
    hero->set_health(0);
    EXPECT_FLOAT_EQ(w.place.strike(*wolf, *hero, 10, "claw"), 0.0f);
    // The hero has to live again here, otherwise the 0 below could come from the dead target and
    // would say nothing about a dead striker.
    hero->revive(1);
    wolf->set_health(0);
    EXPECT_FLOAT_EQ(w.place.strike(*wolf, *hero, 10, "claw"), 0.0f);
}

// Builds a spell with the few fields most tests vary. The shown name differs from the id so that a
// mix-up of the two is noticed, and the range of 20 is what the out-of-range row at 25 units
// exceeds.
spell combat_spell(const std::string& id, spell_targeting targeting, spell_effect effect, float power) {
    spell s;
    s.id = id;
    s.name = id + " shown";
    s.targeting = targeting;
    s.effect = effect;
    s.power = power;
    s.range = 20.0f;
    return s;
}

TEST(apply_spell, movement_effects) {
    // Facing is in degrees, with 90 looking along +x and 180 along -z, as the expected turns in
    // the rows show.
    struct move_case {
        const char* what;
        spell_effect effect;
        float power;
        float facing;
        glm::vec3 target_at;
        glm::vec3 caster_after;
        float facing_after;
    };
    // Close stops short of the foe: 10 - 1.6 = 8.4. At a distance of 1 the caster is already
    // inside 1.6, so it must turn without backing away. Out of range, even the facing stays at 45.
    const std::vector<move_case> cases = {
        {"leap along the facing", spell_effect::leap, 5, 90, {0, 0, 0}, {5, 0, 0}, 90},
        {"close to 1.6 units", spell_effect::close, 0, 0, {10, 0, 0}, {8.4f, 0, 0}, 90},
        {"close when near only turns", spell_effect::close, 0, 0, {0, 0, -1}, {0, 0, 0}, 180},
        {"close out of range does nothing", spell_effect::close, 0, 45, {25, 0, 0}, {0, 0, 0}, 45},
    };
    for (const move_case& c : cases) {
        world place;
        const auto caster = make_unit("caster", faction::humans);
        caster->set_facing(c.facing);
        const auto foe = make_unit("foe", faction::monsters, 100, c.target_at);
        place.add(caster);
        place.add(foe);
        const spell move = combat_spell("move", spell_targeting::single_target, c.effect, c.power);
        // The ground point passed is the origin, where the caster already stands, so movement has
        // to come from the caster's facing or from the foe's position.
        place.apply_spell(move, {glm::vec3(0), foe, false}, *caster);
        EXPECT_NEAR(glm::length(caster->position() - c.caster_after), 0.0f, 1e-4) << c.what;
        // Adding 360 before the remainder folds negative angles into 0 to 360, so a facing of -180
        // compares equal to 180.
        EXPECT_NEAR(std::fmod(caster->facing() + 360.0f, 360.0f), c.facing_after, 1e-3) << c.what;
    }
    // Close refuses a friend.
    world place;
    const auto caster = make_unit("caster", faction::humans);
    // Ten units is within range and well beyond 1.6, which leaves the shared faction as the reason
    // for standing still.
    const auto pal = make_unit("pal", faction::humans, 100, {10, 0, 0});
    const spell close = combat_spell("close", spell_targeting::single_target, spell_effect::close, 0);
    place.apply_spell(close, {glm::vec3(0), pal, false}, *caster);
    EXPECT_EQ(caster->position(), glm::vec3(0));
}

TEST(apply_spell, exchange_turns_mana_into_health) {
    struct exchange_case {
        float mana, health, mana_after, health_after;
    };
    // At power 0.5 the price is 50 mana: 100 drops to 50 and health goes from 30 to full. With 40
    // the price cannot be met and nothing changes. At full health the mana is spent all the same.
    const std::vector<exchange_case> cases = {{100, 30, 50, 100}, {40, 30, 40, 30}, {100, 100, 50, 100}};
    for (const exchange_case& c : cases) {
        world place;
        const auto caster = make_unit("caster", faction::humans);
        caster->set_mana(c.mana);
        caster->set_health(c.health);
        place.apply_spell(combat_spell("swap", spell_targeting::self, spell_effect::exchange, 0.5f), {}, *caster);
        EXPECT_FLOAT_EQ(caster->mana(), c.mana_after) << c.mana << " " << c.health;
        EXPECT_FLOAT_EQ(caster->health(), c.health_after) << c.mana << " " << c.health;
    }
}

// Area spells pick their targets by side as well as by distance: healing reaches living friends
// including the caster, and damage reaches foes only. Units stand just inside, just outside, far
// above and dead within the circle.
TEST(apply_spell, areas_reach_the_right_side) {
    recorded_world w;
    const auto caster = make_unit("caster", faction::humans, 100, {0, 0, 0});
    const auto near_friend = make_unit("near friend", faction::humans, 100, {5.5f, 0, 0});    // within 5 + 0.6
    const auto far_friend = make_unit("far friend", faction::humans, 100, {5.7f, 0, 0});      // beyond
    const auto high_friend = make_unit("high friend", faction::humans, 100, {0, 40, 3});     // height ignored
    const auto foe = make_unit("foe", faction::monsters, 100, {1, 0, 0});
    const auto dead_friend = make_unit("dead friend", faction::humans, 100, {1, 0, 1});
    dead_friend->set_health(0);
    for (const auto& u : {caster, near_friend, far_friend, high_friend, foe, dead_friend}) {
        // Half health gives the heal something to restore, since a heal at full health records no
        // event. The dead friend has to be kept at 0, because 50 would make it a living target.
        u->set_health(u->is_alive() ? 50 : 0);
        w.place.add(u);
    }
    // Discards whatever the setup recorded, so the next take() holds the spell's events alone.
    w.take();
    spell rain = combat_spell("rain of light", spell_targeting::ground_area, spell_effect::healing, 20);
    rain.radius = 5;
    w.place.apply_spell(rain, {glm::vec3(0), nullptr, true}, *caster);
    auto events = w.take();
    std::vector<std::string> healed;
    for (const auto& e : events) healed.push_back(w.place.find(e.target_id)->name());
    // The comparison includes order, and the names appear in the order the units were added to the
    // world.
    EXPECT_EQ(healed, (std::vector<std::string>{"caster", "near friend", "high friend"}));

    spell meteor = combat_spell("meteor", spell_targeting::ground_area, spell_effect::damage, 10);
    meteor.radius = 5;
    w.place.apply_spell(meteor, {glm::vec3(0), nullptr, true}, *caster);
    events = w.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target_id, foe->id());
    // 50 + 20 from the rain gives 70, and the meteor must take nothing although the caster stands
    // at its centre.
    EXPECT_FLOAT_EQ(caster->health(), 70.0f);
}

// One caster, one friend and one foe are carried through every step, so health, attack and
// statuses left by a step are the starting point of the next. Moving or inserting a step changes
// the figures after it.
TEST(apply_spell, single_targets_statuses_dispels_and_drains) {
    world place;
    const auto caster = make_unit("caster", faction::humans);
    const auto pal = make_unit("pal", faction::humans);
    const auto foe = make_unit("foe", faction::monsters);
    for (const auto& u : {caster, pal, foe}) place.add(u);
    // Reads the unit's position at the moment of the call, so a target built this way matches
    // where the unit stands then.
    auto at = [](const std::shared_ptr<test_unit>& u) { return spell_target{u->position(), u, true}; };

    // Execute-style limit: nothing at 50 %, applies at exactly 35 %.
    spell finisher = combat_spell("finisher", spell_targeting::single_target, spell_effect::damage, 10);
    finisher.only_below = 0.35f;
    foe->set_health(50);
    place.apply_spell(finisher, at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 50.0f);
    foe->set_health(35);
    place.apply_spell(finisher, at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 25.0f);
    // Harm is refused on a friend, help on a foe.
    place.apply_spell(combat_spell("bolt", spell_targeting::single_target, spell_effect::damage, 10), at(pal), *caster);
    EXPECT_FLOAT_EQ(pal->health(), 100.0f);
    place.apply_spell(combat_spell("heal", spell_targeting::single_target, spell_effect::healing, 10), at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 25.0f);

    // A share of the target's health ignores the caster's attack; scaling multiplies by it.
    caster->set_attack(3);
    spell share = combat_spell("share", spell_targeting::single_target, spell_effect::damage, 0.1f);
    // With both flags set the share wins: 0.1 × 100 = 10 damage, where multiplying by the attack
    // of 3 would have taken 30.
    share.share_of_their_health = true;
    share.scales = true;
    foe->set_health(100);
    place.apply_spell(share, at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 90.0f);
    // 5 × 3 = 15, taken from the 90 left by the step before, ends at 75.
    spell scaled = combat_spell("scaled", spell_targeting::single_target, spell_effect::damage, 5);
    scaled.scales = true;
    place.apply_spell(scaled, at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 75.0f);

    // Drain heals the caster by its share, up to the missing health.
    caster->set_attack(1);
    caster->set_health(90);
    // The foe loses 40, from 75 to 35. Half of that is 20, but the caster is missing only 10 and
    // so stops at 100.
    spell drain = combat_spell("drain", spell_targeting::single_target, spell_effect::drain, 40);
    drain.keeps = 0.5f;
    place.apply_spell(drain, at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 35.0f);
    EXPECT_FLOAT_EQ(caster->health(), 100.0f);
    // Far below full the whole share is kept: 50 of 100 ends at 70.
    caster->set_health(50);
    foe->set_health(100);
    place.apply_spell(drain, at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 60.0f);
    EXPECT_FLOAT_EQ(caster->health(), 70.0f);

    // A scaling status spell; a second cast on the same friend is refused by the list.
    caster->set_attack(3);
    // The stored power is 0.2 × 3 = 0.6, fixed at the moment of casting.
    spell blessing = combat_spell("blessing", spell_targeting::single_target, spell_effect::status, 0.2f);
    blessing.status = status_kind::might;
    blessing.status_seconds = 12;
    blessing.scales = true;
    place.apply_spell(blessing, at(pal), *caster);
    ASSERT_EQ(pal->statuses().effects().size(), 1u);
    // Takes a copy, so the checks below do not depend on the list staying unchanged.
    quillmere::status_effect added = pal->statuses().effects()[0];
    EXPECT_EQ(added.kind, status_kind::might);
    EXPECT_FLOAT_EQ(added.power, 0.6f);
    EXPECT_FLOAT_EQ(added.time_left, 12.0f);
    EXPECT_EQ(added.id, "blessing");
    EXPECT_EQ(added.display_name, "blessing shown");
    // The spell names no visual of its own, and its id is used instead.
    EXPECT_EQ(added.visual, "blessing");
    EXPECT_EQ(added.source_id, caster->id());
    EXPECT_FALSE(added.stacking);
    EXPECT_FALSE(added.marked);
    // A recast at attack 10 would be worth 0.2 × 10 = 2.0. Power staying at 0.6 shows that the
    // first effect is kept and not replaced by the stronger one.
    caster->set_attack(10);
    place.apply_spell(blessing, at(pal), *caster);
    ASSERT_EQ(pal->statuses().effects().size(), 1u);
    EXPECT_FLOAT_EQ(pal->statuses().effects()[0].power, 0.6f);
    place.apply_spell(blessing, at(foe), *caster);
    EXPECT_TRUE(foe->statuses().empty());

    // Dispel with power 0 takes one: harm from a friend, help from a foe.
    give(*pal, status_kind::frailty, 0.1f, "weak");
    // At 0.5 this outweighs the frailty of 0.1 and goes first. The blessing's might of 0.6 is
    // stronger than both but helps the friend, so it must survive.
    give(*pal, status_kind::hobbled, 0.5f, "slow");
    give(*foe, status_kind::might, 0.2f, "rage");
    give(*foe, status_kind::guarded, 0.4f, "wall");
    // The stun has the highest power on the foe, yet it is harm there. The dispel has to pass over
    // it and take the guard of 0.4, ahead of the might of 0.2.
    give(*foe, status_kind::stunned, 1.0f, "stun");
    const spell cleanse = combat_spell("cleanse", spell_targeting::single_target, spell_effect::dispel, 0);
    place.apply_spell(cleanse, at(pal), *caster);
    EXPECT_FALSE(pal->statuses().has(status_kind::hobbled));
    EXPECT_TRUE(pal->statuses().has(status_kind::frailty));
    EXPECT_TRUE(pal->statuses().has(status_kind::might));
    place.apply_spell(cleanse, at(foe), *caster);
    EXPECT_FALSE(foe->statuses().has(status_kind::guarded));
    EXPECT_TRUE(foe->statuses().has(status_kind::might));
    EXPECT_TRUE(foe->statuses().has(status_kind::stunned));
    // Power 2.9 takes two: the shell first (strongest), then the rage.
    give(*foe, status_kind::ward, 5.0f, "shell");
    const spell purge = combat_spell("purge", spell_targeting::single_target, spell_effect::dispel, 2.9f);
    place.apply_spell(purge, at(foe), *caster);
    EXPECT_TRUE(foe->statuses().has(status_kind::stunned));
    EXPECT_FALSE(foe->statuses().has(status_kind::might));
    EXPECT_FALSE(foe->statuses().has(status_kind::ward));

    // A missing or dead target does nothing.
    place.apply_spell(combat_spell("bolt", spell_targeting::single_target, spell_effect::damage, 10), {}, *caster);
    foe->set_health(0);
    place.apply_spell(combat_spell("bolt", spell_targeting::single_target, spell_effect::damage, 10), at(foe), *caster);
    EXPECT_FLOAT_EQ(foe->health(), 0.0f);
}

TEST(apply_spell, fetch_self_and_revive) {
    world place;
    const auto caster = make_unit("caster", faction::humans, 100, {1, 0, 1});
    const auto pal = make_unit("pal", faction::humans, 100, {1, 3, 11});
    place.add(caster);
    place.add(pal);
    place.apply_spell(combat_spell("rescue", spell_targeting::single_target, spell_effect::fetch, 0),
                      {pal->position(), pal, true}, *caster);
    // The friend lands 1.5 units from the caster on the side it came from, z going from 11 to 1 +
    // 1.5 = 2.5. It also takes the caster's height, dropping from 3 to 0.
    EXPECT_NEAR(glm::length(pal->position() - glm::vec3(1, 0, 2.5f)), 0.0f, 1e-5);

    caster->set_health(40);
    // A self spell works with an empty target: the caster is healed from 40 to 65.
    place.apply_spell(combat_spell("self heal", spell_targeting::self, spell_effect::healing, 25), {}, *caster);
    EXPECT_FLOAT_EQ(caster->health(), 65.0f);

    // Revival is the server's: a living friend in a revive area is not struck by it.
    spell raise = combat_spell("mass raise", spell_targeting::ground_area, spell_effect::revive, 50);
    raise.radius = 30;
    place.apply_spell(raise, {glm::vec3(1, 0, 1), nullptr, true}, *caster);
    // Staying at 65 shows that the power of 50 was applied neither as healing nor as damage to the
    // living caster inside the area.
    EXPECT_FLOAT_EQ(caster->health(), 65.0f);
    EXPECT_FLOAT_EQ(pal->health(), 100.0f);
}

}  // namespace
