// The hero off the ground: input, speed, steps, turning, resting, mana, hooks, clips, casting.
// Its models have no mesh, so no GL context is needed; the ground is in player_ground_gl_test.
#include "game/world/player.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/skeleton.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "tests/game/world/test_unit.hpp"
#include "tests/game/world/unit_models.hpp"

namespace {

using quillmere::cast_result;
using quillmere::character_class_id;
using quillmere::faction;
using quillmere::player;
using quillmere::spell;
using quillmere::spell_effect;
using quillmere::spell_target;
using quillmere::spell_targeting;
using quillmere::status_effect;
using quillmere::status_kind;
using unit_models::log_catcher;

using qm_test::nan_value;
constexpr float inf_value = std::numeric_limits<float>::infinity();

// The 100 seconds outlast the simulated time of these tests, so a status never runs out midway.
// The id matters where a test checks for a status the hero already has: there it equals the id of
// the spell.
status_effect make_status(status_kind kind, float power = 0.0f, const std::string& id = "effect") {
    status_effect effect;
    effect.kind = kind;
    effect.power = power;
    effect.time_left = 100.0f;
    effect.id = id;
    effect.display_name = id;
    return effect;
}

// With no cooldown and a range of 30, a test meets those limits only when it sets them itself. The
// movement flag keeps its default, which lets walking interrupt the cast; tests that cast on the
// run switch it off. A cast time of 0 makes the spell instant, so its cast callback runs inside
// try_cast().
spell player_spell(const std::string& id, spell_targeting targeting, spell_effect effect, float cast_time = 0.0f,
                 const std::string& animation = "Cast3") {
    spell s;
    s.id = id;
    s.name = id + " shown";
    s.targeting = targeting;
    s.effect = effect;
    s.cast_time = cast_time;
    s.cooldown = 0.0f;
    s.range = 30.0f;
    s.animation = animation;
    return s;
}

class hero_test : public ::testing::Test {
protected:
    // The record is read when the hero is made, so a test has to change it before this call. The
    // model is kept as well, for tests that build a further player from it.
    std::shared_ptr<player> make_hero(const std::vector<quillmere::tools::unit_clip>& clips = unit_models::hero_clips(),
                                      const std::string& spine = "mixamorig:Spine") {
        const auto hero = models.hero(record, clips, spine);
        model = models.body;
        return hero;
    }

    static std::shared_ptr<orv::animator> animator(const player& hero) { return hero.model_instance()->animator(); }

    // Rounding keeps the frame count right when the float quotient falls just below a whole
    // number, as it may for 1.6f / 0.1f.
    static void run(player& hero, float seconds, float dt = 0.01f) {
        const int frames = static_cast<int>(std::lround(seconds / dt));
        for (int i = 0; i < frames; ++i) hero.update(dt);
    }

