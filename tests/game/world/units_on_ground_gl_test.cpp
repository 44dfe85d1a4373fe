// The hero, monsters and chests on a real terrain (its mesh needs the GL context): bounds,
// refused climbs and slides, walks that stop where stuck, ground following, and places that are
// not numbers never reaching the ground.
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/object_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "tests/game/world/test_unit.hpp"
#include "tests/game/world/unit_models.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using quillmere::faction;
using quillmere::player;

using qm_test::nan_value;
constexpr float inf_value = std::numeric_limits<float>::infinity();
// Height gained per unit walked straight up a 60 degree slope, about 1.732.
const float tan60 = std::tan(60.0f * 3.14159265f / 180.0f);

// Shares the model folder, the class record and the counters among the helpers of one test. Heroes
// are given the record by address, so it lives in the fixture and not in make_hero.
class ground_test : public qm_test::gl_test {
protected:
    std::shared_ptr<player> make_hero() {
        unit_models::log_catcher quiet;
        // The counter gives each model a file name of its own, so a later hero does not overwrite
        // the file of an earlier one.
        const auto body = models.humanoid("hero" + std::to_string(++made) + ".glb", unit_models::hero_clips());
        return std::make_shared<player>(quillmere::character_class_id::warrior, body, faction::humans, &record);
    }

    // A terrain of the given size whose height comes from `height` (local coordinates); every
    // question it is asked with a coordinate that is not a number is counted.
    std::shared_ptr<orv::terrain_3d> make_ground(float size, int resolution, std::function<float(float, float)> height) {
        auto terrain = std::make_shared<orv::terrain_3d>(size, resolution);
        // The terrain keeps this function, so `height` is captured by value: the parameter is gone
        // once make_ground returns. The fixture itself is captured by pointer and must outlive the
        // terrain's questions.
        terrain->set_height_function([this, height](float x, float z) {
            if (!std::isfinite(x) || !std::isfinite(z)) ++bad_questions;
            return height(x, z);
        });
        return terrain;
    }

    unit_models::model_folder models;
    quillmere::character_class record = unit_models::test_class();
    int made = 0;
    int bad_questions = 0;
};

// The square keeps a margin of 1 from its edge: size 200 reaches 100 from the centre, so 150
// becomes 99, and with the centre at x = 100 the limit is 199. A bounds radius of 50 is used
// without that margin, so 150 becomes 50. A radius of 0 sets no round limit. In the last row the
// asked y of 40 gives way to the ground, at the terrain's own height of 2.
TEST_F(ground_test, the_hero_stays_inside_the_square_and_its_round_bounds) {
    struct row {
        glm::vec3 centre;
        float bounds;
        glm::vec3 asked;
        glm::vec3 expected;
    };
    const row rows[] = {
        {{0, 0, 0}, 0.0f, {150, 0, 0}, {99, 0, 0}},
        {{0, 0, 0}, 0.0f, {-150, 0, 120}, {-99, 0, 99}},
        {{100, 0, 0}, 0.0f, {300, 0, 0}, {199, 0, 0}},
        {{0, 0, 0}, 50.0f, {150, 0, 0}, {50, 0, 0}},
        {{0, 0, 0}, 50.0f, {10, 0, 10}, {10, 0, 10}},
        {{0, 2, 0}, 0.0f, {5, 40, 5}, {5, 2, 5}},
    };
    for (const row& r : rows) {
        const auto hero = make_hero();
        const auto terrain = make_ground(200.0f, 16, [](float, float) { return 0.0f; });
        terrain->set_position(r.centre);
        terrain->set_bounds_radius(r.bounds);
        hero->set_ground(terrain);
        hero->place_at(r.asked);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(r.expected[a], hero->position()[a], 1e-3f) << r.asked.x;
        // The drawn model must follow each correction exactly, hence equality here and not a
        // tolerance.
        EXPECT_EQ(hero->position(), hero->model_instance()->position());
    }
}

