// After days of play the frame clock still tells every frame apart: figures animate at full
// speed and the water's waves move on every frame, as on the first day.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/render_fixtures.hpp"

namespace {

// 73 hours: past 2^18 seconds, where a float clock steps by 31 ms, about two frames at 60 fps.
constexpr double three_days = 73.0 * 3600.0;
constexpr std::int64_t frame_us = 16'667;

class long_session : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        renderer = std::make_shared<orv::renderer_3d>(nullptr);
        renderer->set_frame_clock([this] { return now += frame_us; });
        renderer->set_clock_offset(three_days);
        program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                             std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(program);
        ASSERT_TRUE(target.resize(size, size));
    }

    void TearDown() override {
        scene.reset();
        renderer.reset();
        program.reset();
        target.release();
        gl_test::TearDown();
    }

    // One frame of the game: the clock ticks, then the scene is drawn (by default twice, as a
    // preview or the outline passes draw it again in the same frame).
    void frame(int passes = 2) {
        renderer->render();
        for (int pass = 0; pass < passes; ++pass) {
            renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        }
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }

    static constexpr int size = 96;
    std::int64_t now = 0;
    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> program;
    std::shared_ptr<orv::scene_3d> scene;
    orv::render_texture target;
};

TEST_F(long_session, the_clock_starts_where_the_offset_puts_it) {
    frame();
    EXPECT_DOUBLE_EQ(three_days, renderer->last_context().clock);
    EXPECT_FLOAT_EQ(0.0f, renderer->delta_time());
    frame();
    EXPECT_DOUBLE_EQ(three_days + 0.016667, renderer->last_context().clock);
    EXPECT_NEAR(0.016667f, renderer->delta_time(), 1e-6f);
}

TEST_F(long_session, a_figure_advances_every_frame_and_once_a_frame) {
    qm_test::temp_folder folder;
    quillmere::tools::write_files(folder.str(), quillmere::tools::as_gltf_files(quillmere::tools::make_bending_strip(),
                                                                              "strip"));
    qm_test::capture_cout quiet;
    const auto model = std::make_shared<orv::model_gltf>(folder.str() + "/strip.gltf");
    const auto instance = model->make_gltf_instance();
    const auto animator = instance->animator();
    ASSERT_TRUE(animator->play("bend", false));
    instance->set_position(glm::vec3(0.0f, -1.0f, -5.0f));
    scene->add_child(instance);

    frame();  // the first frame starts the clock: no time has passed yet
    const float start = animator->time();
    constexpr int frames = 30;
    int advanced = 0;
    float last = start;
    for (int i = 0; i < frames; ++i) {
        frame();
        if (animator->time() != last) ++advanced;
        last = animator->time();
    }
    EXPECT_EQ(frames, advanced);
    // Full speed: 30 frames of 1/60 s are half a second of the clip, not a quarter (and not a
    // whole second, which two advances a frame would give).
    EXPECT_NEAR(0.5, static_cast<double>(animator->time() - start), 0.002);
}

// Water drawn by the default program at 73 hours: the wave phases the program holds after each
// frame move on every frame, by one frame's worth (1.3 and 1.1 radians a second), and stay
// within one turn.
TEST_F(long_session, water_phases_move_every_frame_and_evenly) {
    std::vector<orv::vertex> vertices(3);
    vertices[1].position = glm::vec3(1.0f, 0.0f, 0.0f);
    vertices[2].position = glm::vec3(0.0f, 0.0f, -1.0f);
    auto water = std::make_shared<orv::mesh_instance_3d>(
        std::make_shared<orv::mesh_3d>(std::move(vertices), std::vector<std::uint32_t>{0, 1, 2}, nullptr));
    auto material = std::make_shared<orv::material>();
    material->set_waves(0.6f);
    water->set_material(material);
    water->set_position(glm::vec3(0.0f, -2.0f, -4.0f));
    scene->add_child(water);

    const auto phases_held = [&] {
        glm::vec3 held(0.0f);
        glGetUniformfv(program->id(), glGetUniformLocation(program->id(), "u_wave_phases"), &held[0]);
        return held;
    };
    frame(1);
    glm::vec3 previous = phases_held();
    constexpr double step = 0.016667;
    for (int i = 0; i < 12; ++i) {
        frame(1);
        const glm::vec3 now_held = phases_held();
        const auto moved = [](float from, float to) {
            const double d = std::fmod(static_cast<double>(to) - static_cast<double>(from) + 6.283185307179586,
                                       6.283185307179586);
            return d;
        };
        EXPECT_NEAR(1.3 * step, moved(previous.x, now_held.x), 1e-4) << "frame " << i;
        EXPECT_NEAR(1.1 * step, moved(previous.y, now_held.y), 1e-4) << "frame " << i;
        EXPECT_NEAR(3.0 * step, moved(previous.z, now_held.z), 1e-4) << "frame " << i;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(now_held[c], 0.0f);
            EXPECT_LT(now_held[c], 6.2832f);
        }
        previous = now_held;
    }
}

}  // namespace
