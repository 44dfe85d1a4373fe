/*
 * Renders small 3D scenes into an offscreen texture and checks pixels, draw counters and the order
 * in which drawables are asked to draw. The fixture owns a renderer, a scene and a 128 x 128
 * target; most tests fill the scene, call draw, and read the target back. Where pixels cannot tell
 * enough, a probe in the scene logs each draw with the context it received, and a fake shadow
 * stage counts how the renderer drives it. The shadow and frame clock tests call render instead,
 * since render_to_texture neither casts shadows nor advances time.
 */
#include "engine/render/renderer_3d.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/command_list.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using qm_test::rgba;

constexpr int target_size = 128;

// Records nothing; notes each draw with the context it was given.
class probe : public orv::render_object_3d {
public:
    struct call {
        int tag;
        bool shadows_enabled;
        glm::mat4 projection;
        glm::mat4 view;
    };

    // The default radius of 0 exempts a probe from frustum culling, so tests can place it anywhere
    // and still count on its draw.
    probe(int tag, std::vector<call>& log, bool transparent = false, float radius = 0.0f)
        : orv::render_object_3d(""), tag_(tag), log_(&log), transparent_(transparent), radius_(radius) {}

    void draw(orv::command_list&, const orv::render_context& context) override {
        log_->push_back({tag_, context.shadows_enabled, context.projection, context.view});
    }
    bool is_transparent() const override { return transparent_; }
    float bounding_radius() const override { return radius_; }

private:
    int tag_;
    std::vector<call>* log_;
    bool transparent_;
    float radius_;
};

std::vector<int> tags(const std::vector<probe::call>& log) {
    std::vector<int> out;
    for (const auto& c : log) {
        out.push_back(c.tag);
    }
    return out;
}

// A shadow map stand-in: the real depth pass is the shadow map's own business.
class fake_shadows : public orv::shadow_stage {
public:
    bool enabled() const override { return on; }
    float distance() const override { return reach; }
    glm::mat4 light_space_matrix(const glm::vec3&, const glm::vec3&) const override { return matrix; }
    bool begin() override {
        // Counted before the result is known, so a refused begin can be told from one that was
        // never tried.
        ++begun;
        return begin_result;
    }
    void end(std::int32_t, std::int32_t) override { ++ended; }
    void bind(std::int32_t unit) override { bound_unit = unit; }

    bool on = true;
    bool begin_result = true;
    float reach = 120.0f;
    glm::mat4 matrix = glm::mat4(2.0f);
    int begun = 0;
    int ended = 0;
    // Stays -1 until the renderer binds the map, which tells "not bound" from unit 0.
    int bound_unit = -1;
};

class renderer_3d_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        renderer = std::make_shared<orv::renderer_3d>(nullptr);
        default_program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                                     std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
        outline_program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/outline_vert.glsl",
                                                     std::string(QM_SOURCE_DIR) + "/shader/outline_frag.glsl");
        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(default_program);
        ASSERT_TRUE(target.resize(target_size, target_size));
    }

    // The objects that hold OpenGL resources are let go while the context still exists; the base
    // class comes last.
    void TearDown() override {
        scene.reset();
        renderer.reset();
        default_program.reset();
        outline_program.reset();
        target.release();
        gl_test::TearDown();
    }

    // Joins the mesh to the scene and returns the instance so that a test can move or outline it
    // later. A dissolve of 1 is opaque; 0.5 makes the drawable blend at half strength.
    std::shared_ptr<orv::mesh_instance_3d> add(const std::shared_ptr<orv::mesh_3d>& mesh, const glm::vec3& where,
                                               const glm::vec3& colour, float dissolve = 1.0f) {
        auto instance = std::make_shared<orv::mesh_instance_3d>(mesh);
        instance->set_position(where);
        instance->set_material(qm_tools::make_flat_material(colour, dissolve));
        scene->add_child(instance);
        return instance;
    }

    void draw(const glm::vec4& clear = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) {
        renderer->render_to_texture(scene, target, clear);
        // Checked after each frame, so an OpenGL error is reported by the draw that caused it
        // rather than by a later one.
        ASSERT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }

    // Pixel of the target, origin top left.
    rgba pixel(int x, int y) {
        rgba out;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // OpenGL counts rows from the bottom, so y is turned over: row 0 at the top is read as row
        // 127. One RGBA pixel is four bytes, written straight into the result.
        glReadPixels(x, target_size - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }
    rgba pixel(const glm::vec2& at) { return pixel(static_cast<int>(at.x), static_cast<int>(at.y)); }

    // Copies the whole target in rows from the top, so the pixel at x, y has index y * target_size
    // + x. Tests use it to keep one frame for comparison, because the next draw overwrites the
    // target.
    std::vector<rgba> image() {
        std::vector<rgba> out;
        for (int y = 0; y < target_size; ++y) {
            for (int x = 0; x < target_size; ++x) {
                out.push_back(pixel(x, y));
            }
        }
        return out;
    }

    // Asks the scene's camera where a world point falls on the target, so that expected pixels
    // follow the camera instead of being written down as numbers. A point that cannot be projected
    // fails the test.
    glm::vec2 screen_of(const glm::vec3& point) {
        glm::vec2 out(-1.0f);
        EXPECT_TRUE(scene->camera()->world_to_screen(point, glm::vec2(target_size), out));
        return out;
    }

    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> default_program;
    std::shared_ptr<orv::shader> outline_program;
    std::shared_ptr<orv::scene_3d> scene;
    orv::render_texture target;
};

