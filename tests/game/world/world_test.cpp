/*
 * Checks the unit list of a world and the rules built on it: what adding, removing and updating
 * publish, who counts as friend or foe, which unit a ray picks, and how status effects change
 * health. Tests that look at events use recorded_world, whose take() hands over the events since
 * the previous take, so some call it right after setup to drop the spawned events. The others
 * build a plain world with no bus. Units are put into the wanted state directly, through their
 * health and statuses, before the world acts on them.
 */
#include "game/world/world.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/world/recorded_world.hpp"
#include "tests/game/world/test_unit.hpp"

namespace {

using quillmere::faction;
using quillmere::status_kind;
using quillmere::world;
using quillmere::world_event;
using quillmere::world_event_kind;
using quillmere::world_events;
using qm_test::make_unit;
using qm_test::recorded_world;

// The id given here comes back as the spell of the event that a tick publishes.
quillmere::status_effect effect(status_kind kind, float power, float time_left, const std::string& id,
                                std::uint32_t source = 0) {
    quillmere::status_effect e;
    e.kind = kind;
    e.power = power;
    e.time_left = time_left;
    e.id = id;
    e.source_id = source;
    return e;
}

TEST(world, adding_and_removing_publish_once) {
    recorded_world w;
    const auto wolf = make_unit("wolf", faction::monsters, 50, {1, 2, 3});
    w.place.add(wolf);
    // Adding the same unit again and adding null both change nothing, so one unit is listed and
    // one spawned event is published.
    w.place.add(wolf);
    w.place.add(nullptr);
    ASSERT_EQ(w.place.units().size(), 1u);
    auto events = w.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, world_event_kind::spawned);
    EXPECT_EQ(events[0].source_id, 0u);
    EXPECT_EQ(events[0].target_id, wolf->id());
    EXPECT_EQ(events[0].position, glm::vec3(1, 2, 3));

    w.place.remove(make_unit("stranger", faction::monsters));
    w.place.remove(nullptr);
    EXPECT_TRUE(w.take().empty());
    // Removing through the list's own entry must not destroy the unit mid-way.
    const std::uint32_t wolf_id = wolf->id();
    const std::weak_ptr<quillmere::unit> watch = wolf;
    std::shared_ptr<quillmere::unit> entry = w.place.units()[0];
    entry.reset();
    w.place.remove(w.place.units()[0]);
    EXPECT_TRUE(w.place.units().empty());
    events = w.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, world_event_kind::despawned);
    EXPECT_EQ(events[0].target_id, wolf_id);
    EXPECT_FALSE(watch.expired());

    // Without a bus the list still changes.
    world quiet;
    quiet.add(wolf);
    EXPECT_EQ(quiet.find(wolf_id), wolf);
    EXPECT_EQ(quiet.find(999999), nullptr);
    quiet.remove(wolf);
    EXPECT_TRUE(quiet.units().empty());
}

TEST(world, remove_finished_takes_out_played_out_creatures_only) {
    recorded_world w;
    const auto dead_wolf = make_unit("wolf", faction::monsters);
    const auto hero = make_unit("hero", faction::humans);
    const auto live_wolf = make_unit("wolf2", faction::monsters);
    for (const auto& u : {dead_wolf, hero, live_wolf}) w.place.add(u);
    w.take();
    dead_wolf->set_health(0);
    dead_wolf->removable = true;
    // The hero is dead as well, but only dead_wolf had removable set, so one unit leaves and the
    // other two keep their order.
    hero->set_health(0);
    w.place.remove_finished();
    ASSERT_EQ(w.place.units().size(), 2u);
    EXPECT_EQ(w.place.units()[0], hero);
    EXPECT_EQ(w.place.units()[1], live_wolf);
    const auto events = w.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, world_event_kind::despawned);
    EXPECT_EQ(events[0].target_id, dead_wolf->id());
}

