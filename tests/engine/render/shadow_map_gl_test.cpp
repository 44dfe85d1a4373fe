/*
 * Checks the shadow map at two levels. The first tests drive the object by hand through begin, end
 * and bind, reading OpenGL state back to see what was created, what was restored and which matrix
 * the light uses. The later ones render whole frames and look at the pixels or at the texture
 * bound during draws. The depth texture and framebuffer are made by begin, not by the setters, and
 * begin has to be followed by end, which takes the window size to restore.
 */
#include "engine/render/shadow_map.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/render/bloom.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "tests/engine/render/frame_test_util.hpp"
#include "tests/support/gl_context.hpp"

namespace {

// Needs just an OpenGL context: these tests make their own shadow_map and involve no renderer or
// scene.
class shadow_map_gl : public qm_test::gl_test {};

// Follows one object through its life: defaults, clamped settings, creation on the first enabled
// begin, removal on a changed resolution, and removal on being turned off.
TEST_F(shadow_map_gl, settings_are_clamped_and_a_new_resolution_drops_the_target) {
    orv::shadow_map shadows;
    EXPECT_FALSE(shadows.enabled());
    EXPECT_EQ(1024, shadows.resolution());
    EXPECT_FLOAT_EQ(120.0f, shadows.distance());
    shadows.set_distance(3.0f);
    EXPECT_FLOAT_EQ(10.0f, shadows.distance());
    // Resolutions are held to 256 through 4096, so 100 becomes 256 and 4097 becomes 4096. The 512
    // row must stay last, because the size checks further down expect that value to be in force.
    for (auto [given, stored] : {std::pair{100, 256}, std::pair{5000, 4096}, std::pair{4097, 4096},
                                 std::pair{4096, 4096}, std::pair{512, 512}}) {
        shadows.set_resolution(given);
        EXPECT_EQ(stored, shadows.resolution()) << given;
    }

    EXPECT_FALSE(shadows.begin());  // off: nothing is made
    EXPECT_EQ(0u, shadows.framebuffer());
    shadows.set_enabled(true);
    ASSERT_TRUE(shadows.begin());
    shadows.end(256, 256);
    const GLuint texture = shadows.depth_texture();
    EXPECT_NE(0u, texture);
    EXPECT_EQ(512, shadows.built_resolution());
    GLint size = 0;
    // The level and parameter queries below act on the texture bound to the active unit, so it has
    // to be bound first.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    EXPECT_EQ(512, size);
    GLint compare = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &compare);
    // Comparison mode makes a lookup return the result of a depth test instead of the raw depth,
    // which a shadow sampler in GLSL depends on.
    EXPECT_EQ(GL_COMPARE_REF_TO_TEXTURE, compare);

    shadows.set_resolution(512);  // unchanged: keeps the objects
    EXPECT_EQ(texture, shadows.depth_texture());
    // A real change deletes the texture at once, and the next begin builds the new one. The value
    // 300 is within range and is kept as it is, not rounded to a power of two.
    shadows.set_resolution(300);
    EXPECT_EQ(0u, shadows.depth_texture());
    ASSERT_TRUE(shadows.begin());
    shadows.end(256, 256);
    EXPECT_EQ(300, shadows.built_resolution());

    shadows.set_enabled(false);  // frees at once
    EXPECT_EQ(0u, shadows.depth_texture());
    EXPECT_EQ(0u, shadows.framebuffer());
    EXPECT_EQ(0, shadows.built_resolution());
    // Catches an OpenGL error raised by any of the creating and deleting above.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(shadow_map_gl, the_light_box_is_centred_on_the_given_point) {
    orv::shadow_map shadows;
    const glm::vec3 centre(5.0f, 2.0f, -3.0f);
    // The centre maps to the middle of the map, 1.5 e short of the far plane.
    const glm::vec4 p = shadows.light_space_matrix(centre, glm::vec3(0.3f, -1.0f, 0.2f)) * glm::vec4(centre, 1.0f);
    EXPECT_NEAR(0.0f, p.x, 1e-4f);
    EXPECT_NEAR(0.0f, p.y, 1e-4f);
    // With the distance e at its default of 120, the light's eye stands 120 from the centre, the
    // near plane is at 0.1 and the far plane at 2.5 * 120 = 300. Depth in the -1 to 1 range is
    // then -1 + 2 * 119.9 / 299.9, about -0.2004.
    EXPECT_NEAR(-1.0f + 2.0f * (120.0f - 0.1f) / (300.0f - 0.1f), p.z, 1e-4f);

