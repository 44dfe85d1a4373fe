/*
 * Checks a camera that orbits a focus point at a wanted distance and looks at it. Setters store
 * and limit the wanted values; update and snap then work out the distance in use and place the
 * eye. A shorter distance applies at once and a longer one is approached at a fixed speed in
 * update, while snap skips the easing. An obstacle test supplied by the caller can shorten the
 * distance, though not below the minimum.
 */
#include "engine/scene/third_person_camera.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/expect_glm.hpp"

namespace {

using qm_test::expect_vec3;

TEST(third_person_camera, starts_placed_behind_and_above_the_focus) {
    auto cam = std::make_shared<orv::third_person_camera>();
    EXPECT_FLOAT_EQ(16.0f, cam->current_distance());
    const glm::vec3 focus(0.0f, 1.0f, 0.0f);
    // Degrees to radians. The eye then stands at about (0, 10.18, 13.11), which is the focus plus
    // 16 times (0, 0.574, 0.819), and this holds without any call to update.
    const float p = 35.0f * 0.017453292f;
    expect_vec3(focus + 16.0f * glm::vec3(0.0f, std::sin(p), std::cos(p)), cam->position());
    // Looking at the focus point.
    expect_vec3(glm::normalize(focus - cam->position()), cam->forward());
    // The orbit pitch and the node pitch have opposite signs: an eye raised by 35 degrees has to
    // look down by 35.
    EXPECT_NEAR(-35.0f, cam->rotation().x, 1e-3f);
    EXPECT_NEAR(0.0f, cam->rotation().y, 1e-3f);
}

TEST(third_person_camera, yaw_wraps_and_pitch_stays_within_its_limits) {
    orv::third_person_camera cam;
    struct row {
        float in;
        float out;
    };
    for (const row& r : {row{-30.0f, 330.0f}, row{725.0f, 5.0f}, row{360.0f, 0.0f}, row{0.0f, 0.0f}, row{-720.0f, 0.0f}}) {
        cam.set_yaw(r.in);
        EXPECT_NEAR(r.out, cam.yaw(), 1e-4f) << r.in;
    }
    cam.set_yaw(0.0f);
    // One unit of orbit input is a quarter of a degree. 4 units take the yaw from 0 to -1, which
    // wraps to 359, and 20 units raise the pitch from 35 to 40.
    cam.orbit(4.0f, 0.0f);
    EXPECT_FLOAT_EQ(359.0f, cam.yaw());
    cam.orbit(0.0f, 20.0f);
    EXPECT_FLOAT_EQ(40.0f, cam.pitch());
    cam.set_invert_y(true);
    cam.orbit(0.0f, 20.0f);
    EXPECT_FLOAT_EQ(35.0f, cam.pitch());
    // Still inverted, so -1000 asks for 250 degrees upwards and the pitch stops at its upper limit
    // of 80.
    cam.orbit(0.0f, -1000.0f);
    EXPECT_FLOAT_EQ(80.0f, cam.pitch());

    cam.set_pitch(35.0f);
    // Limits given in the wrong order are swapped. New limits also apply to the pitch already set,
    // as the last check shows when 60 drops to 20.
    cam.set_pitch_limits(60.0f, -10.0f);
    EXPECT_FLOAT_EQ(-10.0f, cam.pitch_min());
    EXPECT_FLOAT_EQ(60.0f, cam.pitch_max());
    EXPECT_FLOAT_EQ(35.0f, cam.pitch());
    cam.set_pitch(70.0f);
    EXPECT_FLOAT_EQ(60.0f, cam.pitch());
    cam.set_pitch_limits(0.0f, 20.0f);
    EXPECT_FLOAT_EQ(20.0f, cam.pitch());
}

TEST(third_person_camera, distances_respect_their_floors) {
    orv::third_person_camera cam;
    // Raising the minimum above the wanted distance of 16 pulls that distance up with it.
    cam.set_min_distance(20.0f);
    EXPECT_FLOAT_EQ(20.0f, cam.distance());
    cam.set_min_distance(-4.0f);
    EXPECT_FLOAT_EQ(0.0f, cam.min_distance());
    cam.set_min_distance(1.5f);
    cam.set_distance(1.0f);
    EXPECT_FLOAT_EQ(1.5f, cam.distance());
    cam.set_return_speed(-3.0f);
    EXPECT_FLOAT_EQ(0.0f, cam.return_speed());
    cam.set_ground_clearance(-1.0f);
    EXPECT_FLOAT_EQ(0.0f, cam.ground_clearance());
}

TEST(third_person_camera, a_shorter_distance_applies_at_once_a_longer_one_eases_in) {
    orv::third_person_camera cam;
    cam.set_distance(6.0f);
    EXPECT_FLOAT_EQ(16.0f, cam.current_distance());  // not before the next update
    cam.update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(6.0f, cam.current_distance());
    cam.set_distance(10.0f);
    // At 12 units per second a quarter second adds 3, so 6 becomes 9. The next step would reach 12
    // and is cut at the wanted 10.
    cam.update(0.25f);
    EXPECT_FLOAT_EQ(9.0f, cam.current_distance());
    cam.update(0.25f);
    EXPECT_FLOAT_EQ(10.0f, cam.current_distance());
}

TEST(third_person_camera, a_wall_pulls_the_eye_in_and_it_eases_back) {
    orv::third_person_camera cam;
    cam.set_target(glm::vec3(3.0f, 0.0f, -2.0f));
    bool wall = true;
    float asked_max = -1.0f;
    glm::vec3 asked_origin(0.0f);
    cam.set_obstacle_test([&](const orv::ray& r, float max_distance, float& hit) {
        asked_max = max_distance;
        asked_origin = r.origin;
        // hit arrives already filled with the largest distance, so a test that finds nothing can
        // leave it untouched.
        EXPECT_FLOAT_EQ(max_distance, hit);
        if (!wall) {
            return false;
        }
        hit = 5.0f;
        return true;
    });
    cam.update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(5.0f, cam.current_distance());
    EXPECT_FLOAT_EQ(16.0f, asked_max);
    expect_vec3(glm::vec3(3.0f, 1.0f, -2.0f), asked_origin);
    expect_vec3(cam.focus_point() + 5.0f * cam.orbit_direction(), cam.position());

    wall = false;
    for (int frame = 1; frame <= 60; ++frame) {
        cam.update(1.0f / 60.0f);
        // One frame adds 12 / 60 = 0.2, so the way from 5 back to 16 takes 55 frames and the last
        // five must not overshoot.
        ASSERT_NEAR(std::min(16.0f, 5.0f + 0.2f * static_cast<float>(frame)), cam.current_distance(), 1e-4f) << frame;
    }
    EXPECT_FLOAT_EQ(16.0f, cam.current_distance());

    // A hit below min_distance still leaves min_distance; one beyond the wanted distance is ignored.
    cam.set_obstacle_test([](const orv::ray&, float, float& hit) {
        hit = 0.2f;
        return true;
    });
    cam.snap();
    EXPECT_FLOAT_EQ(1.5f, cam.current_distance());
    cam.set_obstacle_test([](const orv::ray&, float, float& hit) {
        hit = 40.0f;
        return true;
    });
    // snap goes from 1.5 to 16 in one call, where update would need about 1.2 seconds.
    cam.snap();
    EXPECT_FLOAT_EQ(16.0f, cam.current_distance());
}

TEST(third_person_camera, an_eye_on_the_focus_point_keeps_its_rotation) {
    orv::third_person_camera cam;
    cam.set_yaw(90.0f);
    cam.snap();
    const glm::vec3 turned = cam.rotation();
    EXPECT_NEAR(90.0f, turned.y, 1e-3f);  // eye on +x, looking towards -x
    // Without this the minimum of 1.5 would win over the hit at 0 and the eye would never reach
    // the focus.
    cam.set_min_distance(0.0f);
    cam.set_obstacle_test([](const orv::ray&, float, float& hit) {
        hit = 0.0f;
        return true;
    });
    cam.set_yaw(200.0f);
    cam.snap();
    expect_vec3(cam.focus_point(), cam.position());
    // With the eye on the focus there is no direction to look in, so the rotation from yaw 90
    // stays, although the yaw is now 200.
    expect_vec3(turned, cam.rotation());
}

}  // namespace
