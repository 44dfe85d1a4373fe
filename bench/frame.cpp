// Frame time of a reference scene at 1280 x 800 through the whole renderer, with shadows and
// bloom off, shadows on, bloom on and both on. On Mesa's software renderer the absolute times
// are the driver's; the ratios between the four variants are what to compare. `busy_frame`
// draws 1,000 textured cubes and 10 skinned, animated glTF figures with shadows and bloom on
// and reports the heap allocations of a steady frame (0 is the goal; it was 27 per cube). Its
// argument 0 draws every cube with its own call, as before static meshes were drawn together;
// argument 1 (the default) prints its time against that as `vs_one_by_one`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "engine/core/window.hpp"
#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/bloom.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/shadow_map.hpp"
#include "engine/render/sky.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tools/busy_scene.hpp"
#include "tools/counting_new.hpp"
#include "tools/render_fixtures.hpp"

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 800;

// Ground, a grid of boxes, a sky and a few emitters under a low sun, seen from above and behind.
struct reference_scene {
    reference_scene() {
        window = std::make_shared<orv::window_glfw>(frame_width, frame_height, "frame bench");
        window->set_fps_limits(0, 0);
        window->set_vsync(false);
        renderer = std::make_shared<orv::renderer_3d>(window);
        const std::string shaders = std::string(QM_SOURCE_DIR) + "/shader/";
        program = qm_tools::load_shader_pair(shaders + "default_vert.glsl", shaders + "default_frag.glsl");
        renderer->set_depth_shader(qm_tools::load_shader_pair(shaders + "depth_vert.glsl", shaders + "depth_frag.glsl"));

        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(program);
        scene->light()->set_rotation(glm::vec3(-40.0f, 60.0f, 0.0f));
        scene->light()->set_ambient(glm::vec3(0.3f));
        scene->light()->set_diffuse(glm::vec3(0.8f));
        scene->camera()->set_position(glm::vec3(0.0f, 12.0f, 22.0f));
        scene->camera()->set_rotation(glm::vec3(-25.0f, 0.0f, 0.0f));
        scene->set_sky(std::make_shared<orv::sky>(std::make_shared<orv::boxmesh>()));

        auto ground = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_quad_mesh());
        ground->set_rotation(glm::vec3(-90.0f, 0.0f, 0.0f));
        ground->set_scale(glm::vec3(80.0f));
        scene->add_child(ground);
        const auto cube = qm_tools::make_cube_mesh();
        for (int x = -5; x <= 5; ++x) {
            for (int z = -5; z <= 5; ++z) {
                auto box = std::make_shared<orv::mesh_instance_3d>(cube);
                box->set_position(glm::vec3(x * 4.0f, 1.0f, z * 4.0f));
                box->set_scale(glm::vec3(1.5f, 2.0f, 1.5f));
                scene->add_child(box);
            }
        }
        for (int i = 0; i < 4; ++i) {
            auto emitter = std::make_shared<orv::particle_emitter>();
            emitter->set_position(glm::vec3(i * 6.0f - 9.0f, 2.5f, 6.0f));
            emitter->set_style(i);
            emitter->set_size(0.4f);
            scene->add_child(emitter);
        }
        renderer->set_scene(scene);

        // One pass of the window's loop tells it its size; later frames call the renderer alone.
        window->on_frame = [this] { window->close(); };
        window->run();
        window->on_frame = nullptr;
    }

    void configure(bool shadows, bool glow) {
        renderer->shadow_map().set_enabled(shadows);
        renderer->bloom().set_enabled(glow);
    }

    std::shared_ptr<orv::window_glfw> window;
    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> program;
    std::shared_ptr<orv::scene_3d> scene;
};

reference_scene& reference() {
    static reference_scene scene;
    return scene;
}

// Argument: bit 0 shadows, bit 1 bloom.
void frame(benchmark::State& state) {
    reference_scene& s = reference();
    const bool shadows = (state.range(0) & 1) != 0;
    const bool glow = (state.range(0) & 2) != 0;
    s.configure(shadows, glow);
    s.renderer->render();  // warm: targets and programs made
    glFinish();
    for (auto _ : state) {
        s.renderer->render();
        glFinish();
    }
    state.SetLabel(std::string(shadows ? "shadows" : "no shadows") + ", " + (glow ? "bloom" : "no bloom"));
    state.counters["draw_calls"] = static_cast<double>(s.renderer->stats().draw_calls);
}

double busy_one_by_one_ms = 0.0;

void busy_frame(benchmark::State& state) {
    const bool instancing = state.range(0) != 0;
    reference_scene& s = reference();
    static const qm_tools::busy_scene busy = qm_tools::make_busy_scene(QM_SOURCE_DIR, 1000, 10);
    orv::renderer_3d renderer(s.window);
    renderer.set_depth_shader(busy.depth_program);
    renderer.shadow_map().set_enabled(true);
    renderer.bloom().set_enabled(true);
    renderer.set_scene(busy.scene);
    renderer.draw_state().set_instancing(instancing);
    for (int i = 0; i < 3; ++i) {
        renderer.render();  // warm: targets, programs and every list at its size
    }
    glFinish();
    long allocated = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const long before = qm_tools::allocations.load();
        renderer.render();
        allocated = qm_tools::allocations.load() - before;
        glFinish();
    }
    const double ms = state.iterations() > 0
                          ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                                static_cast<double>(state.iterations())
                          : 0.0;
    if (!instancing) {
        busy_one_by_one_ms = ms;
    } else if (busy_one_by_one_ms > 0) {
        state.counters["vs_one_by_one"] = ms / busy_one_by_one_ms;
    }
    state.SetLabel("1,000 cubes, 10 skinned figures, shadows, bloom");
    state.counters["allocations_per_frame"] = static_cast<double>(allocated);
    state.counters["draws"] = static_cast<double>(renderer.stats().draws);
    state.counters["draw_calls"] = static_cast<double>(renderer.stats().draw_calls);
    state.counters["gl_calls"] = static_cast<double>(renderer.stats().gl_calls);
}

BENCHMARK(busy_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(frame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