    struct row {
        glm::vec3 direction;
        glm::vec3 eye;
        glm::vec3 up;
    };
    const float e = 120.0f;
    const float s = std::sqrt(0.5f);
    // The direction is the way the light travels, so the eye sits e back along it. Straight down
    // needs z as the up vector, since y would be parallel to the view, and a zero direction is
    // treated as straight down. The slanted row shows that the direction is normalised: (1, -1, 0)
    // becomes (0.707, -0.707, 0), which puts the eye at about (-79.9, 86.9, -3).
    for (const row& r : {row{{0, -1, 0}, centre + glm::vec3(0, e, 0), {0, 0, 1}},
                         row{{0, 0, 0}, centre + glm::vec3(0, e, 0), {0, 0, 1}},
                         row{{1, -1, 0}, centre - glm::vec3(s, -s, 0) * e, {0, 1, 0}}}) {
        // The box reaches e to each side of the centre, so the shadow distance is half its width.
        // The two glm functions are named in full to fix right-handed axes and a -1 to 1 depth
        // range whatever glm's defaults are.
        const glm::mat4 expected =
            glm::orthoRH_NO(-e, e, -e, e, 0.1f, 2.5f * e) * glm::lookAtRH(r.eye, centre, r.up);
        const glm::mat4 got = shadows.light_space_matrix(centre, r.direction);
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(expected[c][k], got[c][k], 1e-4f) << r.direction.x << " " << c << k;
            }
        }
    }
}

TEST_F(shadow_map_gl, the_depth_pass_leaves_culling_off_and_the_window_viewport) {
    orv::shadow_map shadows;
    GLint texture_before = 0;
    // GL_TEXTURE_BINDING_2D reports the binding of the active unit only, so unit 12 is selected
    // before each reading.
    glActiveTexture(GL_TEXTURE0 + 12);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_before);
    shadows.bind(12);  // nothing made yet: no change
    GLint texture_after = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_after);
    EXPECT_EQ(texture_before, texture_after);
    glActiveTexture(GL_TEXTURE0);

    shadows.set_enabled(true);
    // Culling is on before the pass starts, so finding it off afterwards can't just be the
    // context's default state.
    glEnable(GL_CULL_FACE);
    ASSERT_TRUE(shadows.begin());
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(static_cast<GLint>(shadows.framebuffer()), framebuffer);
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    // Front faces are culled during the pass, so the map holds the depth of back faces. This is a
    // common way to keep lit surfaces from shadowing themselves.
    EXPECT_EQ(GL_FRONT, face);
    shadows.end(200, 100);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    // The culled face has its own state apart from the on/off switch. Left at GL_FRONT, it would
    // make the next code that enables culling drop the visible sides.
    EXPECT_EQ(GL_BACK, face);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(200, viewport[2]);
    EXPECT_EQ(100, viewport[3]);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(0, framebuffer);

    // Now that begin has created the texture, the same call that changed nothing earlier must put
    // it on unit 12.
    shadows.bind(12);
    glActiveTexture(GL_TEXTURE0 + 12);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_after);
    EXPECT_EQ(static_cast<GLint>(shadows.depth_texture()), texture_after);
    glActiveTexture(GL_TEXTURE0);
}

// Unlike the fixture above, this one supplies a renderer, a scene and whole frames to read pixels
// from.
class shadow_frames : public frame_test::window_frames {};

TEST_F(shadow_frames, the_renderer_owns_its_shadow_map_and_bloom_as_its_stages) {
    // Comparing addresses shows that both accessors reach the same object, so a setting changed
    // through one holds for the stage the renderer runs.
    EXPECT_EQ(renderer->shadow().get(), &renderer->shadow_map());
    EXPECT_EQ(renderer->post().get(), &renderer->bloom());
    EXPECT_FALSE(renderer->shadow_map().enabled());
    EXPECT_TRUE(renderer->bloom().enabled());
}

// Renders the same scene with shadows off and then on, and compares two ground points on opposite
// sides of the box. The first frame is the reference that shows the scene itself treats both
// points alike.
TEST_F(shadow_frames, ground_under_a_box_is_darker_with_shadows_on) {
    // Bloom spreads light between neighbouring pixels, which would blur the comparison of single
    // points.
    renderer->bloom().set_enabled(false);
    renderer->set_depth_shader(depth_program);
    auto sun = scene->light();
    sun->set_ambient(glm::vec3(0.3f));
    sun->set_diffuse(glm::vec3(0.7f));
    // A highlight depends on the viewing angle and could make the two points differ without any
    // shadow.
    sun->set_specular(glm::vec3(0.0f));
    sun->set_rotation(glm::vec3(-35.0f, 90.0f, 0.0f));  // low, from +x: the shadow falls to -x
    auto camera = scene->camera();
    camera->set_position(glm::vec3(0.0f, 10.0f, 10.0f));
    camera->set_rotation(glm::vec3(-45.0f, 0.0f, 0.0f));

    auto ground = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_quad_mesh());
    ground->set_rotation(glm::vec3(-90.0f, 0.0f, 0.0f));
    ground->set_scale(glm::vec3(20.0f));
    scene->add_child(ground);
    auto box = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_cube_mesh());
    box->set_position(glm::vec3(0.0f, 1.0f, 0.0f));
    box->set_scale(glm::vec3(2.0f));
    scene->add_child(box);

    const glm::vec2 viewport(width, height);
    glm::vec2 shaded(0.0f), open(0.0f);
    // The points mirror each other at x = -2.5 and 2.5 while the camera stands at x = 0, so they
    // are equally far from both the eye and the box. Projecting them gives the pixels to sample.
    ASSERT_TRUE(camera->world_to_screen(glm::vec3(-2.5f, 0.0f, 0.0f), viewport, shaded));
    ASSERT_TRUE(camera->world_to_screen(glm::vec3(2.5f, 0.0f, 0.0f), viewport, open));

    const auto brightness = [](const qm_test::rgba& p) { return int(p.r) + int(p.g) + int(p.b); };
    auto off = frame();
    const int shaded_off = brightness(at(off, int(shaded.x), int(shaded.y)));
    const int open_off = brightness(at(off, int(open.x), int(open.y)));
    EXPECT_NEAR(shaded_off, open_off, 6);  // without shadows both sides are lit alike
    // Rules out a black picture, and leaves room for the drop of more than 100 asked for below.
    EXPECT_GT(open_off, 100);

    renderer->shadow_map().set_enabled(true);
    // The box is about 13.5 from the eye, the length of (0, 9, 10), so it stays well inside 30 and
    // still casts.
    renderer->shadow_map().set_distance(30.0f);  // casters farther than this from the eye are left out
    auto on = frame();
    EXPECT_TRUE(renderer->last_context().shadows_enabled);
    const int shaded_on = brightness(at(on, int(shaded.x), int(shaded.y)));
    const int open_on = brightness(at(on, int(open.x), int(open.y)));
    // The open side must keep its brightness: turning shadows on may darken only what the box
    // covers.
    EXPECT_NEAR(open_off, open_on, 6);
    EXPECT_LT(shaded_on, open_on - 100) << shaded_on << " vs " << open_on;
}

