/*
 * Checks the camera's matrices against glm, its two mappings between world and window against each
 * other, and its JSON form against a copy read back. Expected points are built from the camera's
 * own position and its forward, up and right vectors, so the tests hold for any rotation without
 * spelling out the rotation convention. Pixels start at the top left of the window and y grows
 * downwards.
 */
#include "engine/scene/camera.hpp"

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/expect_glm.hpp"

namespace {

using qm_test::expect_vec3;

// glm matrices are indexed by column first, so the c and r in a failure message are the column and
// the row. The tolerance is absolute and suits entries of modest size.
void expect_mat4(const glm::mat4& expected, const glm::mat4& actual, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(expected[c][r], actual[c][r], tolerance) << "[" << c << "][" << r << "]";
}

TEST(camera, defaults) {
    orv::camera cam;
    EXPECT_FLOAT_EQ(45, cam.fov());
    EXPECT_FLOAT_EQ(0.1f, cam.near());
    EXPECT_FLOAT_EQ(1000, cam.far());
    EXPECT_FLOAT_EQ(0, cam.speed());
    EXPECT_FLOAT_EQ(1, cam.turn_speed());
    EXPECT_FALSE(cam.free_roam());
}

TEST(camera, projection_takes_fov_as_radians) {
    orv::camera cam;
    const glm::mat4 p = cam.projection_matrix(1.0f);
    // 22.5 rad is seven half turns plus about 0.509 rad, and tan(0.509) is about 0.558, so its
    // inverse is 1.7926. Treating 45 as degrees would give 2.4142 instead.
    EXPECT_NEAR(1.7926f, p[1][1], 1e-4f);  // 1 / tan(22.5 rad)
    EXPECT_NEAR(1.7926f, p[0][0], 1e-4f);
    // These two entries mark a perspective matrix: w becomes -z, with no constant part.
    EXPECT_FLOAT_EQ(-1.0f, p[2][3]);
    EXPECT_FLOAT_EQ(0.0f, p[3][3]);
    expect_mat4(glm::perspective(45.0f, 1.5f, 0.1f, 1000.0f), cam.projection_matrix(1.5f));
    // An aspect ratio of zero or less gives the same matrix as 1.
    for (float bad : {0.0f, -2.0f}) expect_mat4(p, cam.projection_matrix(bad));
    // About 58.3 degrees of vertical opening.
    EXPECT_NEAR(58.31f, 2.0f * std::atan(1.0f / p[1][1]) * 57.29578f, 0.01f);
}

TEST(camera, view_matrix_looks_along_forward) {
    orv::camera cam;
    cam.set_position({3, 2, 5});
    cam.set_rotation({-20, 30, 0});
    const glm::vec3 eye = cam.position();
    expect_mat4(glm::lookAt(eye, eye + cam.forward(), cam.up()), cam.view_matrix());
    // The eye lands at the origin and forward along -z.
    expect_vec3({0, 0, 0}, glm::vec3(cam.view_matrix() * glm::vec4(eye, 1)));
    // The eye is a point and takes w = 1, so the translation applies; forward is a direction and
    // takes w = 0, so only the rotation does.
    expect_vec3({0, 0, -1}, glm::vec3(cam.view_matrix() * glm::vec4(cam.forward(), 0)));
}

TEST(camera, world_to_screen_maps_to_window_pixels) {
    orv::camera cam;
    cam.set_position({1, 2, 3});
    cam.set_rotation({10, -40, 0});
    const glm::vec2 viewport{800, 600};
    // A value no successful call here would give, so that the failing calls below can be shown to
    // leave the output alone.
    glm::vec2 screen{-7, -7};
    ASSERT_TRUE(cam.world_to_screen(cam.position() + 10.0f * cam.forward(), viewport, screen));
    EXPECT_NEAR(400, screen.x, 1e-2f);
    EXPECT_NEAR(300, screen.y, 1e-2f);

    // Above the centre is up on the screen (smaller y), right is right.
    ASSERT_TRUE(cam.world_to_screen(cam.position() + 10.0f * cam.forward() + cam.up(), viewport, screen));
    EXPECT_LT(screen.y, 300);
    ASSERT_TRUE(cam.world_to_screen(cam.position() + 10.0f * cam.forward() + cam.right(), viewport, screen));
    EXPECT_GT(screen.x, 400);

    // Points behind the camera are refused, even one just 0.01 behind it and off to the side.
    // Dividing by their negative w would otherwise mirror them into the window.
    screen = {-7, -7};
    EXPECT_FALSE(cam.world_to_screen(cam.position() - 5.0f * cam.forward(), viewport, screen));
    EXPECT_FALSE(cam.world_to_screen(cam.position() - 0.01f * cam.forward() + cam.right(), viewport, screen));
    EXPECT_EQ(glm::vec2(-7, -7), screen);

    // Far off to the side: still true, outside the window.
    ASSERT_TRUE(cam.world_to_screen(cam.position() + cam.forward() + 50.0f * cam.right(), viewport, screen));
    EXPECT_GT(screen.x, 800);
}

TEST(camera, screen_ray_and_world_to_screen_agree) {
    orv::camera cam;
    cam.set_position({-4, 6, 2});
    cam.set_rotation({-30, 120, 0});
    const glm::vec2 viewport{800, 600};

    const orv::ray centre = cam.screen_ray({400, 300}, viewport);
    expect_vec3(cam.forward(), centre.direction);
    // Rays start on the near plane, not at the eye: 0.1 ahead of the position for the middle
    // pixel.
    expect_vec3(cam.position() + cam.near() * cam.forward(), centre.origin, 1e-3f);

    // Each pixel becomes a ray, a point 20 units along it is projected, and the same pixel must
    // come back. The corners are included, with (800, 600) being the far edge just past the last
    // pixel.
    for (const glm::vec2 pixel : {glm::vec2(0, 0), glm::vec2(799, 10), glm::vec2(123, 456), glm::vec2(800, 600)}) {
        const orv::ray r = cam.screen_ray(pixel, viewport);
        EXPECT_NEAR(1.0f, glm::length(r.direction), 1e-5f);
        glm::vec2 back;
        ASSERT_TRUE(cam.world_to_screen(r.origin + 20.0f * r.direction, viewport, back));
        EXPECT_NEAR(pixel.x, back.x, 0.05f);
        EXPECT_NEAR(pixel.y, back.y, 0.05f);
    }

    // Degenerate viewports count as one pixel instead of dividing by zero.
    const orv::ray degenerate = cam.screen_ray({0.5f, 0.5f}, {0, -3});
    expect_vec3(cam.forward(), degenerate.direction);
}

TEST(camera, json_form_round_trips) {
    orv::camera cam;
    cam.set_position({1, 2, 3});
    cam.set_rotation({4, 5, 6});
    cam.set_speed(7.5f);
    cam.set_turn_speed(0.25f);
    cam.set_free_roam(true);
    // Set to something other than the default to show that the field of view is not saved: the
    // copy below still has 45.
    cam.set_fov(1.0f);
    const nlohmann::json j = cam.to_json();
    EXPECT_EQ(0, j["type"]);
    EXPECT_DOUBLE_EQ(7.5, j["speed"].get<double>());
    EXPECT_DOUBLE_EQ(0.25, j["turn_speed"].get<double>());
    EXPECT_EQ(true, j["free_roam"]);
    EXPECT_FALSE(j.contains("fov"));

    orv::camera copy;
    // Going through text, not handing the object over directly, shows that nothing is lost in
    // writing and parsing. The id is read back as well, so the copy takes on the original's
    // identity.
    copy.from_json(nlohmann::json::parse(j.dump()));
    EXPECT_EQ(cam.id(), copy.id());
    EXPECT_EQ(cam.position(), copy.position());
    EXPECT_FLOAT_EQ(7.5f, copy.speed());
    EXPECT_FLOAT_EQ(0.25f, copy.turn_speed());
    EXPECT_TRUE(copy.free_roam());
    EXPECT_FLOAT_EQ(45.0f, copy.fov());
    EXPECT_EQ(j, copy.to_json());
}

TEST(camera, from_json_rejects_wrong_kinds) {
    orv::camera cam;
    const nlohmann::json good = cam.to_json();
    struct row {
        const char* key;
        nlohmann::json value;
    };
    // One value of the wrong kind per key: text or null for a number, and a number for a flag,
    // since 1 is not accepted as true.
    const std::vector<row> rows = {{"turn_speed", "fast"}, {"speed", nullptr}, {"free_roam", 1}};
    for (const auto& r : rows) {
        nlohmann::json bad = good;
        bad[r.key] = r.value;
        // A new camera for every row, so that a read that stopped partway cannot affect the next
        // one.
        orv::camera target;
        EXPECT_THROW(target.from_json(bad), nlohmann::json::type_error) << r.key;
    }
    nlohmann::json missing = good;
    missing.erase("free_roam");
    // A missing key has to throw too, but the check accepts any JSON exception, not just a type
    // error.
    EXPECT_THROW(cam.from_json(missing), nlohmann::json::exception);
}

}  // namespace
