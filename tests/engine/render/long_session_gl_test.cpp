// After days of play the frame clock still tells every frame apart: figures animate at full
// speed and water moves a little every frame, as on the first day.
#include <algorithm>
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
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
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

    // One frame of the game: the clock ticks, then the scene is drawn (here twice, as a preview
    // and the outline passes draw it again in the same frame). Returns the picture.
    std::vector<std::uint8_t> frame() {
        renderer->render();
        renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        renderer->render_to_texture(scene, target, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        return pixels;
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

// A grid of water seen at a low angle: its waves move the far shore and the shading a little
// every frame, by about the same amount each frame.
TEST_F(long_session, water_moves_every_frame_and_evenly) {
    std::vector<orv::vertex> vertices;
    std::vector<std::uint32_t> indices;
    constexpr int n = 64;
    for (int z = 0; z <= n; ++z) {
        for (int x = 0; x <= n; ++x) {
            orv::vertex v;
            v.position = glm::vec3(-20.0f + 40.0f * static_cast<float>(x) / n, 0.0f,
                                   -2.0f - 30.0f * static_cast<float>(z) / n);
            v.normal = glm::vec3(0.0f, 1.0f, 0.0f);
            v.colour = glm::vec3(1.0f);
            vertices.push_back(v);
        }
    }
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            const auto at = static_cast<std::uint32_t>(z * (n + 1) + x);
            const auto row = static_cast<std::uint32_t>(n + 1);
            indices.insert(indices.end(), {at, at + 1, at + row, at + 1, at + row + 1, at + row});
        }
    }
    auto water = std::make_shared<orv::mesh_instance_3d>(
        std::make_shared<orv::mesh_3d>(std::move(vertices), std::move(indices), nullptr));
    auto material = std::make_shared<orv::material>();
    material->set_diffuse(glm::vec3(0.2f, 0.5f, 0.9f));
    material->set_ambient(glm::vec3(0.1f, 0.2f, 0.3f));
    material->set_specular(glm::vec3(0.8f));
    material->set_waves(0.6f);
    water->set_material(material);
    water->set_position(glm::vec3(0.0f, -2.0f, 0.0f));
    scene->add_child(water);

    std::vector<std::uint8_t> previous = frame();
    std::vector<long> changes;
    for (int i = 0; i < 12; ++i) {
        std::vector<std::uint8_t> picture = frame();
        long changed = 0;
        for (std::size_t p = 0; p < picture.size(); ++p) {
            changed += std::abs(int{picture[p]} - int{previous[p]});
        }
        changes.push_back(changed);
        previous = std::move(picture);
    }
    const auto [least, most] = std::minmax_element(changes.begin(), changes.end());
    EXPECT_GT(*least, 0) << "a frame in which the water stood still";
    // A clock that moves in steps of two frames gives a still frame, then a double step.
    EXPECT_LT(static_cast<double>(*most), 2.0 * static_cast<double>(*least));
}

}  // namespace
