/*
 * Checks the volume used for culling and the data a drawable is given for a frame. The first three
 * tests build a frustum from matrices whose planes can be worked out by hand, compare the planes,
 * and then place spheres just inside and just outside them. The last test reads a context that
 * nothing has filled and pins its starting values, including a frustum of zero planes, which the
 * second test shows to reject nothing.
 */
#include "engine/render/render_context.hpp"

#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

void expect_vec4(const glm::vec4& expected, const glm::vec4& actual) {
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
    EXPECT_NEAR(expected.w, actual.w, 1e-5f);
}

TEST(frustum, planes_of_the_identity_matrix) {
    const orv::frustum f(glm::mat4(1.0f));
    const std::vector<glm::vec4> expected = {
        {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        expect_vec4(expected[i], f.planes[i]);
    }
    // The loop ties each position to a plane, and this line ties the name to position 1.
    // Reordering the enumerators without the planes, or the other way round, fails here.
    expect_vec4({-1, 0, 0, 1}, f.planes[orv::frustum::right]);

    struct row {
        glm::vec3 centre;
        float radius;
        bool visible;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A sphere is out once its centre lies further behind a plane than its radius. At x = 2 the
    // right plane gives -2 + 1 = -1, so radius 1 passes and 0.5 does not; at z = 5 the far plane
    // gives -4, which separates 4.0 from 3.9.
    const std::vector<row> rows = {
        {{2, 0, 0}, 1.0f, true},  // touches the right plane
        {{2, 0, 0}, 0.5f, false},
        {{0, 0, 0}, 0.0f, true},
        {{0, -3, 0}, 1.5f, false},
        {{0, 0, 5}, 4.0f, true},
        {{0, 0, 5}, 3.9f, false},
        {{nan, 0, 0}, 0.0f, true},  // NaN never rejects
        {{9, 9, 9}, nan, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.visible, f.sphere_visible(r.centre, r.radius))
            << r.centre.x << " " << r.centre.y << " " << r.centre.z << " r " << r.radius;
    }
}

TEST(frustum, zero_matrix_and_default_reject_nothing) {
    const orv::frustum zero(glm::mat4(0.0f));
    const orv::frustum fresh;
    for (const auto* f : {&zero, &fresh}) {
        // Normalising a zero normal must not leave NaN behind. With zero planes each distance is
        // 0, which is not below minus the radius, even for radius 0.
        for (const auto& p : f->planes) EXPECT_EQ(glm::vec4(0), p);
        EXPECT_TRUE(f->sphere_visible({1e6f, -1e6f, 3}, 0));
        EXPECT_TRUE(f->sphere_visible({0, 0, 0}, 10));
    }
}

TEST(frustum, culls_a_perspective_view) {
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    const orv::frustum f(projection * view);
    for (const auto& p : f.planes) EXPECT_NEAR(1.0f, glm::length(glm::vec3(p)), 1e-5f);
    EXPECT_TRUE(f.sphere_visible({0, 0, -10}, 0));
    EXPECT_FALSE(f.sphere_visible({0, 0, 10}, 1));      // behind the eye
    EXPECT_FALSE(f.sphere_visible({0, 0, -200}, 50));   // beyond the far plane
    EXPECT_TRUE(f.sphere_visible({0, 0, -140}, 50));    // reaches over it
    // The half angle is 30 degrees, so the distance to the right plane is about -30 x 0.866 + 10 x
    // 0.5 = -21. Radius 1 is rejected; radius 30 reaches back into view.
    EXPECT_FALSE(f.sphere_visible({30, 0, -10}, 1));    // off to the right
    EXPECT_TRUE(f.sphere_visible({30, 0, -10}, 30));
    // Normalised planes give signed distances: the near plane sits 0.1 in front of the eye.
    EXPECT_NEAR(-0.1f, f.planes[orv::frustum::near_plane].w, 1e-4f);
}

TEST(render_context, defaults_before_filling) {
    const orv::render_context ctx;
    EXPECT_EQ(glm::mat4(1.0f), ctx.view);
    EXPECT_EQ(glm::mat4(1.0f), ctx.projection);
    EXPECT_EQ(glm::vec3(0), ctx.eye_position);
    // One by one rather than zero, so that a width-to-height ratio taken before the first frame
    // stays finite.
    EXPECT_EQ(glm::vec2(1, 1), ctx.viewport_size);
    EXPECT_EQ(0.0f, ctx.time);
    EXPECT_EQ(0.0f, ctx.delta_time);
    EXPECT_EQ(glm::vec3(0, -1, 0), ctx.light.direction);
    EXPECT_EQ(glm::vec3(1), ctx.light.color);
    EXPECT_EQ(glm::vec3(1), ctx.light.ambient);
    EXPECT_EQ(glm::vec3(1), ctx.light.diffuse);
    EXPECT_EQ(glm::vec3(1), ctx.light.specular);
    EXPECT_TRUE(ctx.light.enabled);
    EXPECT_EQ(glm::mat4(1.0f), ctx.light_space);
    EXPECT_FALSE(ctx.shadows_enabled);
    EXPECT_EQ(12, ctx.shadow_map_unit);
    EXPECT_EQ(1.0f, ctx.shadow_softness);
    EXPECT_TRUE(ctx.point_lights.empty());
    for (const auto& p : ctx.frustum.planes) EXPECT_EQ(glm::vec4(0), p);

    const orv::scene_fog& fog = ctx.fog;
    EXPECT_FALSE(fog.distance_fog_enabled);
    EXPECT_EQ(0.0f, fog.distance_fog_near);
    EXPECT_EQ(1000.0f, fog.distance_fog_far);
    EXPECT_EQ(glm::vec3(1), fog.distance_fog_color);
    EXPECT_FALSE(fog.fog_bank_enabled);
    EXPECT_EQ(glm::vec3(0), fog.fog_bank_centre);
    EXPECT_EQ(100.0f, fog.fog_bank_radius);
    EXPECT_EQ(0.0f, fog.fog_bank_bottom);
    EXPECT_EQ(10.0f, fog.fog_bank_top);
    EXPECT_FLOAT_EQ(0.02f, fog.fog_bank_density);
    EXPECT_EQ(glm::vec3(0.8f), fog.fog_bank_color);
}

}  // namespace
