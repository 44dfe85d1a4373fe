#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using third_person_camera_gl = qm_test::gl_test;

// Flat at 0, with a cliff of 100 from x = 5 on.
float cliff(float x, float) { return x > 5.0f ? 100.0f : 0.0f; }

TEST_F(third_person_camera_gl, the_ground_pulls_the_eye_in_and_it_eases_back_out) {
    auto ground = std::make_shared<orv::terrain_3d>(200.0f, 4);
    ground->set_height_function(cliff);
    auto cam = std::make_shared<orv::third_person_camera>();
    cam->set_yaw(90.0f);  // eye on the +x side
    cam->set_pitch(0.0f);
    cam->set_terrain(ground);
    cam->update(1.0f / 60.0f);
    // Pulled in to the cliff face at once, to within the refinement.
    EXPECT_GE(cam->current_distance(), 5.0f);
    EXPECT_LT(cam->current_distance(), 5.0f + 0.25f / 4096.0f * 2.0f);
    EXPECT_NEAR(5.0f, cam->position().x, 1e-3f);
    EXPECT_NEAR(1.0f, cam->position().y, 1e-5f);

    // The cliff gone, the eye returns at 12 units per second.
    ground->set_height_function(nullptr);
    const float start = cam->current_distance();
    for (int frame = 1; frame <= 10; ++frame) {
        cam->update(1.0f / 60.0f);
        ASSERT_NEAR(start + 0.2f * static_cast<float>(frame), cam->current_distance(), 1e-4f);
    }
    for (int frame = 0; frame < 60; ++frame) {
        cam->update(1.0f / 60.0f);
    }
    EXPECT_FLOAT_EQ(16.0f, cam->current_distance());
}

TEST_F(third_person_camera_gl, the_eye_stays_above_the_ground) {
    auto ground = std::make_shared<orv::terrain_3d>(200.0f, 4);
    ground->set_position(glm::vec3(0.0f, 2.0f, 0.0f));
    auto cam = std::make_shared<orv::third_person_camera>();
    cam->set_terrain(ground);
    cam->set_target(glm::vec3(0.0f, 2.0f, 0.0f));  // focus 1 above the ground
    cam->set_pitch(-30.0f);                        // looking up from below the focus
    cam->snap();
    // The march stops where the line dips below 0.6 above the ground: 0.4 down at 30 degrees = 0.8.
    EXPECT_NEAR(1.5f, cam->current_distance(), 1e-4f);  // min_distance wins over 0.8
    EXPECT_GE(cam->position().y, 2.6f - 1e-5f);

    // A focus below ground plus clearance gives min_distance.
    cam->set_pitch(35.0f);
    cam->set_target(glm::vec3(0.0f, 1.0f, 0.0f));  // focus at 2.0 < 2.6
    cam->update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(1.5f, cam->current_distance());
    // Clear ground again: no pull.
    cam->set_target(glm::vec3(0.0f, 2.0f, 0.0f));
    cam->snap();
    EXPECT_FLOAT_EQ(16.0f, cam->current_distance());
    cam->set_terrain(nullptr);
    cam->set_pitch(-30.0f);
    cam->snap();
    EXPECT_FLOAT_EQ(16.0f, cam->current_distance());
}

}  // namespace
