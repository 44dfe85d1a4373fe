// Creatures: size, server glide and snap, local aggro, chase, leash and strike, clips and sinking.
#include "game/world/monster.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/world/world.hpp"
#include "tests/game/world/test_unit.hpp"
#include "tests/game/world/unit_models.hpp"

namespace {

using quillmere::creature_clips;
using quillmere::faction;
using quillmere::monster;
using quillmere::tools::unit_clip;

using qm_test::nan_value;

// A hero as wide as the local player.
class slim_hero : public qm_test::test_unit {
public:
    using test_unit::test_unit;
    float radius() const override { return 0.45f; }
};

// GoogleTest builds a new fixture for each test, so the models, the world and the counter start
// fresh and nothing set on them carries over into the next test.
class monster_test : public ::testing::Test {
protected:
    // The model gets exactly the clips passed in, so a test removes a clip by leaving it out of
    // the list. Flying is switched off and the hover height set to 0 after construction, so that
    // position() can be compared with plain ground coordinates.
    std::shared_ptr<monster> make_monster(const std::vector<unit_clip>& clips, const glm::vec3& where = glm::vec3(0.0f),
                                          float scale = 1.0f, creature_clips names = default_names()) {
        unit_models::log_catcher quiet;
        // The counter gives each model of a test its own file name, so two monsters with different
        // clip lists never share one.
        const auto model = models.humanoid("beast" + std::to_string(++made) + ".glb", clips);
        auto made_monster = std::make_shared<monster>("beast", model, where, 100.0f, scale, names);
        made_monster->set_flying(false);
        made_monster->set_hover_height(0.0f);
        return made_monster;
    }

    std::shared_ptr<monster> make_monster(const glm::vec3& where = glm::vec3(0.0f)) {
        return make_monster(standard_clips(), where);
    }

    static creature_clips default_names() { return {"Idle", "Hit", "Death", "Attack", "Walk"}; }
    static std::vector<unit_clip> standard_clips() {
        return {{"Idle", 1.0f, {}}, {"Hit", 0.5f, {}}, {"Death", 1.0f, {}}, {"Attack", 2.0f, {}}, {"Walk", 1.0f, {}}};
    }

    // The frame count is rounded, not cut off: a quotient such as 0.27f / 0.01f need not be a
    // whole number in float, and losing a frame would shift the timing checks by 0.01 s.
    static void run(monster& beast, float seconds, const std::shared_ptr<quillmere::unit>& hero,
                    quillmere::world& place, float dt = 0.01f) {
        const int frames = static_cast<int>(std::lround(seconds / dt));
        for (int i = 0; i < frames; ++i) beast.update(dt, hero, place);
    }