TEST(world, friend_and_foe_matrix) {
    const auto human = make_unit("human", faction::humans);
    const auto orc = make_unit("orc", faction::smorcs);
    const auto wolf = make_unit("wolf", faction::monsters);
    const auto bear = make_unit("bear", faction::monsters);
    const auto member = std::make_shared<quillmere::remote_avatar>(5, "member", faction::smorcs, 100.0f);
    const auto stranger = std::make_shared<quillmere::remote_avatar>(6, "stranger", faction::smorcs, 100.0f);
    using unit_ptr = std::shared_ptr<quillmere::unit>;
    // The flags pvp and across are set on the world; friendly and hostile are the expected
    // answers. Both can be false: units of two player sides with neither flag set may not assist
    // each other and are not foes either.
    struct rule_case {
        const char* what;
        unit_ptr a, b;
        bool pvp, across;
        bool friendly, hostile;
    };
    // The rows also fix which rule wins. Party membership comes first: it beats pvp and makes even
    // a creature friendly. Next, a creature and a player are foes whatever the flags say. Between
    // the player sides, the across flag beats pvp.
    const std::vector<rule_case> cases = {
        {"two sides, neither flag", human, orc, false, false, false, false},
        {"two sides, pvp", human, orc, true, false, false, true},
        {"two sides, parties across sides", human, orc, false, true, true, false},
        {"parties across sides beat pvp", human, orc, true, true, true, false},
        {"creature and player", wolf, human, false, false, false, true},
        {"player and creature", human, wolf, false, false, false, true},
        {"creature and player across sides", wolf, orc, true, true, false, true},
        {"two creatures", wolf, bear, false, false, true, false},
        {"itself", human, human, true, false, true, false},
        {"a creature itself", wolf, wolf, false, false, true, false},
        {"party member of the other side on pvp", human, member, true, false, true, false},
        {"party member first", member, human, true, false, true, false},
        {"stranger of the other side on pvp", human, stranger, true, false, false, true},
        {"stranger of the other side without pvp", stranger, human, false, false, false, false},
        {"a party member is never a creature's foe", wolf, member, false, false, true, false},
    };
    for (const rule_case& c : cases) {
        // A fresh world for each row keeps the flags from carrying over. The party set below holds
        // id 5, the member, but not id 6, the stranger.
        world place;
        place.set_party({4, 5, -1});
        place.set_pvp(c.pvp);
        place.set_parties_across_sides(c.across);
        EXPECT_EQ(place.is_friendly(*c.a, *c.b), c.friendly) << c.what;
        EXPECT_EQ(place.may_assist(*c.a, *c.b), c.friendly) << c.what;
        EXPECT_EQ(place.is_hostile(*c.a, *c.b), c.hostile) << c.what;
    }
    world place;
    place.set_party({5});
    EXPECT_TRUE(place.is_party_member(*member));
    EXPECT_FALSE(place.is_party_member(*stranger));
    EXPECT_FALSE(place.is_party_member(*human));
    // Server ids are matched by value, a large one never as a negative.
    const quillmere::remote_avatar huge(0xFFFFFFFFu, "huge", faction::humans, 100.0f);
    // Read as a signed 32-bit number, 0xFFFFFFFF is -1, so a comparison after such a conversion
    // would take this avatar for a party member.
    place.set_party({-1});
    EXPECT_FALSE(place.is_party_member(huge));
}

