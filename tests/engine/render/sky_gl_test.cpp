/*
 * Checks the sky in two ways. Most tests draw the scene offscreen and compare pixels or channel
 * sums, changing the camera, light, fog or settings between draws. The clamping test renders
 * nothing: it records the sky's commands into a list and reads the uniform values out of it, which
 * requires prepare to come before draw. The last test moves the renderer's clock by hand to show
 * that the animation stays smooth after long running times.
 */
#include "engine/render/sky.hpp"

#include <cmath>
#include <memory>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "tests/engine/render/builtin_test_util.hpp"

namespace {

using builtin_test::uniform;

// Puts a sky built on a box mesh into the offscreen scene and keeps its own pointer to it, so that
// tests can change settings between draws.
class sky_gl : public builtin_test::offscreen {
protected:
    void SetUp() override {
        // The base must run first, because it provides the scene used below.
        offscreen::SetUp();
        sky = std::make_shared<orv::sky>(std::make_shared<orv::boxmesh>());
        scene->set_sky(sky);
        // The sun behind and below the eye, out of every view below.
        scene->light()->set_rotation(glm::vec3(-30.0f, 180.0f, 0.0f));
    }
    void TearDown() override {
        // Lets go of the fixture's reference first, so that it doesn't keep the sky alive past the
        // base's teardown.
        sky.reset();
        offscreen::TearDown();
    }

    // Expected channels run from 0 to 1 and are scaled to 0 to 255, so the tolerance counts steps
    // of an 8-bit channel.
    static void expect_colour(const glm::vec3& expected, const qm_test::rgba& got, int tolerance) {
        EXPECT_NEAR(expected.r * 255.0f, got.r, tolerance);
        EXPECT_NEAR(expected.g * 255.0f, got.g, tolerance);
        EXPECT_NEAR(expected.b * 255.0f, got.b, tolerance);
    }

    std::shared_ptr<orv::sky> sky;
};

TEST_F(sky_gl, the_gradient_runs_from_ground_through_horizon_to_zenith) {
    const orv::sky_settings colours;
    draw();  // looking level: the horizon crosses the middle
    // The sky moves with the eye, which keeps the camera at the centre of the box wherever it
    // goes.
    EXPECT_EQ(sky->position(), scene->camera()->position());
    expect_colour(colours.horizon, pixel(size / 2, size / 2), 4);
    // Pixel rows count from the top: size - 1 is the lowest row and shows the ground, while row 0
    // is used for the zenith below.
    expect_colour(colours.ground, pixel(size / 2, size - 1), 3);

    scene->camera()->set_rotation(glm::vec3(61.0f, 0.0f, 0.0f));  // the top row looks straight up
    draw();
    expect_colour(colours.zenith, pixel(size / 2, 0), 4);
}

TEST_F(sky_gl, the_sun_shows_only_while_lighting_is_on) {
    const glm::vec3 sun(10.0f, 30.0f, 0.0f);
    scene->light()->set_rotation(sun);
    scene->camera()->set_rotation(sun);  // the sun in the middle of the view
    draw();
    const qm_test::rgba lit = pixel(size / 2, size / 2);
    EXPECT_GE(lit.r, 250);
    EXPECT_GE(lit.g, 250);

    scene->light()->set_enabled(false);
    draw();
    const qm_test::rgba dark = pixel(size / 2, size / 2);
    // Only the gradient is left: the same as just beside where the sun was.
    EXPECT_LT(dark.r, 200);
    // A point 20 pixels along the same row has nearly the same height in the gradient, so its blue
    // should be close to that of the spot the sun has left.
    const qm_test::rgba beside = pixel(size / 2 + 20, size / 2);
    EXPECT_NEAR(beside.b, dark.b, 6);
}

TEST_F(sky_gl, stars_and_a_fog_bank_change_only_their_part_of_the_sky) {
    scene->camera()->set_rotation(glm::vec3(50.0f, 0.0f, 0.0f));
    draw();
    // Sums over the picture are compared, since the test doesn't need to know where stars or
    // billows appear.
    const long plain = channel_sum(0);
    sky->settings().stars = 1.0f;
    draw();
    EXPECT_GT(channel_sum(0), plain);  // some cells light up

    // Stars go off and the view returns to level before the new reference sums are taken, so the
    // fog is the only thing that changes between them and the last draw.
    sky->settings().stars = 0.0f;
    scene->camera()->set_rotation(glm::vec3(0.0f));
    draw();
    const long red_before = channel_sum(0);
    const long blue_before = channel_sum(2);
    orv::scene_fog fog;
    fog.fog_bank_enabled = true;
    fog.fog_bank_centre = glm::vec3(0.0f, -5.0f, 0.0f);
    fog.fog_bank_radius = 200.0f;
    fog.fog_bank_top = 20.0f;
    fog.fog_bank_density = 5.0f;
    // Pure red haze adds red and covers blue, so the two sums must move in opposite directions.
    fog.fog_bank_color = glm::vec3(1.0f, 0.0f, 0.0f);
    scene->set_fog(fog);
    draw();  // inside the bank, looking level: red haze where billows are
    EXPECT_GT(channel_sum(0), red_before);
    EXPECT_LT(channel_sum(2), blue_before);
}

// Feeds values outside the usable range and reads what the shader would be sent. Each limit is
// seen in the recorded uniform, not in the stored setting.
TEST_F(sky_gl, settings_are_sent_clamped) {
    orv::render_context context;
    context.time = 20000.0f;
    context.light.direction = glm::vec3(0.0f);
    context.fog.fog_bank_radius = 0.2f;
    context.view = glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 5.0f, 6.0f));

    orv::command_list list;
    // A sky without a mesh has nothing to draw and must record no commands, even once prepared.
    orv::sky bare(nullptr);
    bare.prepare(renderer->resources());
    bare.draw(list, context);
    EXPECT_TRUE(list.commands().empty());
    // Unprepared: no program, nothing recorded.
    sky->draw(list, context);
    EXPECT_TRUE(list.commands().empty());
    sky->prepare(renderer->resources());

    orv::sky_settings s;
    s.sun_size = 0.0f;
    s.horizon_falloff = -1.0f;
    s.sun_glow = -2.0f;
    s.stars = -1.0f;
    sky->set_settings(s);
    sky->draw(list, context);
    ASSERT_TRUE(sky->program());
    EXPECT_EQ(renderer->resources().sky_program(), sky->program());
    EXPECT_NE(0u, sky->program()->id());
    // The sun size is an angle in degrees and has a floor of 0.05, which is 0.0008726646 radians.
    // The inner edge lies at three quarters of the outer one, leaving a rim between the two.
    EXPECT_FLOAT_EQ(std::cos(0.0008726646f), *uniform<float>(list, "u_sun_cos_outer"));
    EXPECT_FLOAT_EQ(std::cos(0.75f * 0.0008726646f), *uniform<float>(list, "u_sun_cos_inner"));
    EXPECT_FLOAT_EQ(0.01f, *uniform<float>(list, "u_horizon_falloff"));
    EXPECT_FLOAT_EQ(0.0f, *uniform<float>(list, "u_sun_glow"));
    EXPECT_FLOAT_EQ(0.0f, *uniform<float>(list, "u_stars"));
    EXPECT_FLOAT_EQ(1.0f, *uniform<float>(list, "u_fog_bank_radius"));
    // A zero light direction can't be normalised, so straight up is sent in its place.
    EXPECT_EQ(glm::vec3(0.0f, 1.0f, 0.0f), *uniform<glm::vec3>(list, "u_sun_direction"));
    const glm::mat4 rotation = *uniform<glm::mat4>(list, "u_view_rotation");
    // The view was moved by (4, 5, 6), yet the last column is that of a pure rotation: the
    // translation is removed so that the sky doesn't shift with the camera.
    EXPECT_EQ(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), rotation[3]);

    s.sun_size = 1.6f;
    sky->set_settings(s);
    // Clears the first recording, so that the lookups below find the new values.
    list.clear();
    sky->draw(list, context);
    // Above the floor the size is used directly: 1.6 degrees is 0.027925268 radians, and three
    // quarters of it, 1.2 degrees, is 0.020943951.
    EXPECT_FLOAT_EQ(std::cos(0.027925268f), *uniform<float>(list, "u_sun_cos_outer"));
    EXPECT_FLOAT_EQ(std::cos(0.020943951f), *uniform<float>(list, "u_sun_cos_inner"));
}