    unit_models::model_folder models;
    quillmere::world place;
    int made = 0;
};

TEST_F(monster_test, size_grows_with_scale_from_a_floor) {
    // The rows fit a radius of 2.0 and a height of 2.2 per unit of scale, with floors of 0.5 and
    // 0.8. Scale 0.3 gives a radius of 0.6, above its floor, but a height of 0.66, which is raised
    // to 0.8.
    const std::tuple<float, float, float> rows[] = {{0.2f, 0.5f, 0.8f}, {1.0f, 2.0f, 2.2f}, {0.3f, 0.6f, 0.8f}};
    for (const auto& [scale, radius, height] : rows) {
        const auto beast = make_monster(standard_clips(), glm::vec3(0.0f), scale);
        EXPECT_FLOAT_EQ(radius, beast->radius()) << scale;
        EXPECT_FLOAT_EQ(height, beast->height()) << scale;
        EXPECT_EQ(glm::vec3(scale), beast->model_instance()->scale());
    }
    const auto beast = make_monster();
    EXPECT_EQ(faction::monsters, beast->faction());
    EXPECT_EQ("Idle", beast->current_clip());
    // The phase is checked as a range, from 0 up to but not including 6.28, so the test does not
    // depend on where in the cycle a monster starts.
    EXPECT_GE(beast->bob_phase(), 0.0f);
    EXPECT_LT(beast->bob_phase(), 6.28f);
    EXPECT_EQ(0.0f, beast->facing());
}

TEST_F(monster_test, server_positions_snap_at_first_and_beyond_the_snap_distance_and_glide_otherwise) {
    const auto beast = make_monster();
    // The first server position is taken at once, however far away it is, and the facing with it;
    // no update() is needed before both can be read.
    beast->set_server_position({100.0f, 0.0f, 0.0f}, 45.0f);
    EXPECT_TRUE(beast->has_server_position());
    EXPECT_EQ(glm::vec3(100.0f, 0.0f, 0.0f), beast->position());
    EXPECT_EQ(45.0f, beast->model_facing());

    struct row {
        float offset;
        bool snaps;
    };
    // The offsets close in on a snap distance of 8 from both sides: 7.9 still glides and 8.1
    // jumps. A glide covers 12 percent of the gap in a frame of 0.01 s, so 5.0 moves 0.6 in the
    // first frame.
    const row rows[] = {{5.0f, false}, {7.9f, false}, {9.0f, true}, {8.1f, true}};
    for (const row& r : rows) {
        const glm::vec3 from = beast->walk_position();
        const glm::vec3 to = from + glm::vec3(0.0f, 0.0f, r.offset);
        beast->set_server_position(to, 45.0f);
        beast->update(0.01f, nullptr, place);
        const float expected = r.snaps ? r.offset : r.offset * 0.12f;
        EXPECT_NEAR(expected, beast->walk_position().z - from.z, 1e-3f) << r.offset;
        // After 200 more frames the part of the gap left is 0.88 to the power of 200, far below
        // the tolerance, so glided and snapped rows must end on the same spot.
        run(*beast, 2.0f, nullptr, place);
        EXPECT_NEAR(to.z, beast->position().z, 1e-3f);
        EXPECT_NEAR(to.z, beast->model_instance()->position().z, 1e-3f);
    }

    // What is not a place is ignored.
    const glm::vec3 before = beast->walk_position();
    // One bad number rejects the whole message. The second call has a valid position, the origin,
    // more than 100 units from where the monster stands, so taking the position and dropping just
    // the facing would show up as a jump.
    beast->set_server_position({nan_value, 0.0f, 0.0f}, 0.0f);
    beast->set_server_position({0.0f, 0.0f, 0.0f}, nan_value);
    beast->update(0.01f, nullptr, place);
    EXPECT_LT(glm::length(before - beast->walk_position()), 1e-4f);
}

TEST_F(monster_test, the_walk_clip_follows_server_movement_and_gives_way_to_idle) {
    const auto beast = make_monster();
    // This first position only sets the starting point; the steps that follow are measured against
    // it.
    beast->set_server_position({0.0f, 0.0f, 0.0f}, 0.0f);
    beast->update(0.01f, nullptr, place);
    EXPECT_EQ("Idle", beast->current_clip());

    // A change below 0.01 alone does not start walking.
    beast->set_server_position({0.005f, 0.0f, 0.0f}, 0.0f);
    beast->update(0.01f, nullptr, place);
    EXPECT_EQ("Idle", beast->current_clip());

    beast->set_server_position({3.0f, 0.0f, 0.0f}, 0.0f);
    beast->update(0.01f, nullptr, place);
    EXPECT_EQ("Walk", beast->current_clip());
    // Run until within 0.05 of the target, then 0.3 s more.
    int frames = 0;
    // Each frame leaves 88 percent of the gap, so 3 units shrink below 0.05 after about 33 frames.
    // The limit of 1000 keeps a monster that never arrives from hanging the test.
    while (std::fabs(beast->walk_position().x - 3.0f) > 0.05f && frames < 1000) {
        beast->update(0.01f, nullptr, place);
        ++frames;
    }
    beast->update(0.01f, nullptr, place);
    // With the single frame before it this makes 0.28 s after arrival, and the walk clip must
    // still play. Four more frames make 0.32 s, so the clip has to give way between the two.
    run(*beast, 0.27f, nullptr, place);
    EXPECT_EQ("Walk", beast->current_clip());
    run(*beast, 0.04f, nullptr, place);
    EXPECT_EQ("Idle", beast->current_clip());
}

TEST_F(monster_test, server_facing_turns_the_short_way) {
    struct row {
        float from, to, expected;
    };
    // One frame at 100 per second turns 12 percent of the way.
    const row rows[] = {{10.0f, 350.0f, 7.6f}, {350.0f, 10.0f, 352.4f}, {0.0f, 90.0f, 10.8f}, {90.0f, 270.0f, 68.4f}};
    // The turn takes the shorter arc across 0: from 10 to 350 is -20 degrees, and 12 percent of
    // that is -2.4, giving 7.6. At exactly half a turn, 90 to 270, it goes downward: 90 - 21.6 =
    // 68.4.
    for (const row& r : rows) {
        const auto beast = make_monster();
        // The first call snaps the facing to the starting angle; the second sets the angle to turn
        // to.
        beast->set_server_position(glm::vec3(0.0f), r.from);
        beast->set_server_position(glm::vec3(0.0f), r.to);
        beast->update(0.01f, nullptr, place);
        EXPECT_NEAR(r.expected, beast->model_facing(), 1e-3f) << r.from << " -> " << r.to;
        EXPECT_NEAR(r.expected, beast->model_instance()->rotation().y, 1e-3f);
    }
}

TEST_F(monster_test, a_hero_within_the_aggro_radius_is_chased) {
    // The radius of 18 is inclusive. The row at distance 0 has no direction toward the hero, yet
    // the monster must still count as chasing.
    const std::pair<float, bool> rows[] = {{18.0f, true}, {18.5f, false}, {0.0f, true}};
    for (const auto& [distance, chases] : rows) {
        const auto beast = make_monster();
        const auto hero = std::make_shared<slim_hero>("hero", faction::humans, 100.0f, glm::vec3(distance, 0.0f, 0.0f));
        beast->update(0.01f, hero, place);
        EXPECT_EQ(chases, beast->is_chasing()) << distance;
    }
    // Nobody, or a dead hero, sends it home.
    const auto beast = make_monster();
    const auto hero = std::make_shared<slim_hero>("hero", faction::humans, 100.0f, glm::vec3(5.0f, 0.0f, 0.0f));
    beast->update(0.01f, hero, place);
    ASSERT_TRUE(beast->is_chasing());
    hero->set_health(0.0f);
    beast->update(0.01f, hero, place);
    EXPECT_FALSE(beast->is_chasing());
    beast->update(0.01f, nullptr, place);
    EXPECT_FALSE(beast->is_chasing());
}

TEST_F(monster_test, the_chase_stops_short_strikes_within_reach_and_ends_at_the_leash) {
    const auto beast = make_monster();
    const auto hero = std::make_shared<slim_hero>("hero", faction::humans, 1000.0f, glm::vec3(10.0f, 0.0f, 0.0f));
    // At 3.2 units a second the 7.79 units to the stopping point take about 2.4 s, so 5 s leave
    // time to arrive and strike. The hero has 1000 health to outlast the blows.
    run(*beast, 5.0f, hero, place);
    // The monster halts at 85 percent of its reach of 2.6, which is 2.21 units from the hero, so
    // it stands at x = 7.79. Stopping inside the reach leaves room for blows to land.
    EXPECT_NEAR(10.0f - 0.85f * 2.6f, beast->position().x, 1e-3f);
    EXPECT_NEAR(90.0f, beast->model_facing(), 1e-3f);
    EXPECT_LT(hero->health(), 1000.0f);

    // The hero walks past the leash: the monster gives up and walks home.
    hero->set_position({39.0f, 0.0f, 0.0f});
    // The hero now stands 39 units from where the monster began, one more than the default leash
    // radius of 38, and a single frame must end the chase.
    beast->update(0.01f, hero, place);
    EXPECT_FALSE(beast->is_chasing());
    run(*beast, 5.0f, hero, place);
    // The walk home ends once the monster is within 0.05 of its starting place. It is not put
    // exactly on it, hence the second check that some distance remains.
    EXPECT_LE(glm::length(beast->position()), 0.05f);
    EXPECT_GT(glm::length(beast->position()), 0.0f);
    EXPECT_EQ("Idle", beast->current_clip());
}

TEST_F(monster_test, strikes_land_within_reach_plus_the_hero_radius_and_only_real_damage_counts) {
    struct row {
        float distance;
        bool encased;  // blows on the encased deal nothing
        bool strikes;
    };
    // The reach of 2.6 plus the hero's radius of 0.45 makes 3.05, which the first two rows enclose
    // by 0.01 on each side. The encased hero at 2.0 is well within reach, so only the missing
    // damage can hold the strike back.
    const row rows[] = {{3.04f, false, true}, {3.06f, false, false}, {2.0f, true, false}};
    for (const row& r : rows) {
        const auto beast = make_monster();
        const auto hero = std::make_shared<slim_hero>("hero", faction::humans, 100.0f, glm::vec3(r.distance, 0.0f, 0.0f));
        if (r.encased) {
            quillmere::status_effect ice;
            ice.kind = quillmere::status_kind::encased;
            ice.time_left = 10.0f;
            ice.id = "ice";
            hero->statuses().add(ice);
        }
        // A speed of 0 keeps the distance of the row exact during the update, while the aggro
        // range of 18 still covers the hero.
        beast->set_kind([] {
            quillmere::model_entry entry;
            entry.move_speed = 0.0f;  // stays put
            entry.aggro_range = 18.0f;
            entry.leash_range = 38.0f;
            entry.flying = false;
            return entry;
        }());
        beast->update(0.01f, hero, place);
        EXPECT_EQ(r.strikes, hero->health() < 100.0f) << r.distance;
        // A strike that counts starts the full interval of 1.8 s and holds the attack clip for 90
        // percent of it, 1.62 s. A blow without damage starts neither, so the cooldown stays 0 and
        // the idle clip goes on.
        EXPECT_FLOAT_EQ(r.strikes ? 1.8f : 0.0f, beast->attack_cooldown());
        EXPECT_EQ(r.strikes ? "Attack" : "Idle", beast->current_clip());
        EXPECT_NEAR(r.strikes ? 1.62f : 0.0f, beast->action_time(), 1e-5f);
    }
}

TEST_F(monster_test, the_attack_clip_holds_for_its_length_within_limits) {
    struct row {
        float clip_length;  // 0: the model lacks the clip
        float interval;
        float expected;
    };
    // The hold is the clip length, at most 90 percent of the interval and at least 0.6 s. The
    // floor wins over the cap: an interval of 0.2 caps at 0.18, yet the hold is 0.6. A clip the
    // model lacks is held for 0.6 as well.
    const row rows[] = {{2.0f, 1.8f, 1.62f}, {0.4f, 1.8f, 0.6f}, {1.0f, 1.8f, 1.0f}, {2.0f, 0.2f, 0.6f}, {0.0f, 1.8f, 0.6f}};
    for (const row& r : rows) {
        std::vector<unit_clip> clips = {{"Idle", 1.0f, {}}};
        if (r.clip_length > 0.0f) clips.push_back({"Attack", r.clip_length, {}});
        const auto beast = make_monster(clips);
        quillmere::model_entry entry;
        entry.attack_interval = r.interval;
        beast->set_kind(entry);
        beast->play_attack();
        EXPECT_NEAR(r.expected, beast->action_time(), 1e-5f) << r.clip_length << " " << r.interval;
        run(*beast, r.expected + 0.02f, nullptr, place);
        EXPECT_EQ("Idle", beast->current_clip());
    }
    creature_clips names = default_names();
    // A monster with no attack clip named holds nothing, unlike one whose named clip is absent
    // from its model.
    names.attack_clip.clear();
    const auto silent = make_monster(standard_clips(), glm::vec3(0.0f), 1.0f, names);
    silent->play_attack();
    EXPECT_EQ(0.0f, silent->action_time());
}

TEST_F(monster_test, a_limb_hit_plays_as_a_layer_and_a_whole_body_hit_replaces_the_base_clip) {
    // Limb: the first joint of one arm animates, with its children.
    models.rig = quillmere::tools::make_unit_rig();
    // The rig is set before the monster is made, because the model is built with it and the joints
    // listed for the Hit clip must belong to that rig.
    const auto& arm = models.rig.arm_plus_x;
    const auto limb = make_monster({{"Idle", 1.0f, {}}, {"Hit", 0.5f, {arm.begin(), arm.end()}}});
    EXPECT_EQ(models.rig.arm_plus_x.front(), limb->hit_joint());
    limb->take_damage(5.0f);
    const auto anim = limb->model_instance()->animator();
    EXPECT_TRUE(anim->has_layer());
    // The layer runs for the full 0.5 s of the clip and leaves the base clip alone; the whole-body
    // hit below takes over the base clip and is held for 90 percent, 0.45 s.
    EXPECT_FLOAT_EQ(0.5f, limb->hit_time());
    EXPECT_EQ("Idle", limb->current_clip());
    run(*limb, 0.51f, nullptr, place);
    EXPECT_FALSE(anim->has_layer());

    const auto whole = make_monster(standard_clips());
    // The standard Hit clip lists no joints of its own, so there is no limb to layer it on and the
    // joint is -1.
    EXPECT_EQ(-1, whole->hit_joint());
    whole->take_damage(5.0f);
    EXPECT_EQ("Hit", whole->current_clip());
    EXPECT_FLOAT_EQ(0.45f, whole->action_time());
    run(*whole, 0.44f, nullptr, place);
    EXPECT_EQ("Hit", whole->current_clip());
    run(*whole, 0.02f, nullptr, place);
    EXPECT_EQ("Idle", whole->current_clip());
}

TEST_F(monster_test, a_dead_monster_waits_then_sinks_and_becomes_removable) {
    const auto beast = make_monster({{"Idle", 1.0f, {}}, {"Death", 1.0f, {}}}, glm::vec3(0.0f, 5.0f, 0.0f));
    beast->take_damage(1000.0f);
    EXPECT_EQ("Death", beast->current_clip());
    struct row {
        float at;
        float sunk;
        bool removable;
    };
    // The body lies still for 1.2 s and then sinks 1.5 units a second: at 2.3 s that is 1.1 * 1.5
    // = 1.65. It becomes removable somewhere between 2.3 and 2.5 s.
    const row rows[] = {{0.5f, 0.0f, false}, {1.2f, 0.0f, false}, {2.0f, 1.2f, false}, {2.3f, 1.65f, false},
                        {2.5f, 1.95f, true}};
    float elapsed = 0.0f;
    for (const row& r : rows) {
        // Each row runs just the time since the row before, so the rows must stay in rising order
        // of time.
        run(*beast, r.at - elapsed, nullptr, place);
        elapsed = r.at;
        EXPECT_NEAR(5.0f - r.sunk, beast->position().y, 1e-3f) << r.at;
        EXPECT_NEAR(5.0f - r.sunk, beast->model_instance()->position().y, 1e-3f);
        EXPECT_EQ(r.removable, beast->is_removable()) << r.at;
    }
    // Hits and attacks no longer show.
    beast->play_attack();
    EXPECT_EQ("Death", beast->current_clip());
}

TEST_F(monster_test, its_kind_sets_the_behaviour_numbers_that_are_numbers) {
    const auto beast = make_monster();
    quillmere::model_entry entry;
    entry.name = "wolf";
    entry.aggro_range = 5.0f;
    // The two fields that are not finite, this one and the speed, must leave the defaults of 38
    // and 3.2 in place while the rest of the entry is still applied.
    entry.leash_range = nan_value;
    entry.attack_range = 1.5f;
    entry.attack_damage = 12.0f;
    entry.attack_interval = 2.5f;
    entry.move_speed = std::numeric_limits<float>::infinity();
    entry.flying = true;
    beast->set_kind(entry);
    EXPECT_EQ("wolf", beast->kind());
    EXPECT_EQ(5.0f, beast->aggro_radius());
    EXPECT_EQ(38.0f, beast->leash_radius());
    EXPECT_EQ(1.5f, beast->attack_reach());
    EXPECT_EQ(12.0f, beast->attack_damage());
    EXPECT_EQ(2.5f, beast->attack_interval());
    EXPECT_EQ(3.2f, beast->move_speed());
    EXPECT_TRUE(beast->is_flying());
    // A negative height is raised to 0, so a monster cannot be set to hover below the ground.
    beast->set_hover_height(-1.0f);
    EXPECT_EQ(0.0f, beast->hover_height());
}

}  // namespace