    unit_models::model_folder models;
    // This is a copy for each test, which may freely change its spells, clips and health before
    // making a hero.
    quillmere::character_class record = unit_models::test_class();
    std::shared_ptr<orv::model_gltf> model;
};

// ---- movement input, speed and steps -------------------------------------------------------

TEST_F(hero_test, move_input_turns_with_the_heading) {
    const auto hero = make_hero();
    struct row {
        bool forward, back, left, right;
        float heading;
        glm::vec3 input, velocity;
    };
    const float d = 0.70710678f;
    // Forward is -z at heading 0 and becomes -x at heading 90. The input stays as the keys give it
    // and only the velocity is turned. Opposite keys cancel, and a diagonal is scaled to length 1,
    // so running at an angle is no faster. The velocity is a direction here, not a speed in units
    // per second.
    const row rows[] = {
        {true, true, false, false, 0.0f, {0, 0, 0}, {0, 0, 0}},
        {true, false, false, true, 0.0f, {d, 0, -d}, {d, 0, -d}},
        {true, false, false, false, 90.0f, {0, 0, -1}, {-1, 0, 0}},
        {false, true, false, false, 0.0f, {0, 0, 1}, {0, 0, 1}},
        {false, false, true, true, 45.0f, {0, 0, 0}, {0, 0, 0}},
        {false, false, false, true, 180.0f, {1, 0, 0}, {-1, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.heading);
        hero->set_heading(r.heading);
        hero->set_move_input(r.forward, r.back, r.left, r.right);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(r.input[a], hero->move_input()[a], 1e-5f);
            EXPECT_NEAR(r.velocity[a], hero->velocity()[a], 1e-5f);
        }
        // Moving is judged by the resulting direction, so two opposite keys held together count as
        // standing still.
        EXPECT_EQ(glm::length(r.velocity) > 0.0f, hero->is_moving());
    }
    // A heading that is not a number keeps the last one and its velocity.
    hero->set_heading(nan_value);
    // The last valid heading was 180, where the right key leads to -x, and that velocity has to
    // survive the rejected call.
    EXPECT_EQ(180.0f, hero->heading());
    EXPECT_NEAR(-1.0f, hero->velocity().x, 1e-5f);
}

TEST_F(hero_test, speed_and_climb_limits_are_clamped) {
    const auto hero = make_hero();
    struct row {
        float speed_in, speed_out, slope_in, slope_out;
    };
    // The speed factor has a floor of 0.1 and no upper limit among these rows, while the slope is
    // held between 0 and 90. Values that are not finite must read back as 0.1 and 90, so even an
    // infinite factor does not make the hero fast.
    const row rows[] = {
        {0.0f, 0.1f, 120.0f, 90.0f}, {5.0f, 5.0f, -5.0f, 0.0f},     {0.1f, 0.1f, 35.0f, 35.0f},
        {-3.0f, 0.1f, 90.0f, 90.0f}, {nan_value, 0.1f, nan_value, 90.0f}, {inf_value, 0.1f, inf_value, 90.0f},
    };
    for (const row& r : rows) {
        hero->set_move_speed(r.speed_in);
        hero->set_max_climb_slope(r.slope_in);
        EXPECT_EQ(r.speed_out, hero->move_speed()) << r.speed_in;
        EXPECT_EQ(r.slope_out, hero->max_climb_slope()) << r.slope_in;
    }
}

TEST_F(hero_test, distance_covered_follows_walking_speed_factor_and_statuses) {
    struct row {
        bool walking;
        float factor;
        float hobbled;  // 0: none
        float expected;
    };
    // Running covers 4.5 units a second and walking 45 percent of that, 2.025. A hobble of 0.2
    // leaves 80 percent, 3.6. A hobble of 0.9 would leave 10 percent, but the result is 1.575,
    // which is 35 percent, so a strong hobble slows the hero without nearly stopping him.
    const row rows[] = {
        {true, 1.0f, 0.0f, 2.025f}, {false, 1.0f, 0.0f, 4.5f},  {false, 5.0f, 0.0f, 22.5f},
        {false, 1.0f, 0.9f, 1.575f}, {false, 1.0f, 0.2f, 3.6f},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        hero->set_walking(r.walking);
        hero->set_move_speed(r.factor);
        if (r.hobbled > 0.0f) hero->statuses().add(make_status(status_kind::hobbled, r.hobbled));
        hero->set_move_input(true, false, false, false);
        run(*hero, 1.0f);
        EXPECT_NEAR(r.expected, glm::length(hero->position()), 1e-3f) << r.walking << " " << r.factor << " " << r.hobbled;
        // Forward at heading 0 leads along -z, so the model must have moved by the same distance
        // with the sign turned.
        EXPECT_NEAR(-r.expected, hero->model_instance()->position().z, 1e-3f);
    }
}

TEST_F(hero_test, walking_to_a_point_takes_short_steps_and_stops_where_blocked) {
    const auto hero = make_hero();
    std::vector<glm::vec3> asked;
    float wall = 1e9f;
    // The resolver records each place it is asked about and holds x at the wall. It is given the
    // hero's radius of 0.45 with each question. The count of questions is the count of steps
    // taken.
    hero->set_collision_resolver([&](const glm::vec3& p, float radius) {
        EXPECT_EQ(0.45f, radius);
        asked.push_back(p);
        return glm::vec3(std::min(p.x, wall), p.y, p.z);
    });

    hero->move_to({1.0f, 0.0f, 0.0f});
    // One unit is split into three equal steps of a third each, so that a blocker between start
    // and goal is met on the way and not jumped over.
    ASSERT_EQ(3u, asked.size());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((i + 1) / 3.0f, asked[i].x, 1e-5f);
    EXPECT_NEAR(1.0f, hero->position().x, 1e-5f);

    asked.clear();
    // A walk of no length still asks the resolver once, so its answer can move a hero who is
    // already standing at the goal.
    hero->move_to(hero->position());
    EXPECT_EQ(1u, asked.size());

    // A blocker at x = 1.5: the second step aims at 1.8 and ends 0.3 short, so the walk ends.
    asked.clear();
    // The 4 units to the goal are walked in steps of 0.4. The first, to 1.4, is free; the second
    // comes back as 1.5, and the remaining steps are not tried.
    wall = 1.5f;
    hero->move_to({5.0f, 0.0f, 0.0f});
    EXPECT_EQ(2u, asked.size());
    EXPECT_NEAR(1.5f, hero->position().x, 1e-5f);

    // Places that are not numbers are never asked about; a far walk still ends.
    asked.clear();
    // The three calls cover the three ways to set a position, each with the bad number in a
    // different coordinate. The check comes before the resolver, which therefore never has to cope
    // with such a place.
    hero->move_to({nan_value, 0.0f, 0.0f});
    hero->place_at({0.0f, inf_value, 0.0f});
    hero->set_position({0.0f, 0.0f, nan_value});
    EXPECT_TRUE(asked.empty());
    EXPECT_NEAR(1.5f, hero->position().x, 1e-5f);
    // The wall is lifted so that only the step limit can end the walk. Steps of 0.4 would be far
    // too many for 1e30 units, so the count is capped at 65536 and the position still has to be a
    // finite number.
    wall = std::numeric_limits<float>::max();
    hero->move_to({1e30f, 0.0f, 0.0f});
    EXPECT_EQ(65536u, asked.size());
    EXPECT_TRUE(std::isfinite(hero->position().x));

    // A resolver answering nonsense is ignored.
    hero->set_collision_resolver([](const glm::vec3&, float) { return glm::vec3(nan_value); });
    // The place asked for is kept when the answer is not a number, so the hero lands exactly on
    // it.
    hero->place_at({2.0f, 0.0f, 3.0f});
    EXPECT_EQ(glm::vec3(2.0f, 0.0f, 3.0f), hero->position());
}

TEST_F(hero_test, body_turns_at_its_turn_rate_toward_the_walking_direction) {
    // Forward input walks toward heading + 180 (facing 180 looks along -z).
    struct row {
        float facing, desired, dt, expected;
    };
    // The body turns 540 degrees a second, or 5.4 in a frame of 0.01 s, along the shorter arc: 10
    // to 350 passes through 0 and reaches 4.6. It stops at the goal when the step is larger than
    // the gap, as from 170 to 172 or in the frame of a whole second.
    const row rows[] = {
        {170.0f, 190.0f, 0.01f, 175.4f}, {170.0f, 172.0f, 0.01f, 172.0f}, {10.0f, 350.0f, 0.01f, 4.6f},
        {350.0f, 20.0f, 0.01f, 355.4f},  {0.0f, 180.0f, 1.0f, 180.0f},   {90.0f, 0.0f, 0.1f, 36.0f},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        hero->set_facing(r.facing);
        hero->set_heading(r.desired - 180.0f);
        hero->set_move_input(true, false, false, false);
        hero->update(r.dt);
        EXPECT_NEAR(r.expected, hero->facing(), 1e-3f) << r.facing << " -> " << r.desired;
        EXPECT_NEAR(r.expected, hero->model_instance()->rotation().y, 1e-3f);
    }
}

TEST_F(hero_test, set_facing_wraps_and_ignores_non_numbers) {
    const auto hero = make_hero();
    // Inputs down to -360 come back from 0 up to 360, but -400 comes back as -40 and not as 320.
    // The direction is the same, so code comparing facings has to allow for negative values.
    const std::pair<float, float> rows[] = {{370.0f, 10.0f}, {-90.0f, 270.0f}, {-400.0f, -40.0f}, {720.0f, 0.0f}};
    for (const auto& [in, out] : rows) {
        hero->set_facing(in);
        EXPECT_NEAR(out, hero->facing(), 1e-4f) << in;
        EXPECT_NEAR(out, hero->model_instance()->rotation().y, 1e-4f);
    }
    // Both calls must leave the 0 of the last row in place.
    hero->set_facing(nan_value);
    hero->set_facing(-inf_value);
    EXPECT_NEAR(0.0f, hero->facing(), 1e-4f);
}

TEST_F(hero_test, stunned_hero_keeps_its_input_but_neither_moves_nor_turns_nor_counts_as_moving) {
    const auto hero = make_hero();
    // The chant takes 1 s, so it is still running after the single update of 0.1 s below, unless
    // something interrupts it.
    spell chant = player_spell("chant", spell_targeting::self, spell_effect::healing, 1.0f);
    hero->cast_bar().set_slot(0, chant);
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    hero->statuses().add(make_status(status_kind::stunned));
    hero->set_heading(90.0f);
    hero->set_move_input(true, false, false, false);
    hero->update(0.1f);
    EXPECT_EQ(glm::vec3(0.0f), hero->position());
    EXPECT_EQ(180.0f, hero->facing());
    // The velocity still follows the new heading and keys, ready for the moment the stun ends,
    // although position and facing have not changed.
    EXPECT_NEAR(-1.0f, hero->velocity().x, 1e-5f);
    // A spell that moving interrupts goes on: the bar was told the hero stood still.
    EXPECT_TRUE(hero->cast_bar().is_casting());
    // The stun clip has precedence over the clip of the cast, even though that cast is still in
    // progress.
    EXPECT_EQ("Stunned2", hero->base_clip());
}

// ---- resting, mana and hooks ---------------------------------------------------------------

TEST_F(hero_test, resting_changes_call_back_once_per_change) {
    // set_resting() returns the state after the call, not whether it changed. The callback is told
    // only of changes, so the repeated calls and the stand_up() of a hero already standing add
    // nothing to the list.
    const auto hero = make_hero();
    std::vector<bool> told;
    hero->set_rest_callback([&](bool resting) { told.push_back(resting); });

    EXPECT_TRUE(hero->set_resting(true));
    EXPECT_TRUE(hero->set_resting(true));
    EXPECT_EQ("Idle", hero->base_clip());  // no rest clip: idle
    EXPECT_FALSE(hero->set_resting(false));
    EXPECT_FALSE(hero->set_resting(false));
    hero->stand_up();
    EXPECT_EQ((std::vector<bool>{true, false}), told);

    // Moving or casting refuses the rest without a word.
    told.clear();
    // Held keys are enough to refuse the rest, before any update has moved the hero.
    hero->set_move_input(true, false, false, false);
    EXPECT_FALSE(hero->set_resting(true));
    hero->set_move_input(false, false, false, false);
    hero->cast_bar().set_slot(0, player_spell("chant", spell_targeting::self, spell_effect::healing, 2.0f));
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    EXPECT_FALSE(hero->set_resting(true));
    EXPECT_TRUE(told.empty());
    // The cast has to be ended first, since a hero still casting would be refused the rest that
    // the next step needs.
    hero->cast_bar().cancel_cast();

    // Walking, damage and death each stand a resting hero up, once.
    ASSERT_TRUE(hero->set_resting(true));
    // Sitting down is possible before the keys are pressed; the next update() then stands the hero
    // up. The second update shows that the callback is not called again while he walks on.
    hero->set_move_input(false, false, true, false);
    hero->update(0.1f);
    hero->update(0.1f);
    EXPECT_FALSE(hero->is_resting());
    hero->set_move_input(false, false, false, false);
    ASSERT_TRUE(hero->set_resting(true));
    hero->take_damage(5.0f);
    ASSERT_TRUE(hero->set_resting(true));
    // This is more than the hero's whole health, so the blow both stands him up and kills him. The
    // list therefore ends with one false, and the refused rest after it adds nothing.
    hero->take_damage(1000.0f);
    EXPECT_FALSE(hero->set_resting(true));  // the dead do not sit
    EXPECT_EQ((std::vector<bool>{true, false, true, false, true, false}), told);
}

TEST_F(hero_test, mana_regenerates_faster_at_rest_and_not_at_all_when_dead) {
    struct row {
        bool resting, dead;
        float expected;
    };
    // The gain in one second is 2 while standing, which is 2 percent of a mana pool of 100, and 7
    // at rest.
    const row rows[] = {{false, false, 2.0f}, {true, false, 7.0f}, {false, true, 0.0f}};
    for (const row& r : rows) {
        const auto hero = make_hero();
        hero->set_mana(0.0f);
        if (r.resting) {
            ASSERT_TRUE(hero->set_resting(true));
        }
        if (r.dead) hero->take_damage(10000.0f);
        run(*hero, 1.0f, 0.1f);
        EXPECT_NEAR(r.expected, hero->mana(), 1e-3f) << r.resting << r.dead;
    }
}

TEST_F(hero_test, damage_plays_the_hit_clip_unless_casting_and_death_stops_everything) {
    const auto hero = make_hero();
    hero->take_damage(5.0f);
    EXPECT_EQ("RecieveHit", hero->base_clip());
    // The hit holds the base clip for 0.4 s: after 0.3 s it still plays, and after 0.5 s in all
    // the idle clip is back.
    EXPECT_FLOAT_EQ(0.4f, hero->action_time());
    hero->update(0.3f);
    EXPECT_EQ("RecieveHit", hero->base_clip());
    hero->update(0.2f);
    EXPECT_EQ("Idle", hero->base_clip());

    hero->cast_bar().set_slot(0, player_spell("chant", spell_targeting::self, spell_effect::healing, 2.0f));
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    hero->take_damage(5.0f);
    // The chant keeps its clip through the blow, so being hit neither hides nor ends a cast.
    EXPECT_EQ("Cast3", hero->base_clip());

    std::vector<float> progress;
    // The callback is installed after the cast has begun, so the opening report is missed and the
    // list holds only the 0 that death sends to close the cast.
    hero->set_cast_progress_callback([&](const spell&, float seconds) { progress.push_back(seconds); });
    hero->take_damage(10000.0f);
    EXPECT_TRUE(hero->is_dead());
    EXPECT_FALSE(hero->cast_bar().is_casting());
    EXPECT_EQ((std::vector<float>{0.0f}), progress);
    EXPECT_EQ("Death", hero->base_clip());
    // Death clears the action time, so no running action can bring another clip back over the
    // death clip.
    EXPECT_EQ(0.0f, hero->action_time());

    // The fallen hero is kept where it lies and ignores input.
    hero->set_move_input(true, false, false, false);
    // The model is moved away on purpose. A dead hero's update() must still set the model back to
    // the hero's position, while the held forward key moves neither.
    hero->model_instance()->set_position({9.0f, 9.0f, 9.0f});
    hero->update(0.5f);
    EXPECT_EQ(glm::vec3(0.0f), hero->position());
    EXPECT_EQ(glm::vec3(0.0f), hero->model_instance()->position());
    EXPECT_EQ("Death", hero->base_clip());

    // The keys are released first, otherwise the revived hero would be running and not idle.
    hero->set_move_input(false, false, false, false);
    hero->revive(0.5f);
    EXPECT_FALSE(hero->is_dead());
    EXPECT_EQ("Idle", hero->base_clip());
    EXPECT_FLOAT_EQ(90.0f, hero->health());  // half of the warrior's 180
}

// ---- construction, look and clips ------------------------------------------------------------

TEST_F(hero_test, construction_takes_name_and_health_from_the_registry_and_the_rest_from_the_record) {
    // The spells leave gaps on purpose: the slots 2, 3 and 4 must stay empty, so the spells keep
    // their slot numbers and are not moved together.
    record.spells[0] = player_spell("a", spell_targeting::self, spell_effect::healing);
    record.spells[1] = player_spell("b", spell_targeting::self, spell_effect::healing);
    record.spells[5] = player_spell("f", spell_targeting::self, spell_effect::healing);
    // This health differs from the registry's so that the test can tell which of the two sources
    // the hero used.
    record.max_health = 7.0f;
    const auto hero = make_hero();
    const auto& registry = quillmere::character_class_of(character_class_id::warrior);
    EXPECT_EQ(registry.name, hero->name());
    EXPECT_EQ(registry.max_health, hero->max_health());
    EXPECT_EQ("Tester", hero->character_class().name);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(i == 0 || i == 1 || i == 5, hero->cast_bar().spell_in_slot(i) != nullptr) << i;
    }
    EXPECT_EQ(glm::vec3(0.0f, 180.0f, 0.0f), hero->model_instance()->rotation());
    EXPECT_EQ(glm::vec3(1.25f), hero->model_instance()->scale());
    EXPECT_EQ(glm::vec3(0.0f), hero->model_instance()->position());
    EXPECT_EQ("Idle", hero->base_clip());
    EXPECT_EQ(glm::vec3(0.0f), hero->position());