TEST(world, pick_geometry) {
    using unit_ptr = std::shared_ptr<qm_test::test_unit>;
    struct placed {
        const char* name;
        faction side;
        glm::vec3 at;
        bool dead;
    };
    struct pick_case {
        const char* what;
        std::vector<placed> units;
        orv::ray ray;
        float max_distance;
        std::string expected;  // empty: nothing
    };
    const glm::vec3 forward{0, 0, -1};
    // The rays all run along -z, so a unit at z -10 lies ahead and one at z 10 behind. With a
    // limit of 5 the unit 10 away is out of reach, and with the unit at x 2.1 the ray misses it
    // sideways. A dead creature cannot be picked, while a fallen player can, by a ray at y -0.5
    // that misses the same player alive.
    const std::vector<pick_case> cases = {
        {"living unit", {{"wolf", faction::monsters, {0, 0, -10}, false}}, {{0, 1, 0}, forward}, 1000, "wolf"},
        {"beyond the distance", {{"wolf", faction::monsters, {0, 0, -10}, false}}, {{0, 1, 0}, forward}, 5, ""},
        {"behind the origin", {{"wolf", faction::monsters, {0, 0, 10}, false}}, {{0, 1, 0}, forward}, 1000, ""},
        {"ray passes beside", {{"wolf", faction::monsters, {2.1f, 0, -10}, false}}, {{0, 1, 0}, forward}, 1000, ""},
        {"dead creature ignored", {{"wolf", faction::monsters, {0, 0, -10}, true}}, {{0, 1, 0}, forward}, 1000, ""},
        {"fallen player low sphere", {{"hero", faction::humans, {0, 0, -10}, true}}, {{0, -0.5f, 0}, forward}, 1000,
         "hero"},
        {"living player misses that low", {{"hero", faction::humans, {0, 0, -10}, false}}, {{0, -0.5f, 0}, forward},
         1000, ""},
        {"origin inside the sphere", {{"wolf", faction::monsters, {0, 0, -0.5f}, false}}, {{0, 1, 0}, forward}, 1000,
         ""},
        {"nearer of two",
         {{"far", faction::monsters, {0, 0, -20}, false}, {"near", faction::monsters, {0, 0, -10}, false}},
         {{0, 1, 0}, forward}, 1000, "near"},
        {"equal distance goes to the first added",
         {{"first", faction::monsters, {0, 0, -10}, false}, {"second", faction::humans, {0, 0, -10}, false}},
         {{0, 1, 0}, forward}, 1000, "first"},
    };
    for (const pick_case& c : cases) {
        world place;
        std::vector<unit_ptr> keep;
        for (const placed& p : c.units) {
            keep.push_back(make_unit(p.name, p.side, 100, p.at));
            if (p.dead) keep.back()->set_health(0);
            place.add(keep.back());
        }
        const auto hit = place.pick(c.ray, c.max_distance);
        EXPECT_EQ(hit ? hit->name() : std::string(), c.expected) << c.what;
    }
}

TEST(world, nearest_of_faction) {
    world place;
    // Distances from the origin: a is 5 away (3, 4, 5 triangle), b is 5, c and d are 1. The dead d
    // is passed over although it is the nearest monster, and c counts only when humans are asked
    // for.
    const auto a = make_unit("a", faction::monsters, 100, {3, 4, 0});
    const auto b = make_unit("b", faction::monsters, 100, {0, 0, 5});
    const auto c = make_unit("c", faction::humans, 100, {1, 0, 0});
    const auto d = make_unit("d", faction::monsters, 100, {1, 0, 0});
    d->set_health(0);
    for (const auto& u : {a, b, c, d}) place.add(u);
    // The pick test settles ties the other way, for the first unit added, so the two searches
    // cannot share one rule for equal distances.
    EXPECT_EQ(place.nearest_of_faction(faction::monsters, glm::vec3(0), 10), b);  // ties go to the later
    EXPECT_EQ(place.nearest_of_faction(faction::monsters, glm::vec3(0), 4.9f), nullptr);
    EXPECT_EQ(place.nearest_of_faction(faction::humans, glm::vec3(0), 4.9f), c);
}