TEST_F(ground_test, steep_climbs_are_refused_and_slides_are_tried) {
    // Ground rising at 60 degrees toward +z, flat along x; and one rising at 60 degrees toward
    // +x and +z together, where neither single-axis slide escapes the climb.
    const auto ramp_z = [](float, float z) { return z > 0.0f ? z * tan60 : 0.0f; };
    // The height grows along x and z alike, so dividing by the root of 2 makes the steepest
    // direction exactly 60 degrees. Along a single axis the slope is k, about 1.225 or 50.8
    // degrees, just over the limit of 50, so both slides are refused as well.
    const float k = tan60 / std::sqrt(2.0f);
    const auto ramp_xz = [k](float x, float z) { return x + z > 0.0f ? (x + z) * k : 0.0f; };
    struct row {
        std::string what;
        bool diagonal_ramp;
        float max_slope;
        glm::vec3 from, to;
        glm::vec3 expected_xz;  // y is the ground's height there
    };
    // A step from z = 2 to 2.29 rises about 0.50, which is 60 degrees. The diagonal one rises the
    // same over 0.417, about 50.3 degrees, and is still refused at 50; dropping its z part leaves
    // a level slide along x. The slide at the edge is also cut from 19.5 to 19, the half size of
    // 20 less the margin of 1. On the contour x + z stays 2, so the height does not change.
    const row rows[] = {
        {"up, refused", false, 50.0f, {0, 0, 2}, {0, 0, 2.29f}, {0, 0, 2}},
        {"up, allowed by a higher limit", false, 70.0f, {0, 0, 2}, {0, 0, 2.29f}, {0, 0, 2.29f}},
        {"down", false, 50.0f, {0, 0, 2}, {0, 0, 1.71f}, {0, 0, 1.71f}},
        {"level along the slope", false, 50.0f, {0, 0, 2}, {0.3f, 0, 2}, {0.3f, 0, 2}},
        {"diagonal up slides along x", false, 50.0f, {0, 0, 2}, {0.3f, 0, 2.29f}, {0.3f, 0, 2}},
        {"diagonal down is taken", false, 50.0f, {0, 0, 2}, {0.3f, 0, 1.71f}, {0.3f, 0, 1.71f}},
        {"a slide keeps inside the square", false, 50.0f, {18.8f, 0, 2}, {19.5f, 0, 2.29f}, {19.0f, 0, 2}},
        {"up a corner: neither slide escapes", true, 50.0f, {1, 0, 1}, {1.2f, 0, 1.2f}, {1, 0, 1}},
        {"along a corner's contour", true, 50.0f, {1, 0, 1}, {1.2f, 0, 0.8f}, {1.2f, 0, 0.8f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto hero = make_hero();
        hero->set_max_climb_slope(r.max_slope);
        const auto terrain = make_ground(40.0f, 160, r.diagonal_ramp ? std::function<float(float, float)>(ramp_xz)
                                                                     : std::function<float(float, float)>(ramp_z));
        // Starting 100 up makes set_ground a descent. From y = 0 it would be a climb of 3.46 on
        // the spot, which is refused for a hero already placed.
        hero->place_at(r.from + glm::vec3(0.0f, 100.0f, 0.0f));
        hero->set_ground(terrain);  // coming down onto the slope is never refused
        // The climbs below are measured from this height, so a wrong start ends the test.
        ASSERT_NEAR(terrain->height_at(r.from.x, r.from.z), hero->position().y, 1e-4f);
        hero->place_at(r.to);
        const glm::vec3 at = hero->position();
        EXPECT_NEAR(r.expected_xz.x, at.x, 1e-4f);
        EXPECT_NEAR(r.expected_xz.z, at.z, 1e-4f);
        EXPECT_NEAR(terrain->height_at(at.x, at.z), at.y, 1e-4f);
        EXPECT_EQ(at, hero->model_instance()->position());
    }
}

TEST_F(ground_test, the_first_placement_is_never_refused) {
    // The origin lies on the 60 degree slope, 3.46 above the hero's starting height.
    const auto terrain = make_ground(40.0f, 160, [](float, float z) { return z > 0.0f ? z * tan60 : 0.0f; });
    // Moving the terrain by -2 along z puts the world's origin at local z = 2, where the height is
    // 2 * 1.732 = 3.46.
    terrain->set_position({0.0f, 0.0f, -2.0f});
    const auto fresh = make_hero();
    fresh->set_ground(terrain);
    EXPECT_NEAR(2.0f * tan60, fresh->position().y, 1e-3f);

    const auto placed = make_hero();
    // An explicit placement, even at the origin, uses up the free first one. The later set_ground
    // then counts as a climb and is refused, leaving the hero at y = 0.
    placed->place_at(glm::vec3(0.0f));
    placed->set_ground(terrain);
    EXPECT_EQ(glm::vec3(0.0f), placed->position());
}

TEST_F(ground_test, a_walk_stops_at_a_refused_slope_and_crosses_an_allowed_one) {
    const auto terrain = make_ground(40.0f, 160, [](float, float z) { return z > 0.0f ? z * tan60 : 0.0f; });
    // Each pair is a slope limit and the z where the walk ends. At 50 degrees it ends 0.2 before
    // the foot of the slope at z = 0, since the walk goes in steps and the next one is refused. At
    // 70 it reaches the target.
    const std::pair<float, float> rows[] = {{50.0f, -0.2f}, {70.0f, 5.0f}};
    for (const auto& [limit, stop] : rows) {
        const auto hero = make_hero();
        hero->set_max_climb_slope(limit);
        hero->set_ground(terrain);
        hero->place_at({0.0f, 0.0f, -5.0f});
        // The whole walk is done within this call; no update is needed before the position is
        // read.
        hero->move_to({0.0f, 0.0f, 5.0f});
        EXPECT_NEAR(stop, hero->position().z, 1e-3f) << limit;
        EXPECT_NEAR(terrain->height_at(0.0f, stop), hero->position().y, 1e-3f);
    }
}

TEST_F(ground_test, monsters_follow_the_ground_unless_they_fly) {
    const auto terrain = make_ground(100.0f, 50, [](float x, float) { return 0.25f * x; });
    quillmere::world place;
    // The target stands on the slope too: 0.25 * 10 = 2.5.
    const auto hero = std::make_shared<qm_test::test_unit>("hero", faction::humans, 1000.0f, glm::vec3(10, 2.5f, 0));
    for (const bool flying : {false, true}) {
        unit_models::log_catcher quiet;
        const auto body = models.humanoid("beast" + std::to_string(++made) + ".glb", {{"Idle", 1.0f, {}}});
        quillmere::monster beast("beast", body, {0.0f, 7.0f, 0.0f}, 100.0f, 1.0f, {"Idle", "", "", "", ""});
        beast.set_ground(terrain);
        beast.set_flying(flying);
        // With no hover offset a flying beast keeps its starting height of 7 exactly.
        beast.set_hover_height(0.0f);
        // One second in small steps brings the beast 3.2 toward the target. The ground there is
        // 0.25 * 3.2 = 0.8 high, which is the y expected of the walker.
        for (int i = 0; i < 100; ++i) beast.update(0.01f, hero, place);
        const glm::vec3 at = beast.position();
        EXPECT_NEAR(3.2f, at.x, 1e-3f);
        EXPECT_NEAR(flying ? 7.0f : 0.8f, at.y, 1e-3f) << flying;
    }
}

TEST_F(ground_test, chests_stand_on_the_ground) {
    const auto terrain = make_ground(100.0f, 10, [](float, float) { return 4.0f; });
    // The chest file has to be in the folder before the loot set, which is given the folder's
    // path, spawns from it.
    models.write_chest();
    quillmere::loot_drops set(std::make_shared<orv::object_3d>("loot"), models.root());
    set.set_ground(terrain);
    quillmere::loot coins;
    coins.coins = 3;
    const int id = set.spawn({2.0f, 50.0f, -3.0f}, coins);
    // An id of 0 means that nothing was spawned, and the lines below use what find returns without
    // a check.
    ASSERT_NE(0, id);
    EXPECT_EQ(glm::vec3(2.0f, 4.0f, -3.0f), set.find(id)->position());
    EXPECT_EQ(glm::vec3(2.0f, 4.0f, -3.0f), set.find(id)->model_instance()->position());
}

TEST_F(ground_test, places_that_are_not_numbers_never_reach_the_ground) {
    const auto terrain = make_ground(100.0f, 10, [](float x, float z) { return 0.1f * x + 0.1f * z; });
    // Counting starts once the terrain is built, so the final count covers just what the hero, the
    // beast and the chests ask.
    bad_questions = 0;
    // Each place has a bad x or z, the two coordinates a height question uses.
    const glm::vec3 odd[] = {{nan_value, 0, 0}, {0, 0, inf_value}, {-inf_value, nan_value, 1}};

    const auto hero = make_hero();
    hero->set_ground(terrain);
    // A good place comes first, so the hero has a finite position to keep when the odd ones are
    // turned down.
    hero->place_at({1.0f, 0.0f, 1.0f});
    for (const glm::vec3& p : odd) {
        hero->place_at(p);
        hero->set_position(p);
        hero->move_to(p);
    }
    // Heading, speed and time step each feed the movement, so each gets a bad value while a move
    // input is held. The closing update of 0.1 is an ordinary frame that would carry a stored bad
    // heading or speed into the position.
    hero->set_heading(nan_value);
    hero->set_move_speed(inf_value);
    hero->set_move_input(true, false, false, false);
    hero->update(nan_value);
    hero->update(inf_value);
    hero->update(0.1f);
    // The resolver can replace a position after the step was worked out, so its answer needs a
    // check of its own. It is set last to keep the updates above free of it.
    hero->set_collision_resolver([](const glm::vec3&, float) { return glm::vec3(nan_value); });
    hero->update(0.1f);
    EXPECT_TRUE(std::isfinite(hero->position().x) && std::isfinite(hero->position().y) &&
                std::isfinite(hero->position().z));

    quillmere::world place;
    unit_models::log_catcher quiet;
    const auto body = models.humanoid("beast.glb", {{"Idle", 1.0f, {}}});
    // The beast starts at a bad place and its home falls back to the origin, as checked below. The
    // target and the server positions are bad as well, so neither chasing nor correction has a
    // finite goal.
    quillmere::monster beast("beast", body, odd[0], 100.0f, nan_value, {"Idle", "", "", "", ""});
    beast.set_ground(terrain);
    beast.set_flying(false);
    const auto lost = std::make_shared<qm_test::test_unit>("lost", faction::humans, 100.0f, odd[1]);
    for (const glm::vec3& p : odd) beast.set_server_position(p, 0.0f);
    beast.update(0.1f, lost, place);
    beast.update(nan_value, lost, place);
    EXPECT_EQ(glm::vec3(0.0f), beast.home_position());

    models.write_chest();
    quillmere::loot_drops set(std::make_shared<orv::object_3d>("loot"), models.root());
    set.set_ground(terrain);
    quillmere::loot coins;
    coins.coins = 1;
    for (const glm::vec3& p : odd) {
        EXPECT_EQ(0, set.spawn(p, coins));
        // The same id can be tried for each place because a refused spawn returns 0.
        EXPECT_EQ(0, set.spawn_with_id(9, p, coins, true));
    }
    // One terrain served all three kinds, so this single count speaks for every call above.
    EXPECT_EQ(0, bad_questions);
}

}  // namespace