    // Without a record the registry's record is used whole.
    log_catcher quiet;
    // The null record makes the constructor fall back to the registry. A null model, in contrast,
    // has no substitute and throws std::invalid_argument.
    const player plain(character_class_id::priest, model, faction::humans, nullptr);
    EXPECT_EQ(quillmere::character_class_of(character_class_id::priest).model, plain.character_class().model);
    EXPECT_THROW((void)std::make_shared<player>(character_class_id::rogue, nullptr, faction::humans, nullptr),
                 std::invalid_argument);
}

TEST_F(hero_test, a_missing_clip_falls_back_to_the_cast_clip_and_is_reported_once) {
    const auto hero = make_hero(unit_models::without(unit_models::hero_clips(), {"Run"}));
    log_catcher log;
    hero->play_clip("Run", true);
    EXPECT_EQ("Spell1", hero->base_clip());
    EXPECT_EQ(1, log.yellow("Tester model heroes/tester.glb has no animation named Run -- casting with Spell1 instead"));
    // Moving the clock off 0 makes a restart visible: the clip name is Spell1 both before and
    // after the second call, so only the time can show that the clip began anew.
    animator(*hero)->set_time(0.5f);
    hero->play_clip("Run", true);
    EXPECT_EQ(0.0f, animator(*hero)->time());  // restarted
    // The log still holds the one line of the first call, because a missing clip is remembered by
    // the hero and not reported again.
    EXPECT_EQ(1, log.yellow());

    // No usable cast clip: one red line and the clip stays.
    record.clips.casting.clear();
    // The list of cast clips was emptied before the hero was made, so there is nothing to fall
    // back on. The line is then red and not yellow, and the idle clip simply goes on.
    const auto bare = make_hero(unit_models::without(unit_models::hero_clips(), {"Dance"}));
    log.clear();
    bare->play_clip("Dance", false);
    bare->play_clip("Dance", false);
    EXPECT_EQ("Idle", bare->base_clip());
    EXPECT_EQ(1, log.red("Tester model heroes/tester.glb has no animation named Dance"));
    EXPECT_EQ(0, log.yellow());
}