// Alpha is not compared. The small default tolerance absorbs rounding between float colours and
// bytes.
void expect_near(const rgba& expected, const rgba& actual, int tolerance = 2) {
    EXPECT_NEAR(expected.r, actual.r, tolerance);
    EXPECT_NEAR(expected.g, actual.g, tolerance);
    EXPECT_NEAR(expected.b, actual.b, tolerance);
}

const rgba black{0, 0, 0, 255};
const rgba red_pixel{255, 0, 0, 255};

TEST_F(renderer_3d_gl, a_cube_lands_where_the_camera_projects_it) {
    const glm::vec3 centre(1.5f, 0.8f, -10.0f);
    add(qm_tools::make_cube_mesh(), centre, glm::vec3(1.0f, 0.0f, 0.0f));
    draw();
    const glm::vec2 at = screen_of(centre);
    // Pins the directions separately, since a camera and a renderer that were both mirrored would
    // still agree with each other.
    EXPECT_GT(at.x, target_size / 2.0f);  // right of and above the middle
    EXPECT_LT(at.y, target_size / 2.0f);
    expect_near(red_pixel, pixel(at));
    // Mirrored through the middle there is nothing.
    expect_near(black, pixel(glm::vec2(target_size) - at));
    EXPECT_EQ(1u, renderer->stats().draw_calls);
}

TEST_F(renderer_3d_gl, the_default_program_lights_and_fogs_surfaces) {
    // A white surface facing the sun gets ambient plus diffuse; turned by 60 degrees it gets
    // half the diffuse; halfway into the distance fog it is half fog.
    auto sun = scene->light();
    sun->set_ambient(glm::vec3(0.2f));
    sun->set_diffuse(glm::vec3(0.8f));
    // Without a highlight the result is ambient plus diffuse alone, which keeps the expected
    // values simple to compute.
    sun->set_specular(glm::vec3(0.0f));
    auto quad = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_quad_mesh());
    quad->set_scale(glm::vec3(8.0f));
    quad->set_position(glm::vec3(0.0f, 0.0f, -10.0f));
    scene->add_child(quad);
    struct row {
        float yaw;
        bool fog;
        int expected;
    };
    // Facing the light gives 0.2 + 0.8 = 1, or 255. At 60 degrees the cosine is 0.5, so 0.2 + 0.4
    // = 0.6, or 153. At distance 10 in a fog from 0 to 20 half the white mixes with black, about
    // 128.
    for (const row& r : {row{0.0f, false, 255}, row{60.0f, false, 153}, row{0.0f, true, 128}}) {
        quad->set_rotation(glm::vec3(0.0f, r.yaw, 0.0f));
        orv::scene_fog fog;
        fog.distance_fog_enabled = r.fog;
        fog.distance_fog_near = 0.0f;
        fog.distance_fog_far = 20.0f;
        fog.distance_fog_color = glm::vec3(0.0f);
        scene->set_fog(fog);
        draw();
        const rgba at = pixel(target_size / 2, target_size / 2);
        EXPECT_NEAR(r.expected, at.r, 3) << r.yaw << " " << r.fog;
        EXPECT_NEAR(r.expected, at.b, 3) << r.yaw << " " << r.fog;
    }
    // With the sun giving nothing, a red point light lights the surface near itself only.
    scene->set_fog(orv::scene_fog{});
    sun->set_ambient(glm::vec3(0.0f));
    sun->set_diffuse(glm::vec3(0.0f));
    quad->set_rotation(glm::vec3(0.0f));
    auto lamp = std::make_shared<orv::point_light>(glm::vec3(1.0f, 0.0f, 0.0f), 4.0f);
    // The lamp hangs one unit in front of the surface. The near sample lies straight behind it,
    // while the far one is about 4.6 units away, more than the 4 the lamp was made with, so it
    // must stay black.
    lamp->set_position(glm::vec3(-2.0f, 0.0f, -9.0f));
    scene->add_child(lamp);
    draw();
    const rgba near_lamp = pixel(screen_of(glm::vec3(-2.0f, 0.0f, -10.0f)));
    const rgba far_from_lamp = pixel(screen_of(glm::vec3(2.5f, 0.0f, -10.0f)));
    EXPECT_GT(near_lamp.r, 60);
    EXPECT_EQ(0, near_lamp.g);
    EXPECT_EQ(0, far_from_lamp.r);
}