// Painted ground uploads textures while the main pass is being recorded, and such an upload binds
// a texture of its own. The test reads unit 12 at the draws to show that the shadow map isn't
// displaced, both on the first upload and on the one after a brush stroke.
TEST_F(shadow_frames, the_shadow_map_stays_on_its_unit_at_every_draw_while_painted_ground_uploads) {
    renderer->set_depth_shader(depth_program);
    auto& shadows = renderer->shadow_map();
    shadows.set_enabled(true);
    // The box lies about 8.5 from the eye, the length of (0, 3, 8), and so inside this distance.
    // The ground's centre at the origin is about 67 away and outside it.
    shadows.set_distance(10.0f);
    auto camera = scene->camera();
    camera->set_position(glm::vec3(0.0f, 30.0f, 60.0f));
    camera->set_rotation(glm::vec3(-25.0f, 0.0f, 0.0f));
    // A box near the eye casts; the ground's centre is beyond the shadow distance, so the
    // ground is recorded only in the main pass, after the shadow map is bound.
    auto box = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_cube_mesh());
    box->set_position(glm::vec3(0.0f, 27.0f, 52.0f));
    scene->add_child(box);
    auto ground = std::make_shared<orv::terrain_3d>(200.0f, 8);
    orv::terrain_paint_layer layer;
    layer.name = "grass";
    ground->set_paint_layers({layer});
    // One weight for each of 9 by 9 points, which is what 8 cells a side give: 81 bytes, all at
    // full strength.
    ASSERT_TRUE(ground->set_paint_weights(std::vector<std::uint8_t>(81, 255)));
    const std::uint8_t green[4] = {0, 200, 0, 255};
    ground->set_paint_texture(0, std::make_shared<orv::texture>(green, 1, 1, 4));
    scene->add_child(ground);

    std::vector<GLint> bound;
    renderer->draw_state().set_draw_probe([&] {
        GLint framebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        if (framebuffer == static_cast<GLint>(shadows.framebuffer())) {
            return;  // the depth pass itself
        }
        // The probe runs in the middle of the renderer's work, so it puts back the active unit it
        // found. Otherwise later texture calls would land on unit 12 and the test itself would
        // cause the failure it looks for.
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0 + 12);
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glActiveTexture(static_cast<GLenum>(active));
        bound.push_back(texture);
    });
    const auto expect_shadow_map_bound = [&](const char* when) {
        // Without this an empty list would pass the loop unnoticed. ASSERT inside the lambda
        // leaves only the lambda, so the test carries on after a failure.
        ASSERT_FALSE(bound.empty()) << when;
        for (std::size_t i = 0; i < bound.size(); ++i) {
            EXPECT_EQ(static_cast<GLint>(shadows.depth_texture()), bound[i]) << when << ", draw " << i;
        }
    };
    frame();
    ASSERT_TRUE(renderer->last_context().shadows_enabled);
    ASSERT_TRUE(ground->splat_texture(0));
    expect_shadow_map_bound("first frame");

    // Drops the first frame's readings, so the second check covers just the draws made after the
    // stroke.
    bound.clear();
    ASSERT_TRUE(ground->paint(glm::vec3(0.0f), 30.0f, 0, 0.5f, 1.0f, true));
    ASSERT_TRUE(ground->splats_dirty());
    frame();
    expect_shadow_map_bound("frame after a brush stroke");
    // The probe refers to local variables of this test, so it is removed before they go out of
    // scope.
    renderer->draw_state().set_draw_probe(nullptr);
}

}  // namespace