TEST_F(hero_test, stunned_and_resting_clips_fall_back_to_idle) {
    struct row {
        std::vector<std::string> missing;
        std::string rest_clip;
        bool stun;
        std::string expected;
        int warnings;
    };
    // A missing stun clip is a defect of the model and is warned about. A class that names no rest
    // clip is normal, so that row idles without a warning.
    const row rows[] = {
        {{}, "", true, "Stunned2", 0},
        {{"Stunned2"}, "", true, "Idle", 1},
        {{}, "", false, "Idle", 0},
        {{}, "Sit", false, "Sit", 0},
    };
    for (const row& r : rows) {
        record.clips.rest = r.rest_clip;
        const auto hero = make_hero(unit_models::without(unit_models::hero_clips(), r.missing));
        log_catcher log;
        if (r.stun) {
            hero->statuses().add(make_status(status_kind::stunned));
        } else {
            ASSERT_TRUE(hero->set_resting(true));
        }
        // Two updates are run because the clip is chosen again while the state lasts; the warning
        // must still appear just once.
        hero->update(0.1f);
        hero->update(0.1f);
        EXPECT_EQ(r.expected, hero->base_clip()) << r.expected;
        EXPECT_EQ(r.warnings, log.yellow("has no animation named Stunned2 -- reeling in its idle"));
        EXPECT_EQ(r.stun, hero->is_stunned());
    }
}