TEST_F(sky_gl, fog_bank_and_stars_move_on_without_a_jump_however_long_the_session) {
    std::int64_t now = 0;
    // The clock counts microseconds and reads now by reference, so assigning to now is enough to
    // set the time of the next frame.
    renderer->set_frame_clock([&] { return now; });
    orv::scene_fog fog;
    fog.fog_bank_enabled = true;
    fog.fog_bank_radius = 60.0f;
    fog.fog_bank_bottom = -20.0f;
    fog.fog_bank_top = 20.0f;
    fog.fog_bank_density = 0.4f;
    fog.fog_bank_color = glm::vec3(1.0f);
    scene->set_fog(fog);
    orv::sky_settings settings;
    settings.stars = 1.0f;
    sky->set_settings(settings);
    scene->camera()->set_rotation(glm::vec3(20.0f, 0.0f, 0.0f));
    draw();  // the renderer's clock starts at its first frame
    const auto picture = [&](double seconds) {
        now = static_cast<std::int64_t>(seconds * 1'000'000.0);
        draw();
        return pixels();
    };
    // Measures how much the picture changes over 0.05 seconds. A jump in the animation would show
    // as a far larger difference than ordinary drift.
    const auto step_change = [&](double t) { return difference(picture(t), picture(t + 0.05)); };
    const long first_minute = step_change(10.0);
    // Where a restarting clock would have started again, and days later.
    for (const double t : {16384.0 - 0.02, 500000.0}) {
        // The motion isn't equally strong at all times, so three times the early change plus a
        // fixed margin is allowed.
        EXPECT_LT(step_change(t), 3 * first_minute + 2000) << t;
    }
    // The phases themselves stay small and advance at their rates.
    for (const double t : {10.0, 16384.0, 3.0e6}) {
        const double a = orv::sky::twinkle_phase(t);
        const double b = orv::sky::twinkle_phase(t + 0.01);
        // The phase advances by 4 radians a second, so 0.04 in this step. std::remainder ignores a
        // wrap at a full turn: going from 6.26 to 0.0168 is a difference of -6.2432, which folds
        // back to 0.04.
        EXPECT_NEAR(0.04, std::remainder(b - a, 6.283185307179586), 1e-4) << t;
        const glm::vec4 d0 = orv::sky::fog_drift(t);
        const glm::vec4 d1 = orv::sky::fog_drift(t + 100.0);
        // Over 100 seconds x drifts by 0.6 * 100 / 38, about 1.58, and z by about 6.43. Folding by
        // the noise period makes a wrap count as no movement, since the pattern repeats there.
        EXPECT_NEAR(0.6 * 100.0 / 38.0, std::remainder(double(d1.x) - d0.x, orv::sky::fog_noise_period), 1e-3) << t;
        EXPECT_NEAR(0.9 * 100.0 / 14.0, std::remainder(double(d1.z) - d0.z, orv::sky::fog_noise_period), 1e-3) << t;
    }
}

}  // namespace