TEST(world, status_tick_turns_into_hits_and_heals) {
    recorded_world w;
    const auto healer = make_unit("healer", faction::humans);
    const auto hero = make_unit("hero", faction::humans, 100);
    const auto fallen = make_unit("fallen", faction::humans, 100);
    const auto orphan = make_unit("orphan", faction::monsters, 100);
    for (const auto& u : {healer, hero, fallen, orphan}) w.place.add(u);
    w.take();

    // Below full health, so that the renewal has room to heal: one update of 1.0 with power 10
    // takes 50 to 60.
    hero->set_health(50);
    hero->statuses().add(effect(status_kind::renewal, 10, 5, "mend", healer->id()));
    // One effect is put on before the death and one after it. After the update neither is left,
    // and no event names this unit.
    fallen->statuses().add(effect(status_kind::affliction, 10, 5, "poison", healer->id()));
    fallen->set_health(0);
    fallen->statuses().add(effect(status_kind::affliction, 10, 5, "late poison", healer->id()));
    // A source that has left the world: the tick comes from the unit itself.
    const auto gone = make_unit("gone", faction::humans);
    orphan->statuses().add(effect(status_kind::affliction, 4, 5, "bleed", gone->id()));

    w.place.update(1.0f);
    EXPECT_FLOAT_EQ(hero->health(), 60.0f);
    EXPECT_TRUE(fallen->statuses().empty());
    EXPECT_FLOAT_EQ(orphan->health(), 96.0f);
    const auto events = w.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, world_event_kind::healed);
    EXPECT_EQ(events[0].source_id, healer->id());
    EXPECT_EQ(events[0].target_id, hero->id());
    EXPECT_EQ(events[0].spell, "mend");
    EXPECT_FLOAT_EQ(events[0].amount, 10.0f);
    EXPECT_EQ(events[1].kind, world_event_kind::damaged);
    EXPECT_EQ(events[1].source_id, orphan->id());
    EXPECT_EQ(events[1].spell, "bleed");
}

TEST(world, a_lethal_tick_drops_the_rest_of_the_frame) {
    recorded_world w;
    const auto wolf = make_unit("wolf", faction::monsters, 100);
    const auto pup = make_unit("pup", faction::monsters, 100);
    w.place.add(wolf);
    w.place.add(pup);
    w.take();
    // Only 5 health is left, so the blow of 10 counts as 5, as the damaged hook shows.
    wolf->set_health(5);
    wolf->statuses().add(effect(status_kind::affliction, 10, 3, "first"));
    // This would heal 50 in the same update, but the wolf is dead by then; that no healed event
    // follows shows the effect was dropped.
    wolf->statuses().add(effect(status_kind::renewal, 50, 3, "second"));
    pup->statuses().add(effect(status_kind::affliction, 1, 3, "pup bleed"));
    // The wolf's death takes the pup out of the list; the pass still ticks it this frame.
    wolf->when_died = [&] {
        w.place.remove(pup);
        w.place.add(make_unit("newcomer", faction::monsters));
    };
    w.place.update(1.0f);
    EXPECT_FALSE(wolf->is_alive());
    EXPECT_EQ(wolf->hooks, (std::vector<std::string>{"damaged 5", "died"}));
    EXPECT_EQ(pup->hooks, (std::vector<std::string>{"damaged 1"}));
    // Expected in order: the pup leaves, the newcomer arrives, the wolf is damaged, the wolf dies,
    // the pup is damaged.
    const auto events = w.take();
    std::vector<world_event_kind> kinds;
    for (const world_event& e : events) kinds.push_back(e.kind);
    // The death hook runs inside the blow, before the blow is published.
    EXPECT_EQ(kinds, (std::vector<world_event_kind>{world_event_kind::despawned, world_event_kind::spawned,
                                                    world_event_kind::damaged, world_event_kind::died,
                                                    world_event_kind::damaged}));
    EXPECT_EQ(events[3].spell, "first");
    // The pup's tick is published after its despawned event, so a listener can hear of a unit that
    // is no longer in the list.
    EXPECT_EQ(events[4].target_id, pup->id());
}

}  // namespace