TEST_F(hero_test, a_new_look_keeps_spells_and_state_and_reports_missing_clips_again) {
    record.spells[2] = player_spell("mine", spell_targeting::self, spell_effect::healing);
    const auto hero = make_hero(unit_models::without(unit_models::hero_clips(), {"Run"}));
    const auto first = hero->model_instance();
    {
        // The first warning is swallowed here, so that the catcher opened later counts only what
        // the new look reports.
        log_catcher quiet;
        hero->play_clip("Run", true);
    }
    ASSERT_EQ(1u, hero->warned_clips().size());

    // The new record differs in scale and spells. The scale has to be taken over, while the spells
    // must be ignored in favour of those the hero already has.
    auto other = unit_models::test_class();
    other.scale = 2.0f;
    other.spells[0] = player_spell("theirs", spell_targeting::self, spell_effect::healing);
    hero->set_facing(30.0f);
    hero->place_at({1.0f, 2.0f, 3.0f});
    log_catcher log;
    const auto second_model = models.humanoid("second.glb", unit_models::without(unit_models::hero_clips(), {"Run"}));
    // The call hands back the instance that was in use until now, so the caller can still deal
    // with the old body after the change.
    EXPECT_EQ(first, hero->apply_look(second_model, other));
    const auto second = hero->model_instance();
    EXPECT_NE(first, second);
    EXPECT_EQ(glm::vec3(1.0f, 2.0f, 3.0f), second->position());
    EXPECT_EQ(glm::vec3(0.0f, 30.0f, 0.0f), second->rotation());
    EXPECT_EQ(glm::vec3(2.0f), second->scale());
    EXPECT_EQ("mine", hero->character_class().spells[2]->id);
    EXPECT_FALSE(hero->character_class().spells[0].has_value());
    EXPECT_EQ("Idle", hero->base_clip());
    // The list of clips already reported belongs to the old model. It is emptied with the change,
    // so the same missing name is reported anew for the second model.
    EXPECT_TRUE(hero->warned_clips().empty());
    hero->play_clip("Run", true);
    EXPECT_EQ(1, log.yellow("no animation named Run"));

    // Taken while dead, the new body lies at the end of its death clip.
    hero->take_damage(10000.0f);
    const auto third_model = models.humanoid("third.glb", unit_models::hero_clips());
    hero->apply_look(third_model, other);
    EXPECT_EQ("Death", hero->base_clip());
    // The time equals the duration of 2 s, so the corpse is shown already lying down and does not
    // fall a second time because of a change of look.
    EXPECT_FLOAT_EQ(2.0f, animator(*hero)->time());
    EXPECT_FLOAT_EQ(2.0f, animator(*hero)->duration());
    EXPECT_THROW(hero->apply_look(nullptr, other), std::invalid_argument);
    // The rejected call must leave the hero with a usable body, the one from the third model.
    EXPECT_EQ(2.0f, hero->model_instance()->scale().x);
}

TEST(find_spine_bone, prefers_the_mixamo_name_then_the_first_name_ending_in_spine) {
    struct row {
        std::vector<std::string> names;
        int expected;
    };
    // The exact Mixamo name wins even after an earlier match such as UpperSpine. Without it the
    // first name that ends in Spine is taken. Case matters, and Spine1 does not count because the
    // word must stand at the end; with no match or no joints at all the result is -1.
    const row rows[] = {
        {{"Hips", "UpperSpine", "mixamorig:Spine", "Chest"}, 2},
        {{"Hips", "LowerSpine", "UpperSpine"}, 1},
        {{"Hips", "Spine", "Chest"}, 1},
        {{"Hips", "spine", "pine", "Spin", "Spine1"}, -1},
        {{}, -1},
    };
    for (const row& r : rows) {
        orv::skeleton rig;
        for (const auto& name : r.names) {
            orv::joint j;
            j.name = name;
            rig.joints.push_back(j);
        }
        EXPECT_EQ(r.expected, quillmere::find_spine_bone(rig)) << (r.names.empty() ? "" : r.names[1]);
    }
}

TEST_F(hero_test, upper_body_layer_plays_over_the_running_legs) {
    const auto hero = make_hero();
    spell slash = player_spell("slash", spell_targeting::self, spell_effect::healing, 2.0f, "Cast3");
    // Without this the first step would cancel the cast, and there would be nothing to show over
    // the running legs.
    slash.moving_interrupts = false;
    hero->cast_bar().set_slot(0, slash);

    // Begun while running: the arms take the cast at once, the legs keep running.
    hero->set_move_input(true, false, false, false);
    hero->update(0.05f);
    ASSERT_EQ("Run", hero->base_clip());
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    const auto anim = animator(*hero);
    EXPECT_TRUE(hero->is_upper_body_playing());
    EXPECT_EQ(models.rig.spine.front(), hero->spine_joint());
    EXPECT_TRUE(anim->has_layer());
    // The layer holds the whole Cast3 clip of 3 s. To fit the cast of 2 s it has to play 1.5 times
    // as fast, and it must use the speed the hero stored for the upper body.
    EXPECT_FLOAT_EQ(3.0f, anim->layer_duration());
    EXPECT_EQ("Run", hero->base_clip());
    EXPECT_FLOAT_EQ(hero->upper_body_speed(), anim->layer_speed());
    hero->update(0.5f);
    EXPECT_TRUE(hero->cast_bar().is_casting());  // moving does not interrupt it
    EXPECT_EQ("Run", hero->base_clip());
    // The layer ends with the action: the legs stay.
    run(*hero, 1.6f, 0.1f);
    // By now 2.1 s have passed since the cast of 2 s began, so the action is over and the layer
    // has to be gone.
    EXPECT_FALSE(hero->is_upper_body_playing());
    EXPECT_FALSE(anim->has_layer());
    EXPECT_EQ("Run", hero->base_clip());

    // Begun standing, then moving: the clip moves to the layer at the base clip's time.
    hero->set_move_input(false, false, false, false);
    // The pause lets the hero come to rest before the second cast, which then starts on the whole
    // body and not on the layer.
    run(*hero, 0.3f, 0.1f);
    ASSERT_FALSE(hero->cast_bar().is_casting());
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    EXPECT_EQ("Cast3", hero->base_clip());
    EXPECT_FALSE(hero->is_upper_body_playing());
    // The clock is set to a value that a restarted clip could not have by chance, so the check
    // below proves that the cast goes on from where it was.
    anim->set_time(0.9f);
    hero->set_move_input(true, false, false, false);
    hero->update(0.1f);
    EXPECT_TRUE(hero->is_upper_body_playing());
    // The layer still reads 0.9 after an update of 0.1 s: the hero carries the time over, and his
    // own update() does not advance the animator's clock.
    EXPECT_NEAR(0.9f, anim->layer_time(), 1e-4f);
    EXPECT_EQ("Run", hero->base_clip());
}