TEST_F(renderer_3d_gl, transparent_drawables_blend_from_far_to_near) {
    // Added near, far, middle; each half covers what is behind it.
    auto quad = qm_tools::make_quad_mesh();
    // Neither this order nor its reverse is far to near, so the expected colour can only come from
    // sorting.
    for (auto [distance, colour] : std::array<std::pair<float, glm::vec3>, 3>{
             {{5.0f, {1, 0, 0}}, {20.0f, {0, 0, 1}}, {10.0f, {0, 1, 0}}}}) {
        auto instance = add(quad, glm::vec3(0.0f, 0.0f, -distance), colour, 0.5f);
        // Growing with the distance gives the three quads the same size on screen, so all of them
        // cover the middle pixel.
        instance->set_scale(glm::vec3(distance));
    }
    draw();
    // Far to near over black: blue, then green, then red, each at half strength.
    expect_near(rgba{128, 64, 32, 255}, pixel(target_size / 2, target_size / 2));
}

TEST_F(renderer_3d_gl, a_layer_distance_culls_at_and_beyond_the_limit) {
    renderer->set_layer(1, orv::render_layer{true, 220.0f});
    auto quad = add(qm_tools::make_quad_mesh(), glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    quad->set_scale(glm::vec3(100.0f));
    quad->set_render_layer(1);
    struct row {
        float distance;
        bool drawn;
    };
    // The limit itself is already too far: a drawable must be nearer than 220 to be drawn. This
    // differs from the shadow distance, which includes its limit.
    for (const row& r : {row{219.9f, true}, row{220.0f, false}, row{220.1f, false}}) {
        quad->set_position(glm::vec3(0.0f, 0.0f, -r.distance));
        draw();
        expect_near(r.drawn ? red_pixel : black, pixel(target_size / 2, target_size / 2));
        EXPECT_EQ(r.drawn ? 1u : 0u, renderer->stats().draw_calls) << r.distance;
    }
    // Switching the layer off hides it at any distance.
    renderer->set_layer(1, orv::render_layer{false, 220.0f});
    // Well inside the limit, so only the layer's visible flag can explain the missing draw.
    quad->set_position(glm::vec3(0.0f, 0.0f, -10.0f));
    draw();
    EXPECT_EQ(0u, renderer->stats().draw_calls);
}

TEST_F(renderer_3d_gl, the_frustum_cull_shows_in_the_draw_counters) {
    auto cube = add(qm_tools::make_cube_mesh(), glm::vec3(0.0f, 0.0f, -5.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    draw();
    EXPECT_EQ(1u, renderer->stats().draw_calls);
    // A visible cube records at least one command, which gives the zero further down its meaning.
    const auto in_front = renderer->stats().commands;
    EXPECT_GT(in_front, 0u);

    cube->set_position(glm::vec3(0.0f, 0.0f, 5.0f));  // behind the eye
    draw();
    EXPECT_EQ(0u, renderer->stats().draw_calls);
    EXPECT_EQ(0u, renderer->stats().commands);  // culled before anything was recorded

    // Radius 0 is never culled.
    std::vector<probe::call> log;
    scene->add_child(std::make_shared<probe>(7, log));
    draw();
    EXPECT_EQ(std::vector<int>{7}, tags(log));
}

TEST_F(renderer_3d_gl, drawables_are_recorded_opaque_first_then_transparent_far_to_near) {
    std::vector<probe::call> log;
    auto at = [&](int tag, float distance, bool transparent) {
        auto p = std::make_shared<probe>(tag, log, transparent);
        p->set_position(glm::vec3(0.0f, 0.0f, -distance));
        scene->add_child(p);
        return p;
    };
    // Distances are mixed with opaque ones in between, and the tags of the transparent probes
    // equal their distances so the expected order reads directly from the log.
    at(5, 5.0f, true);
    at(20, 20.0f, true);
    at(1, 3.0f, false);
    at(10, 10.0f, true);
    at(2, 30.0f, false);
    auto hidden = at(99, 1.0f, false);
    // Hidden only after it has joined the scene, because joining gives a child the scene's own
    // visibility. The count of five below proves that it was left out.
    hidden->set_visible(false);
    draw();
    const auto order = tags(log);
    ASSERT_EQ(5u, order.size());
    EXPECT_EQ((std::vector<int>{20, 10, 5}), std::vector<int>(order.begin() + 2, order.end()));
    // The two opaque drawables may come in either order; only their place before the transparent
    // ones is promised.
    EXPECT_TRUE((order[0] == 1 && order[1] == 2) || (order[0] == 2 && order[1] == 1));
}

TEST_F(renderer_3d_gl, glow_adds_light_around_the_drawable_only) {
    renderer->set_outline_shader(outline_program);
    auto sphere = add(qm_tools::make_sphere_mesh(0.5f), glm::vec3(0.0f, 0.0f, -6.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec4 grey(0.2f, 0.2f, 0.2f, 1.0f);
    draw(grey);
    const auto plain = image();

    sphere->set_glow_outline(0.3f, glm::vec3(0.0f, 0.0f, 0.5f));
    draw(grey);
    const auto glowing = image();
    // Just outside the silhouette: the background plus the glow colour.
    const glm::vec2 halo = screen_of(glm::vec3(6.0f * std::tan(0.11f), 0.0f, -6.0f));
    expect_near(rgba{51, 51, 51, 255}, plain[static_cast<std::size_t>(halo.y) * target_size + static_cast<std::size_t>(halo.x)]);
    // The glow is added to the background rather than mixed with it: blue goes from 0.2 to 0.2 +
    // 0.5, or 51 + 128, while red and green keep their 51.
    expect_near(rgba{51, 51, 51 + 128, 255}, pixel(halo));
    // The drawable itself is untouched, and nothing ever gets darker.
    expect_near(red_pixel, pixel(target_size / 2, target_size / 2));
    int brighter = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_GE(glowing[i].b, plain[i].b);
        brighter += glowing[i].b > plain[i].b ? 1 : 0;
    }
    // The loop above would also accept a frame without any glow, so a minimum number of brighter
    // pixels is required too.
    EXPECT_GT(brighter, 20);
}

TEST_F(renderer_3d_gl, stencil_outline_is_a_rim_of_its_colour_around_an_untouched_drawable) {
    renderer->set_outline_shader(outline_program);
    auto sphere = add(qm_tools::make_sphere_mesh(0.5f), glm::vec3(0.0f, 0.0f, -6.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec4 grey(0.2f, 0.2f, 0.2f, 1.0f);
    draw(grey);
    const auto plain = image();

    sphere->set_outline(0.3f, glm::vec3(1.0f, 0.0f, 1.0f));
    draw(grey);
    const auto outlined = image();
    const rgba magenta{255, 0, 255, 255};
    int rim = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The grey background has a red value of 51 and the sphere 255, so a limit of 100 sorts
        // each pixel of the plain frame into background or drawable.
        const bool background = plain[i].r < 100;
        if (!background) {
            // Every pixel of the drawable is exactly as before.
            EXPECT_EQ(plain[i], outlined[i]) << i;
        } else if (!(outlined[i] == plain[i])) {
            // Anything new is the outline colour.
            EXPECT_EQ(magenta, outlined[i]) << i;
            ++rim;
        }
    }
    // Guards against an outline that is missing altogether, which would satisfy every check in the
    // loop.
    EXPECT_GT(rim, 20);
    const glm::vec2 edge = screen_of(glm::vec3(6.0f * std::tan(0.11f), 0.0f, -6.0f));
    EXPECT_EQ(magenta, pixel(edge));
    // A stencil test left on would mask whatever is drawn after this frame.
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

TEST_F(renderer_3d_gl, stencil_outlines_of_two_drawables_each_get_their_own_mask) {
    renderer->set_outline_shader(outline_program);
    auto sphere = qm_tools::make_sphere_mesh(0.5f);
    auto a = add(sphere, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    auto b = add(sphere, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    a->set_outline(0.3f, glm::vec3(1.0f, 0.0f, 1.0f));
    b->set_outline(0.3f, glm::vec3(1.0f, 0.0f, 1.0f));
    // The near sphere's rim crosses the far sphere. Swapping the places makes the near one the
    // second outlined in one of the two rounds, whatever the set order is.
    const glm::vec3 near_place(0.0f, 0.0f, -5.0f);
    const glm::vec3 far_place(1.0f, 0.0f, -8.0f);
    // The ray leaves the near sphere, which ends at about 0.1 radians, and is at x = 0.65 where z
    // is -5. At z = -8 it is at x = 1.05, almost the centre of the far sphere, so the near rim
    // must be drawn over that sphere and not be cut out by its mask.
    const glm::vec2 rim_over_far = screen_of(glm::vec3(5.0f * std::tan(0.13f), 0.0f, -5.0f));
    for (int round = 0; round < 2; ++round) {
        a->set_position(round == 0 ? near_place : far_place);
        b->set_position(round == 0 ? far_place : near_place);
        draw();
        EXPECT_EQ((rgba{255, 0, 255, 255}), pixel(rim_over_far)) << round;
    }
}

TEST_F(renderer_3d_gl, render_to_texture_puts_back_every_state_it_changes) {
    renderer->set_outline_shader(outline_program);
    auto sphere = add(qm_tools::make_sphere_mesh(0.5f), glm::vec3(0.0f, 0.0f, -6.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    // An outline, a glow and a half-transparent quad together make the renderer go through its
    // stencil, additive and blended drawing, the steps most likely to leave state behind.
    sphere->set_outline(0.2f, glm::vec3(1.0f));
    sphere->set_glow_outline(0.1f, glm::vec3(1.0f));
    add(qm_tools::make_quad_mesh(), glm::vec3(0.0f, 0.0f, -3.0f), glm::vec3(0.0f, 1.0f, 0.0f), 0.5f);

    orv::render_texture other;
    ASSERT_TRUE(other.resize(32, 16));
    struct state {
        GLint framebuffer, viewport[4], src_rgb, dst_rgb, src_alpha, dst_alpha;
        GLfloat clear[4];
        GLboolean depth_mask, blend, depth_test, scissor;
    };
    // Takes the same snapshot before and after rendering, so each field can be compared on its
    // own.
    auto read = [] {
        state s{};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.src_rgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.dst_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.src_alpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dst_alpha);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_mask);
        s.blend = glIsEnabled(GL_BLEND);
        s.depth_test = glIsEnabled(GL_DEPTH_TEST);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        return s;
    };
    // Unusual values everywhere, in two different combinations.
    for (int round = 0; round < 2; ++round) {
        glBindFramebuffer(GL_FRAMEBUFFER, round == 0 ? other.framebuffer() : 0);
        glViewport(3 + round, 4, 21, 9 + round);
        glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, round == 0 ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA);
        glClearColor(0.1f, 0.2f + 0.1f * static_cast<float>(round), 0.3f, 0.4f);
        // glClear obeys the depth mask and the scissor test. In the first round both are set
        // against the renderer, which has to override them to clear its target and then put them
        // back.
        glDepthMask(round == 0 ? GL_FALSE : GL_TRUE);
        round == 0 ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        round == 0 ? glDisable(GL_DEPTH_TEST) : glEnable(GL_DEPTH_TEST);
        round == 0 ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        const state before = read();

        renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        // Read before any other OpenGL work, so a difference can only come from render_to_texture.
        const state after = read();
        EXPECT_EQ(before.framebuffer, after.framebuffer);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(before.viewport[i], after.viewport[i]);
            EXPECT_EQ(before.clear[i], after.clear[i]);
        }
        EXPECT_EQ(before.src_rgb, after.src_rgb);
        EXPECT_EQ(before.dst_rgb, after.dst_rgb);
        EXPECT_EQ(before.src_alpha, after.src_alpha);
        EXPECT_EQ(before.dst_alpha, after.dst_alpha);
        EXPECT_EQ(before.depth_mask, after.depth_mask);
        EXPECT_EQ(before.blend, after.blend);
        EXPECT_EQ(before.depth_test, after.depth_test);
        EXPECT_EQ(before.scissor, after.scissor);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
    // And the picture was drawn: the sphere is in the middle of the target.
    glDisable(GL_SCISSOR_TEST);
    // The green quad covers the sphere at half strength, leaving about (128, 128, 0). That is 127
    // and 128 away from pure red, within 140, whereas without the sphere red would be off by the
    // full 255.
    expect_near(red_pixel, pixel(target_size / 2, target_size / 2), 140);
    // Rendering to a texture also tells the scene the size of that target.
    EXPECT_EQ(glm::vec2(target_size), scene->viewport_size());
}

TEST_F(renderer_3d_gl, nothing_is_drawn_without_a_scene_or_a_framebuffer) {
    std::vector<probe::call> log;
    scene->add_child(std::make_shared<probe>(1, log));
    // Never resized, so it has no framebuffer. The probe is exempt from frustum culling, so an
    // empty log means the call stopped before drawing.
    orv::render_texture empty;
    renderer->render_to_texture(scene, empty, glm::vec4(1.0f));
    renderer->render_to_texture(nullptr, target, glm::vec4(1.0f));
    EXPECT_TRUE(log.empty());
}

TEST_F(renderer_3d_gl, frame_clock_starts_with_the_first_frame) {
    // The clock counts microseconds. Its first reading only sets the starting point, so the five
    // seconds do not show up as a huge first step.
    std::int64_t now = 5'000'000;  // five seconds of start-up before the loop
    // The clock holds a reference to a local variable, so render must not be called once this test
    // body has ended.
    renderer->set_frame_clock([&now] { return now; });
    renderer->render();
    EXPECT_FLOAT_EQ(0.0f, renderer->delta_time());
    EXPECT_FLOAT_EQ(0.0f, renderer->time());
    now += 16'667;
    renderer->render();
    EXPECT_NEAR(0.016667f, renderer->delta_time(), 1e-6f);
    EXPECT_NEAR(0.016667f, renderer->time(), 1e-6f);
    now += 16'667;
    renderer->render();
    EXPECT_NEAR(0.033334f, renderer->time(), 1e-6f);

    // render_to_texture reuses the last frame's time.
    std::vector<probe::call> log;
    scene->add_child(std::make_shared<probe>(1, log));
    // A whole second passes on the clock, yet both times below stay as they were: the texture path
    // does not read it.
    now += 1'000'000;
    draw();
    EXPECT_NEAR(0.033334f, renderer->last_context().time, 1e-6f);
    EXPECT_NEAR(0.016667f, renderer->last_context().delta_time, 1e-6f);
}

TEST_F(renderer_3d_gl, layers_are_made_with_their_defaults_on_first_look) {
    // Kept as a copy, so the values checked are those the layer had when it was first asked for.
    const orv::render_layer seven = renderer->layer(7);
    EXPECT_TRUE(seven.visible);
    EXPECT_FLOAT_EQ(500000.0f, seven.max_distance);
    renderer->set_layer(3, orv::render_layer{false, 12.0f});
    EXPECT_FALSE(renderer->layer(3).visible);
    EXPECT_FLOAT_EQ(12.0f, renderer->layer(3).max_distance);
    // The storing form of `layer` that the game's settings use.
    renderer->layer(3, orv::render_layer{true, 40.0f});
    EXPECT_TRUE(renderer->layer(3).visible);
    EXPECT_FLOAT_EQ(40.0f, renderer->layer(3).max_distance);
    renderer->set_clear_colour(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(glm::vec3(0.25f, 0.5f, 0.75f), renderer->clear_colour());
}

TEST_F(renderer_3d_gl, shadow_casters_are_not_told_to_sample_the_map_they_draw_into) {
    auto shadows = std::make_shared<fake_shadows>();
    renderer->set_shadow_stage(shadows);
    // Any program will do here, as the probes draw nothing; having one is what allows the shadow
    // pass.
    renderer->set_depth_shader(default_program);
    renderer->set_scene(scene);
    std::vector<probe::call> log;
    auto caster = std::make_shared<probe>(1, log);
    caster->set_position(glm::vec3(0.0f, 0.0f, -120.0f));  // exactly at the shadow distance
    scene->add_child(caster);
    auto too_far = std::make_shared<probe>(2, log);
    // Just beyond the limit, so it may not cast a shadow but still appears in the main pass.
    too_far->set_position(glm::vec3(0.0f, 0.0f, -120.01f));
    scene->add_child(too_far);
    auto hidden = std::make_shared<probe>(3, log);
    scene->add_child(hidden);
    hidden->set_visible(false);  // after joining: a new child takes the scene's visibility

    renderer->render();
    // One entry from the shadow pass and two from the main pass. Were the hidden probe drawn
    // anywhere, or the far one used as a caster, there would be more.
    ASSERT_EQ(3u, log.size());
    // Shadow pass: the caster alone, with the light-space matrix as projection, no view, and
    // shadows off. Main pass: both, with shadows on.
    EXPECT_EQ(1, log[0].tag);
    // Sampling a texture while drawing into it has no defined result in OpenGL, so the shadow pass
    // must get its own context with shadows turned off.
    EXPECT_FALSE(log[0].shadows_enabled);
    EXPECT_EQ(glm::mat4(2.0f), log[0].projection);
    EXPECT_EQ(glm::mat4(1.0f), log[0].view);
    // The order of the two opaque probes is left open, so only their contexts are checked.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(log[i].shadows_enabled);
        EXPECT_NE(glm::mat4(2.0f), log[i].projection);
    }
    EXPECT_EQ(1, shadows->begun);
    EXPECT_EQ(1, shadows->ended);
    // The unit that a fresh context names as its default for the shadow map.
    EXPECT_EQ(12, shadows->bound_unit);
    EXPECT_EQ(glm::mat4(2.0f), renderer->last_context().light_space);
}

// Takes away one requirement at a time and restores it before the next. The counters are never
// reset, so each check also covers the renders before it.
TEST_F(renderer_3d_gl, no_shadow_pass_without_depth_program_light_or_target) {
    auto shadows = std::make_shared<fake_shadows>();
    renderer->set_shadow_stage(shadows);
    renderer->set_scene(scene);
    std::vector<probe::call> log;
    scene->add_child(std::make_shared<probe>(1, log));

    renderer->render();  // no depth program
    EXPECT_EQ(0, shadows->begun);
    EXPECT_FALSE(renderer->last_context().shadows_enabled);

    renderer->set_depth_shader(default_program);
    scene->light()->set_enabled(false);  // lighting off
    renderer->render();
    EXPECT_EQ(0, shadows->begun);

    scene->light()->set_enabled(true);
    shadows->begin_result = false;  // the target could not be made
    // The two earlier renders each logged the probe, and the count below should cover only the
    // next one.
    log.clear();
    renderer->render();
    EXPECT_EQ(1, shadows->begun);
    // A begin that failed must not be paired with an end, nor may the map be bound or announced to
    // the drawables; the frame goes on without shadows.
    EXPECT_EQ(0, shadows->ended);
    EXPECT_EQ(-1, shadows->bound_unit);
    EXPECT_FALSE(renderer->last_context().shadows_enabled);
    EXPECT_EQ(1u, log.size());  // main pass only

    // render_to_texture never runs the shadow pass.
    shadows->begin_result = true;
    draw();
    // Everything the shadow pass needs is in place again, so the unchanged count is due to the
    // texture path alone.
    EXPECT_EQ(1, shadows->begun);
}

}  // namespace
