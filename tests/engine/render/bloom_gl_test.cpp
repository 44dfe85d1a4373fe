/*
 * Checks the bloom pass at two levels. The first tests call begin and end directly and look at the
 * settings, the sizes of the render targets and the GL state left behind; the later ones draw a
 * scene through the renderer and compare pixels. A frame lasts from a begin that returned true
 * until end, which leaves the window's framebuffer bound. An end with no frame open must do
 * nothing.
 */
#include "engine/render/bloom.hpp"

#include <memory>
#include <string>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/camera.hpp"
#include "tests/engine/render/frame_test_util.hpp"
#include "tests/support/gl_context.hpp"

namespace {

class bloom_gl : public qm_test::gl_test {};

TEST(bloom, settings_are_clamped) {
    orv::bloom glow;
    EXPECT_TRUE(glow.enabled());
    EXPECT_FLOAT_EQ(1.0f, glow.threshold());
    EXPECT_FLOAT_EQ(0.6f, glow.softness());
    EXPECT_FLOAT_EQ(0.65f, glow.intensity());
    EXPECT_EQ(4, glow.passes());
    // Passes are held to the range 1 to 16, so 0 and -3 become 1 and 40 becomes 16.
    glow.set_passes(0);
    EXPECT_EQ(1, glow.passes());
    glow.set_passes(40);
    EXPECT_EQ(16, glow.passes());
    glow.set_passes(-3);
    EXPECT_EQ(1, glow.passes());
    glow.set_threshold(-1.0f);
    glow.set_softness(-1.0f);
    glow.set_intensity(-1.0f);
    EXPECT_EQ(0.0f, glow.threshold());
    EXPECT_EQ(0.0f, glow.softness());
    EXPECT_EQ(0.0f, glow.intensity());
}

TEST_F(bloom_gl, targets_follow_the_window_size_and_are_made_only_on_a_change) {
    orv::bloom glow;
    ASSERT_TRUE(glow.begin(1280, 800));
    glow.end();
    const auto scene_target = glow.scene_target();
    EXPECT_EQ(1280, scene_target.width);
    EXPECT_EQ(800, scene_target.height);
    EXPECT_NE(0u, scene_target.depth_stencil);
    for (const auto& half : {glow.half_target_a(), glow.half_target_b()}) {
        EXPECT_EQ(640, half.width);
        EXPECT_EQ(400, half.height);
        EXPECT_EQ(0u, half.depth_stencil);
    }
    // The same size again keeps every object; a new size remakes them.
    ASSERT_TRUE(glow.begin(1280, 800));
    glow.end();
    EXPECT_EQ(scene_target.framebuffer, glow.scene_target().framebuffer);
    EXPECT_EQ(scene_target.colour, glow.scene_target().colour);
    // Halving rounds down but stops at 1: 641 by 3 gives 320 by 1, and 1 by 1 stays 1 by 1 instead
    // of reaching an empty size.
    ASSERT_TRUE(glow.begin(641, 3));
    glow.end();
    EXPECT_EQ(320, glow.half_target_a().width);
    EXPECT_EQ(1, glow.half_target_a().height);
    ASSERT_TRUE(glow.begin(1, 1));
    glow.end();
    EXPECT_EQ(1, glow.half_target_b().width);
    EXPECT_EQ(1, glow.half_target_b().height);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    // Off, or no size: no frame, no message.
    EXPECT_FALSE(glow.begin(0, 10));
    // Being switched off is a refusal, not a failure, so given_up must stay false.
    glow.set_enabled(false);
    EXPECT_FALSE(glow.begin(10, 10));
    EXPECT_FALSE(glow.active());
    EXPECT_FALSE(glow.given_up());
}

TEST_F(bloom_gl, end_without_a_frame_changes_nothing_and_after_a_frame_restores_the_window) {
    orv::bloom glow;
    // Both start disabled because end enables them after a real frame; an end that did its work
    // without one would show here.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glow.end();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    ASSERT_TRUE(glow.begin(64, 32));
    EXPECT_TRUE(glow.active());
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(static_cast<GLint>(glow.scene_target().framebuffer), framebuffer);
    glow.end();
    EXPECT_FALSE(glow.active());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(0, framebuffer);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(64, viewport[2]);
    EXPECT_EQ(32, viewport[3]);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The square's right edge lies at x = 1 in the world; add_square projects that point into pixels
// and keeps it in edge, so tests can sample just inside and just outside. edge holds nothing
// useful until add_square has run.
class bloom_frames : public frame_test::window_frames {
protected:
    // A flat square of the given grey in the middle of the frame, on black.
    void add_square(float grey) {
        auto square = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_quad_mesh());
        square->set_material(qm_tools::make_flat_material(glm::vec3(grey)));
        square->set_position(glm::vec3(0.0f, 0.0f, -10.0f));
        square->set_scale(glm::vec3(2.0f));
        scene->add_child(square);
        ASSERT_TRUE(scene->camera()->world_to_screen(glm::vec3(1.0f, 0.0f, -10.0f), glm::vec2(width, height), edge));
    }
    glm::vec2 edge{0.0f};
};

TEST_F(bloom_frames, a_bright_square_spills_light_beyond_its_edge_only_with_bloom_on) {
    add_square(1.0f);
    renderer->bloom().set_threshold(0.2f);
    renderer->bloom().set_softness(0.1f);
    renderer->bloom().set_intensity(1.0f);
    // Four pixels outside the edge; taking 8 off again samples four pixels inside.
    const int outside_x = static_cast<int>(edge.x) + 4;
    const int y = static_cast<int>(edge.y);

    renderer->bloom().set_enabled(false);
    auto plain = frame();
    EXPECT_EQ(255, at(plain, outside_x - 8, y).r);  // inside the square
    EXPECT_EQ(0, at(plain, outside_x, y).r);

    renderer->bloom().set_enabled(true);
    auto glowing = frame();
    EXPECT_EQ(255, at(glowing, outside_x - 8, y).r);
    EXPECT_GT(at(glowing, outside_x, y).r, 10);
    EXPECT_EQ(0, at(glowing, 2, 2).r);  // far from the square the frame stays black
}

TEST_F(bloom_frames, light_at_the_threshold_does_not_glow) {
    add_square(0.5f);
    // The threshold equals the grey of the square, so nothing rises above it, and 0.5 must come
    // out as plain 128, give or take one for rounding.
    renderer->bloom().set_threshold(0.5f);
    auto image = frame();
    const int y = static_cast<int>(edge.y);
    EXPECT_NEAR(128, at(image, static_cast<int>(edge.x) - 8, y).r, 1);
    EXPECT_EQ(0, at(image, static_cast<int>(edge.x) + 4, y).r);
}

TEST_F(bloom_frames, a_wireframe_drawable_drawn_last_leaves_the_composite_filled) {
    add_square(0.5f);
    const auto without = frame();
    // See-through, so it is recorded after everything opaque, in the left quarter of the view.
    auto wire = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_cube_mesh());
    wire->set_material(qm_tools::make_flat_material(glm::vec3(1.0f), 0.5f));
    // Line mode is GL state that outlives the draw. If it were still set when the bloom result is
    // drawn over the window, only the outlines of that drawing would reach the screen.
    wire->set_render_mode(GL_LINE);
    wire->set_position(glm::vec3(-6.0f, 0.0f, -10.0f));
    scene->add_child(wire);
    for (int pass = 0; pass < 2; ++pass) {  // the frame it is drawn in and the next
        const auto with = frame();
        // The points run from the middle to the right, away from the cube on the left, so the cube
        // itself should not change them.
        for (const int x : {width / 2, width / 2 + 8, width - 3}) {
            for (const int y : {3, height / 2, height - 3}) {
                EXPECT_EQ(at(without, x, y).r, at(with, x, y).r) << x << "," << y << " pass " << pass;
            }
        }
    }
}

}  // namespace