TEST_F(hero_test, without_a_spine_the_cast_plays_on_the_whole_body) {
    const auto hero = make_hero(unit_models::hero_clips(), "");
    // With no spine joint there is nothing to attach a layer to, so the call reports false and
    // callers have to leave the clip on the whole body.
    EXPECT_FALSE(hero->play_upper_body(0.0f));
    EXPECT_FALSE(hero->is_upper_body_playing());
    EXPECT_EQ(-1, hero->spine_joint());
    spell slash = player_spell("slash", spell_targeting::self, spell_effect::healing, 2.0f, "Cast3");
    slash.moving_interrupts = false;
    hero->cast_bar().set_slot(0, slash);
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    hero->set_move_input(true, false, false, false);
    hero->update(0.1f);
    EXPECT_FALSE(animator(*hero)->has_layer());
    // The cast clip keeps the base although the hero is moving, since otherwise the running clip
    // would replace it and the cast would not be seen at all.
    EXPECT_EQ("Cast3", hero->base_clip());
}

// ---- casting ---------------------------------------------------------------------------------

TEST_F(hero_test, single_target_spells_choose_their_target_by_effect) {
    enum selected { none, friend_alive, friend_dead, foe_alive, foe_dead };
    struct row {
        spell_effect effect;
        status_kind status;
        selected pick;
        cast_result result;
        bool aims_at_pick;  // otherwise: at the hero's feet without a unit, or nothing
        bool has_point;
    };
    // Helping spells, which include a ward, turn to the hero himself when the pick is no living
    // friend, so they start even without a target. Harming spells need a foe and refuse with a
    // reason. Reviving is the case where a dead friend is the proper target.
    const row rows[] = {
        {spell_effect::healing, status_kind::might, friend_alive, cast_result::started, true, true},
        {spell_effect::healing, status_kind::might, foe_alive, cast_result::started, false, true},
        {spell_effect::healing, status_kind::might, friend_dead, cast_result::started, false, true},
        {spell_effect::healing, status_kind::might, none, cast_result::started, false, true},
        {spell_effect::status, status_kind::ward, foe_alive, cast_result::started, false, true},
        {spell_effect::status, status_kind::stunned, foe_alive, cast_result::started, true, true},
        {spell_effect::damage, status_kind::might, none, cast_result::needs_target, false, false},
        {spell_effect::damage, status_kind::might, foe_dead, cast_result::target_dead, true, true},
        {spell_effect::damage, status_kind::might, foe_alive, cast_result::started, true, true},
        {spell_effect::revive, status_kind::might, friend_dead, cast_result::started, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.effect) * 100 + r.pick);
        const auto hero = make_hero();
        // Standing away from the origin lets the test tell the hero's feet apart from a point that
        // was left at zero.
        hero->place_at({1.0f, 0.0f, 1.0f});
        const auto pal = qm_test::make_unit("pal", faction::humans, 100, {3, 0, 1});
        const auto foe = qm_test::make_unit("foe", faction::monsters, 100, {1, 0, 4});
        std::shared_ptr<quillmere::unit> picked;
        switch (r.pick) {
            case friend_alive: picked = pal; break;
            case friend_dead: picked = pal; pal->set_health(0); break;
            case foe_alive: picked = foe; break;
            case foe_dead: picked = foe; foe->set_health(0); break;
            default: break;
        }
        hero->set_target(picked);
        spell s = player_spell("s", spell_targeting::single_target, r.effect);
        s.status = r.status;
        hero->cast_bar().set_slot(0, s);
        std::vector<spell_target> aimed;
        hero->set_cast_callback([&](const spell&, const spell_target& t) { aimed.push_back(t); });
        // The ground point is far from everything, so it would be noticed if a single-target spell
        // used the mouse position and not the unit or the feet.
        EXPECT_EQ(r.result, hero->try_cast(0, {50.0f, 0.0f, 50.0f}));
        // A refused cast aims at nothing, so the last two columns of such rows are not checked.
        if (r.result != cast_result::started) continue;
        ASSERT_EQ(1u, aimed.size());
        if (r.aims_at_pick) {
            EXPECT_EQ(picked, aimed[0].unit);
            EXPECT_EQ(picked->position(), aimed[0].point);
        } else {
            EXPECT_EQ(nullptr, aimed[0].unit);
            EXPECT_EQ(hero->position(), aimed[0].point);
        }
        EXPECT_EQ(r.has_point, aimed[0].has_point);
    }
}

TEST_F(hero_test, an_installed_friend_test_decides_who_a_helping_spell_may_aim_at) {
    const auto hero = make_hero();
    const auto orc = qm_test::make_unit("orc", faction::smorcs, 100, {2, 0, 0});
    hero->set_target(orc);
    hero->cast_bar().set_slot(0, player_spell("heal", spell_targeting::single_target, spell_effect::healing));
    std::shared_ptr<quillmere::unit> aimed;
    hero->set_cast_callback([&](const spell&, const spell_target& t) { aimed = t.unit; });
    // The test accepts this one unit by its address. The orc belongs to another faction than the
    // hero, so the heal can reach it only because the installed test replaces the comparison of
    // factions.
    hero->set_friend_test([&](const quillmere::unit& u) { return &u == orc.get(); });
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    EXPECT_EQ(orc, aimed);
}

TEST_F(hero_test, local_refusals_come_in_their_order_and_change_nothing) {
    struct row {
        bool empty_slot, stunned, poor, already_warded;
        status_kind kind;
        cast_result expected;
    };
    // The rows fix the order of the checks: an empty slot, then a status already present, then the
    // stun, then the mana. The second row fails three checks at once and reports the first.
    // Frailty is not cast on oneself, so the ward already worn does not matter to it and it lacks
    // a target instead.
    const row rows[] = {
        {true, true, true, true, status_kind::ward, cast_result::empty_slot},
        {false, true, true, true, status_kind::ward, cast_result::already_have},
        {false, true, true, true, status_kind::frailty, cast_result::cannot_move},
        {false, true, false, false, status_kind::ward, cast_result::cannot_move},
        {false, false, true, false, status_kind::ward, cast_result::not_enough_mana},
        {false, false, false, true, status_kind::ward, cast_result::already_have},
        {false, false, false, true, status_kind::frailty, cast_result::needs_target},
        {false, false, false, false, status_kind::ward, cast_result::started},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        spell s = player_spell("shield", spell_targeting::single_target, spell_effect::status);
        s.status = r.kind;
        s.mana_cost = 20.0f;
        if (!r.empty_slot) hero->cast_bar().set_slot(3, s);
        if (r.stunned) hero->statuses().add(make_status(status_kind::stunned, 0.0f, "stun"));
        if (r.poor) hero->set_mana(5.0f);
        // The id equals that of the spell, which is how the hero is seen to have this effect
        // already. The stun above has another id, so it is not taken for it.
        if (r.already_warded) hero->statuses().add(make_status(status_kind::ward, 10.0f, "shield"));
        const float mana = hero->mana();
        EXPECT_EQ(r.expected, hero->try_cast(3, glm::vec3(0.0f))) << static_cast<int>(r.expected);
        if (r.expected != cast_result::started) {
            // A refusal must come before any cost is paid or any turn begins, so both values are
            // compared with their state before the call.
            EXPECT_EQ(mana, hero->mana());
            EXPECT_EQ(0.0f, hero->face_time());
        }
    }
    const auto hero = make_hero();
    // The bar has the slots 0 to 7. The index just past the end and the largest possible index
    // must both be treated as empty and never used to reach into the slots.
    EXPECT_EQ(cast_result::empty_slot, hero->try_cast(8, glm::vec3(0.0f)));
    EXPECT_EQ(cast_result::empty_slot, hero->try_cast(std::size_t(-1), glm::vec3(0.0f)));
}

