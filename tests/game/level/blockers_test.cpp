/*
 * Checks the two questions the game puts to blocker boxes: where a circle standing in them ends
 * up, and how far along a ray the first one is entered. Tables of cases call the free functions
 * with hand-made boxes, then a level_scene turns level_blocker entries into boxes and answers
 * through its own methods. Pushing works in x and z, while the ray also takes the box's height
 * into account. The ray function shares one distance between calls, which a hit may only shorten,
 * and that is how the nearest of several blockers is found.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/scene/camera.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/builder/blocker_box.hpp"
#include "game/world/builder/level_scene.hpp"

namespace {

using quillmere::blocker_box;

// Gives the push and ray extents the same values, so one box serves both kinds of test. hx and hz
// are half extents: a value of 1 makes a side 2 long.
blocker_box square(float x, float z, float hx, float hz, float yaw = 0.0f) {
    blocker_box b;
    b.centre_x = x;
    b.centre_z = z;
    b.yaw = yaw;
    b.push_half_x = b.ray_half_x = hx;
    b.push_half_z = b.ray_half_z = hz;
    b.height = 4.0f;
    return b;
}

TEST(push_out_of_boxes, cases) {
    struct push_case {
        const char* name;
        std::vector<blocker_box> boxes;
        glm::vec3 from;
        float radius;
        glm::vec3 to;
    };
    // The circle leaves by the shallower axis of the box grown by its radius: with half extents 1
    // and 2 that is 1.5 in x against 2.5 in z, and a tie goes to z. In the wedged case the grown
    // boxes overlap from 1.0 to 1.5, so the pushes alternate between x = 1.5 and x = 1.0, and the
    // eighth lands on 1.0.
    const push_case cases[] = {
        {"touching a side is not moved", {square(0, 0, 1, 1)}, {1.5f, 7.0f, 0.0f}, 0.5f, {1.5f, 7.0f, 0.0f}},
        {"centred, narrow in x: out along +x", {square(0, 0, 1, 2)}, {0, 0, 0}, 0.5f, {1.5f, 0, 0}},
        {"centred, square: out along +z", {square(0, 0, 1, 1)}, {0, 0, 0}, 0.5f, {0, 0, 1.5f}},
        {"negative side stays negative", {square(0, 0, 1, 1)}, {-0.2f, 3.0f, -0.9f}, 0.5f, {-0.2f, 3.0f, -1.5f}},
        {"zero box never pushes", {blocker_box{}}, {0, 0, 0}, 0.5f, {0, 0, 0}},
        {"a thin push extent never pushes", {square(0, 0, 0.0f, 1)}, {0, 0, 0}, 0.5f, {0, 0, 0}},
        // Wedged between two boxes: pushed to and fro, the eighth push ends on the left.
        {"wedged: eighth push returned", {square(0, 0, 1, 1), square(2.5f, 0, 1, 1)}, {1.25f, 0, 0}, 0.5f, {1.0f, 0, 0}},
        // A square around the circle: a corner the round edge would clear still pushes.
        {"corner pushes", {square(0, 0, 1, 1)}, {1.4f, 0, 1.4f}, 0.5f, {1.4f, 0, 1.5f}},
    };
    for (const auto& c : cases) {
        const glm::vec3 got = quillmere::push_out_of_boxes(c.boxes, c.from, c.radius);
        EXPECT_NEAR(got.x, c.to.x, 1e-5f) << c.name;
        // Compared exactly because a push leaves y untouched.
        EXPECT_EQ(got.y, c.to.y) << c.name;
        EXPECT_NEAR(got.z, c.to.z, 1e-5f) << c.name;
    }
}

TEST(push_out_of_boxes, yawed_blocker_pushes_along_its_turned_sides) {
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, "assets");
    quillmere::level_blocker blocker;
    blocker.position = glm::vec3(0.0f, 5.0f, 0.0f);
    blocker.size = glm::vec3(2.0f, 4.0f, 2.0f);
    blocker.yaw = 45.0f;
    builder.add_blockers({blocker});
    ASSERT_EQ(builder.blocker_boxes().size(), 1u);
    const auto& box = builder.blocker_boxes()[0];
    EXPECT_EQ(box.push_half_x, 1.0f);
    EXPECT_EQ(box.ray_half_z, 1.0f);
    EXPECT_EQ(box.base_y, 5.0f);  // no terrain: the position unchanged
    EXPECT_EQ(box.height, 4.0f);

    const glm::vec3 p = builder.push_out_of_blockers(glm::vec3(0.5f, 0.0f, 0.0f), 0.5f);
    // In the box's frame the circle now touches a side; along the world x it would stop at 1.5.
    const float s = std::sin(45.0f * 0.017453292f), c = std::cos(45.0f * 0.017453292f);
    // This sum is the point's z in the box's frame and the next one its x. The start is about
    // (0.354, 0.354) there; z goes out to 1 + 0.5 and x keeps its value.
    EXPECT_NEAR(p.x * s + p.z * c, 1.5f, 1e-5f);
    EXPECT_NEAR(p.x * c - p.z * s, 0.5f * c, 1e-5f);
    EXPECT_GT(std::hypot(p.x, p.z), 1.5f);

    // A new list replaces the old one, so an empty list clears the boxes.
    builder.add_blockers({});
    EXPECT_TRUE(builder.blocker_boxes().empty());
}

TEST(ray_box_entry, cases) {
    blocker_box shifted = square(0, 0, 1, 1);
    shifted.ray_offset_x = 3.0f;
    blocker_box flat = square(0, 0, 1, 1);
    flat.height = 0.0f;
    struct ray_case {
        const char* name;
        blocker_box box;
        orv::ray ray;
        float best;
        bool hit;
        float distance;
    };
    // The box reaches from y = 0 to 4, so a ray down from y = 10 enters after 6. Shifted by 3, its
    // near side is at x = 2, which is 7 from the start at -5. Turned by 45 degrees, its corner is
    // at -1.414, giving 3.586.
    const ray_case cases[] = {
        {"side hit at the box's height", square(0, 0, 1, 1), {{-5, 2, 0}, {1, 0, 0}}, 100.0f, true, 4.0f},
        {"level ray above the top misses", square(0, 0, 1, 1), {{-5, 4.5f, 0}, {1, 0, 0}}, 100.0f, false, 100.0f},
        {"from inside: no hit", square(0, 0, 1, 1), {{0, 2, 0}, {1, 0, 0}}, 100.0f, false, 100.0f},
        {"entry equal to the best: no hit", square(0, 0, 1, 1), {{-5, 2, 0}, {1, 0, 0}}, 4.0f, false, 4.0f},
        {"farther than a nearer hit", square(0, 0, 1, 1), {{-5, 2, 0}, {1, 0, 0}}, 3.0f, false, 3.0f},
        {"from above", square(0, 0, 1, 1), {{0, 10, 0}, {0, -1, 0}}, 100.0f, true, 6.0f},
        {"ray offset moves the box", shifted, {{-5, 2, 0}, {1, 0, 0}}, 100.0f, true, 7.0f},
        {"no height never hit", flat, {{-5, 0, 0}, {1, 0, 0}}, 100.0f, false, 100.0f},
        {"yawed 45: the corner is met first", square(0, 0, 1, 1, 45.0f), {{-5, 2, 0}, {1, 0, 0}}, 100.0f, true,
         5.0f - std::sqrt(2.0f)},
    };
    for (const auto& c : cases) {
        // Passed in as the limit and written on a hit, so it needs a copy; on a miss it must come
        // back unchanged.
        float best = c.best;
        EXPECT_EQ(quillmere::ray_box_entry(c.box, c.ray, best), c.hit) << c.name;
        EXPECT_NEAR(best, c.distance, 1e-4f) << c.name;
    }
}

TEST(ray_box_entry, level_gives_the_nearest_blocker) {
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, "assets");
    quillmere::level_blocker near_one, far_one;
    near_one.position = glm::vec3(5.0f, 0.0f, 0.0f);
    far_one.position = glm::vec3(10.0f, 0.0f, 0.0f);
    // The farther blocker comes first, so stopping at the first hit would give 9 instead of 4.
    builder.add_blockers({far_one, near_one});
    float distance = -1.0f;
    EXPECT_TRUE(builder.ray_hits_blocker({{0, 1, 0}, {1, 0, 0}}, 50.0f, distance));
    EXPECT_FLOAT_EQ(distance, 4.0f);
    EXPECT_FALSE(builder.ray_hits_blocker({{0, 1, 0}, {-1, 0, 0}}, 50.0f, distance));
    // A miss overwrites the earlier 4 with the full range of 50.
    EXPECT_EQ(distance, 50.0f);
}

}  // namespace
