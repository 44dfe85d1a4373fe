// Counts heap allocations of whole frames with a replaced global operator new. This folder has
// its own test program, so the replacement touches no other test.
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/core/window.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/bloom.hpp"
#include "engine/render/command_list.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shadow_map.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/busy_scene.hpp"
#include "tools/counting_new.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using qm_tools::allocations;

class steady_frame : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        renderer = std::make_shared<orv::renderer_3d>(nullptr);
        program = qm_tools::load_shader_pair(QM_SOURCE_DIR "/shader/default_vert.glsl",
                                             QM_SOURCE_DIR "/shader/default_frag.glsl");
        renderer->set_outline_shader(qm_tools::load_shader_pair(QM_SOURCE_DIR "/shader/outline_vert.glsl",
                                                                QM_SOURCE_DIR "/shader/outline_frag.glsl"));
        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(program);
        ASSERT_TRUE(target.resize(64, 64));
    }
    void TearDown() override {
        scene.reset();
        renderer.reset();
        program.reset();
        target.release();
        gl_test::TearDown();
    }

    // Allocations of one more frame after a few warm-up frames.
    long steady_allocations() {
        for (int i = 0; i < 3; ++i) {
            renderer->render_to_texture(scene, target, glm::vec4(0.0f));
        }
        const long before = allocations.load();
        renderer->render_to_texture(scene, target, glm::vec4(0.0f));
        return allocations.load() - before;
    }

    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> program;
    std::shared_ptr<orv::scene_3d> scene;
    orv::render_texture target;
};

// Records a whole draw with the command kinds that carry no names: the renderer, the scene
// walk, culling, sorting and the draw state must add no allocation of their own.
class unnamed_draw : public orv::render_object_3d {
public:
    explicit unnamed_draw(std::shared_ptr<orv::mesh_3d> mesh, bool transparent)
        : orv::render_object_3d(""), mesh_(std::move(mesh)), transparent_(transparent) {}
    void draw(orv::command_list& list, const orv::render_context&) override {
        list.push_polygon_mode(GL_FRONT_AND_BACK, GL_FILL);
        list.push_shader(shader());
        list.push_texture(mesh_->texture(), 0);
        if (transparent_) {
            list.push_blend_mode(2);
            list.push_depth_mask(false);
        }
        list.push_draw_elements(GL_TRIANGLES, mesh_->vertex_array(), mesh_->element_buffer(), mesh_->indices().size());
        if (transparent_) {
            list.push_depth_mask(true);
            list.push_blend_mode(0);
        }
    }
    bool is_transparent() const override { return transparent_; }
    float bounding_radius() const override { return 1.0f; }

private:
    std::shared_ptr<orv::mesh_3d> mesh_;
    bool transparent_;
};

TEST_F(steady_frame, the_frame_machinery_allocates_nothing_once_warm) {
    auto cube = qm_tools::make_cube_mesh();
    for (int i = 0; i < 300; ++i) {
        auto d = std::make_shared<unnamed_draw>(cube, i % 3 == 0);
        d->set_position(glm::vec3(static_cast<float>(i % 20) - 10.0f, static_cast<float>(i / 20) - 7.0f,
                                  -20.0f - static_cast<float>(i % 7)));
        scene->add_child(d);
        if (i % 50 == 0) {
            d->set_outline(0.1f, glm::vec3(1.0f));
            d->set_glow_outline(0.1f, glm::vec3(1.0f));
        }
    }
    // Point lights in view, so the context's light list is refilled every frame.
    for (int i = 0; i < 12; ++i) {
        auto p = std::make_shared<orv::point_light>(glm::vec3(1.0f), 10.0f);
        p->set_position(glm::vec3(static_cast<float>(i), 0.0f, -10.0f));
        scene->add_child(p);
    }
    EXPECT_EQ(0, steady_allocations());
    EXPECT_GT(renderer->stats().draw_calls, 0u);
}

// The scene the engine is held to: 1,000 textured cubes and 10 skinned, animated glTF figures
// through a window's renderer with shadows and bloom on, the clock advancing every frame.
TEST(busy_frame, a_steady_frame_with_shadows_and_bloom_allocates_nothing) {
    auto window = std::make_shared<orv::window_glfw>(320, 200, "allocation test");
    window->set_fps_limits(0, 0);
    auto renderer = std::make_shared<orv::renderer_3d>(window);
    const qm_tools::busy_scene busy = qm_tools::make_busy_scene(QM_SOURCE_DIR, 1000, 10);
    ASSERT_TRUE(busy.figure->has_skin());
    renderer->set_depth_shader(busy.depth_program);
    renderer->shadow_map().set_enabled(true);
    renderer->bloom().set_enabled(true);
    renderer->set_scene(busy.scene);
    std::int64_t now = 0;
    renderer->set_frame_clock([&now] { return now += 16'000; });
    // One pass of the window's loop tells it its size; later frames call the renderer alone.
    window->on_frame = [&] { window->close(); };
    window->run();
    window->on_frame = nullptr;

    for (int i = 0; i < 5; ++i) {
        renderer->render();
    }
    const glm::mat4 pose = busy.figures[0]->animator()->joint_matrices().at(1);
    const long before = allocations.load();
    renderer->render();
    const long per_frame = allocations.load() - before;
    EXPECT_EQ(0, per_frame);
    EXPECT_NE(pose, busy.figures[0]->animator()->joint_matrices().at(1)) << "the figures move";
    EXPECT_TRUE(renderer->last_context().shadows_enabled);
    EXPECT_GT(renderer->stats().draws, 500u);
    EXPECT_GT(renderer->stats().instanced_batches, 0u) << "the cubes are drawn together";
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(steady_frame, mesh_instances_allocate_nothing_once_warm) {
    auto cube = qm_tools::make_cube_mesh();
    for (int i = 0; i < 100; ++i) {
        auto m = std::make_shared<orv::mesh_instance_3d>(cube);
        m->set_position(glm::vec3(static_cast<float>(i % 10) - 5.0f, static_cast<float>(i / 10) - 5.0f, -20.0f));
        scene->add_child(m);
    }
    EXPECT_EQ(0, steady_allocations());
    EXPECT_GT(renderer->stats().draw_calls, 0u);
}

}  // namespace