TEST_F(hero_test, ground_spells_aim_at_the_mouse_or_at_the_feet) {
    struct row {
        float range;
        glm::vec3 ground;
        cast_result result;
        glm::vec3 point;
    };
    // From (1, 0, 1) the point (5, 0, 5) is about 5.66 away. A range of 1 does not reach it, so
    // the spell falls at the hero's feet; a range of 30 does. A point that is not finite is
    // refused and not replaced by the feet.
    const row rows[] = {
        {1.0f, {5, 0, 5}, cast_result::started, {1, 0, 1}},
        {0.5f, {20, 0, 0}, cast_result::started, {1, 0, 1}},
        {30.0f, {5, 0, 5}, cast_result::started, {5, 0, 5}},
        {30.0f, {nan_value, 0, 5}, cast_result::needs_target, {0, 0, 0}},
        {30.0f, {inf_value, 0, 5}, cast_result::needs_target, {0, 0, 0}},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        hero->place_at({1.0f, 0.0f, 1.0f});
        spell s = player_spell("rain", spell_targeting::ground_area, spell_effect::damage);
        s.range = r.range;
        hero->cast_bar().set_slot(0, s);
        std::vector<spell_target> aimed;
        hero->set_cast_callback([&](const spell&, const spell_target& t) { aimed.push_back(t); });
        EXPECT_EQ(r.result, hero->try_cast(0, r.ground)) << r.range;
        if (r.result == cast_result::started) {
            ASSERT_EQ(1u, aimed.size());
            EXPECT_EQ(r.point, aimed[0].point);
        }
    }
}

TEST_F(hero_test, a_successful_cast_turns_the_hero_toward_its_target_for_a_while) {
    struct row {
        spell_targeting targeting;
        bool with_foe;
        glm::vec3 ground;
        float cast_time;
        float face_time;
        bool faces_unit;
    };
    // The hero faces the target for the cast time plus 0.6 s, with a negative cast time counted as
    // 0. Spells on himself give no direction, and a point 0.4 away is too near to turn to, so both
    // leave the time at 0.
    const row rows[] = {
        {spell_targeting::single_target, true, {0, 0, 0}, 2.0f, 2.6f, true},
        {spell_targeting::single_target, true, {0, 0, 0}, 0.0f, 0.6f, true},
        {spell_targeting::single_target, true, {0, 0, 0}, -1.0f, 0.6f, true},
        {spell_targeting::self, false, {0, 0, 0}, 0.0f, 0.0f, false},
        {spell_targeting::ground_area, false, {0.4f, 0, 0}, 0.0f, 0.0f, false},
        {spell_targeting::ground_area, false, {0, 0, 6}, 1.0f, 1.6f, false},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        const auto foe = qm_test::make_unit("foe", faction::monsters, 100, {4, 0, 0});
        if (r.with_foe) hero->set_target(foe);
        hero->cast_bar().set_slot(0, player_spell("s", r.targeting, spell_effect::damage, r.cast_time));
        ASSERT_EQ(cast_result::started, hero->try_cast(0, r.ground));
        EXPECT_FLOAT_EQ(r.face_time, hero->face_time()) << static_cast<int>(r.targeting) << " " << r.cast_time;
        // A ground spell makes the hero face a fixed point, so no unit is held for it even when he
        // turns.
        EXPECT_EQ(r.faces_unit ? foe : nullptr, hero->face_unit());
    }

    // The turn follows a moving target, is smoothed, never slower than 90 degrees a second and
    // never overshoots; the unit is let go when the time is up.
    const auto hero = make_hero();
    const auto foe = qm_test::make_unit("foe", faction::monsters, 100, {4, 0, 0});
    hero->set_target(foe);
    hero->cast_bar().set_slot(0, player_spell("s", spell_targeting::single_target, spell_effect::damage, 0.0f));
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    hero->update(0.01f);
    // The foe on +x lies at facing 90 and the hero starts at 180, a gap of 90. One frame closes 1
    // - exp(-0.14), about 13 percent or 11.8 degrees. That is well above the minimum of 0.9
    // degrees a frame, which takes over when less than about 7 degrees are left.
    const float smoothed = 90.0f * (1.0f - std::exp(-0.14f));
    EXPECT_NEAR(180.0f - smoothed, hero->facing(), 1e-3f);
    foe->set_position({0.0f, 0.0f, 4.0f});
    // With the frame before it this makes 0.66 s, just past the 0.6 s of an instant spell, so the
    // turn toward the new place is done and the unit has been released.
    run(*hero, 0.65f);
    // Adding half a turn before the remainder folds angles just under 360 to small negative ones,
    // for example 359.9 to -0.1, so an end on either side of 0 passes.
    EXPECT_NEAR(0.0f, std::fmod(hero->facing() + 180.0f, 360.0f) - 180.0f, 0.5f);
    EXPECT_EQ(nullptr, hero->face_unit());
    // The point last faced stays readable after the unit is released, and it shows where the foe
    // went, not where the cast began.
    EXPECT_EQ(glm::vec3(0.0f, 0.0f, 4.0f), hero->face_point());
}

TEST_F(hero_test, the_cast_clip_is_fitted_to_the_cast_time_within_limits) {
    struct row {
        std::string clip;
        float cast_time;
        bool fit;
        float animation_speed;
        float speed;
        float action_time;
    };
    // A fitted clip plays at its length over the cast time, 3 / 1.5 = 2 for Cast3, held between
    // 0.25 and 4. Instant or unfitted spells use their own animation speed, or 1 if that is not a
    // number. The action lasts as long as the cast, or as long as the clip when the spell is
    // instant, 3 / 1.5 = 2 s, but at least 0.55 s.
    const row rows[] = {
        {"Cast3", 1.5f, true, 1.0f, 2.0f, 1.5f},        {"Cast05", 1.5f, true, 1.0f, 0.5f / 1.5f, 1.5f},
        {"Cast10", 1.5f, true, 1.0f, 4.0f, 1.5f},       {"Cast10", 100.0f, true, 1.0f, 0.25f, 100.0f},
        {"Quick06", 0.0f, true, 1.2f, 1.2f, 0.55f},     {"Cast3", 0.0f, true, 1.5f, 1.5f, 2.0f},
        {"Cast3", 1.5f, false, 0.5f, 0.5f, 1.5f},       {"Cast3", 0.0f, false, 0.0f, 0.0f, 0.55f},
        {"Cast3", 0.0f, false, nan_value, 1.0f, 3.0f},  {"Cast3", 0.2f, false, 1.0f, 1.0f, 0.55f},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        spell s = player_spell("s", spell_targeting::self, spell_effect::healing, r.cast_time, r.clip);
        s.fit_animation = r.fit;
        s.animation_speed = r.animation_speed;
        hero->cast_bar().set_slot(0, s);
        std::vector<float> progress;
        hero->set_cast_progress_callback([&](const spell&, float seconds) { progress.push_back(seconds); });
        ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
        SCOPED_TRACE(r.clip + " " + std::to_string(r.cast_time));
        EXPECT_EQ(r.clip, hero->base_clip());
        EXPECT_NEAR(r.speed, animator(*hero)->speed(), 1e-4f);
        // The speed is stored for the upper body even while the whole body plays the clip, so a
        // later move to the layer can keep the same pace.
        EXPECT_NEAR(r.speed, hero->upper_body_speed(), 1e-4f);
        EXPECT_NEAR(r.action_time, hero->action_time(), 1e-4f);
        ASSERT_FALSE(progress.empty());
        // The first report carries the full cast time, and it is sent for instant spells too, with
        // 0.
        EXPECT_EQ(r.cast_time, progress.front());
    }
}

TEST_F(hero_test, a_missing_spell_clip_falls_back_and_is_not_restarted_by_the_next_cast) {
    const auto hero = make_hero();
    hero->cast_bar().set_slot(0, player_spell("s", spell_targeting::self, spell_effect::healing, 0.0f, "Cast3"));
    hero->cast_bar().set_slot(1, player_spell("t", spell_targeting::self, spell_effect::healing, 0.0f, "Nope"));
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    // The clock is moved to 1 s so that a restart by the second cast of the same spell would show
    // as a time of 0.
    animator(*hero)->set_time(1.0f);
    // The bar is updated directly and not through the hero, so that his action time and his clip
    // stay as they are while the cooldown passes.
    hero->cast_bar().update(1.0f, hero->position(), false);  // let the global cooldown run out
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    EXPECT_EQ(1.0f, animator(*hero)->time());
    log_catcher log;
    hero->cast_bar().update(1.0f, hero->position(), false);
    ASSERT_EQ(cast_result::started, hero->try_cast(1, glm::vec3(0.0f)));
    EXPECT_EQ("Spell1", hero->base_clip());
    // The fallback is the same one that play_clip() uses, and the warning names both the missing
    // clip and the one shown in its place.
    EXPECT_EQ(1, log.yellow("no animation named Nope -- casting with Spell1 instead"));
}

TEST_F(hero_test, release_spends_mana_and_reports_progress_before_the_cast) {
    const auto hero = make_hero();
    spell s = player_spell("bolt", spell_targeting::self, spell_effect::healing, 1.0f);
    s.mana_cost = 30.0f;
    hero->cast_bar().set_slot(0, s);
    std::vector<std::string> calls;
    hero->set_cast_progress_callback(
        [&](const spell& which, float seconds) { calls.push_back(which.id + " progress " + std::to_string(seconds)); });
    hero->set_cast_callback([&](const spell& which, const spell_target&) { calls.push_back(which.id + " cast"); });
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    // Beginning the cast costs nothing yet; the mana is due at the release.
    EXPECT_EQ(100.0f, hero->mana());
    // The cost is checked when the cast begins, not again at its end. With 10 left of the 30
    // needed nothing is taken, so the mana ends at 10 plus the 2.4 regained in 1.2 s.
    hero->set_mana(10.0f);  // below the cost while casting: the cast still goes, the mana stays
    run(*hero, 1.2f, 0.1f);
    // The closing report of 0 comes before the cast itself, so a listener can clear its cast
    // display before the effect arrives.
    EXPECT_EQ((std::vector<std::string>{"bolt progress 1.000000", "bolt progress 0.000000", "bolt cast"}), calls);
    EXPECT_NEAR(10.0f + 0.02f * 100.0f * 1.2f, hero->mana(), 1e-3f);

    // Moving cancels a spell that moving interrupts: progress 0 and the base clip again.
    calls.clear();
    hero->set_mana(100.0f);
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    hero->set_move_input(true, false, false, false);
    hero->update(0.1f);
    EXPECT_FALSE(hero->cast_bar().is_casting());
    // The cancelled spell ends with the same report of 0 but without a cast. A listener can
    // therefore not take the 0 alone as proof that the spell was released.
    EXPECT_EQ((std::vector<std::string>{"bolt progress 1.000000", "bolt progress 0.000000"}), calls);
    EXPECT_EQ(0.0f, hero->action_time());
    EXPECT_EQ("Run", hero->base_clip());
}

TEST_F(hero_test, beginning_a_cast_stands_a_resting_hero_up) {
    const auto hero = make_hero();
    std::vector<bool> told;
    hero->set_rest_callback([&](bool resting) { told.push_back(resting); });
    ASSERT_TRUE(hero->set_resting(true));
    hero->cast_bar().set_slot(0, player_spell("s", spell_targeting::self, spell_effect::healing, 1.0f));
    ASSERT_EQ(cast_result::started, hero->try_cast(0, glm::vec3(0.0f)));
    // The hero is up as soon as try_cast() returns, with no update() in between, and the rest
    // callback has been told once.
    EXPECT_FALSE(hero->is_resting());
    EXPECT_EQ((std::vector<bool>{true, false}), told);
}

}  // namespace
