// Cost of a frame of N mesh instances: recording the command list, executing it against GL
// (Mesa's software renderer here, so execution times are the driver's more than ours), and the
// whole frame through the renderer. Reported per drawable, with the draw-state counters and the
// heap allocations of one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "engine/render/command_list.hpp"
#include "engine/render/draw_state.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tools/counting_new.hpp"
#include "tools/hidden_gl_window.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using qm_tools::allocations;

// A scene of n cubes on a grid in front of the default camera, all in view.
struct world {
    explicit world(int n) {
        qm_tools::hidden_gl_window();
        program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                             std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(program);
        cube = qm_tools::make_cube_mesh();
        const int side = 100;
        for (int i = 0; i < n; ++i) {
            auto instance = std::make_shared<orv::mesh_instance_3d>(cube);
            instance->set_position(glm::vec3(static_cast<float>(i % side) - side / 2.0f,
                                             static_cast<float>((i / side) % side) - side / 2.0f, -120.0f));
            instance->set_scale(glm::vec3(0.8f));
            scene->add_child(instance);
        }
        scene->set_viewport_size(glm::vec2(256.0f));
        const auto cam = scene->camera();
        context_.view = cam->view_matrix();
        context_.projection = cam->projection_matrix(1.0f);
        context_.frustum = orv::frustum(context_.projection * context_.view);
        target.resize(256, 256);
    }

    void record(orv::command_list& list) {
        list.clear();
        for (const auto& d : scene->drawables()) {
            d->draw(list, context_);
        }
    }

    std::shared_ptr<orv::shader> program;
    std::shared_ptr<orv::scene_3d> scene;
    std::shared_ptr<orv::mesh_3d> cube;
    orv::render_context context_;
    orv::render_texture target;
};

void per_drawable(benchmark::State& state, int n) {
    state.counters["per_drawable"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void add_stats(benchmark::State& state, const orv::draw_stats& stats) {
    state.counters["commands"] = static_cast<double>(stats.commands);
    state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
    state.counters["program_binds"] = static_cast<double>(stats.program_binds);
    state.counters["uniform_uploads"] = static_cast<double>(stats.uniform_uploads);
    state.counters["redundant_changes"] = static_cast<double>(stats.redundant_changes);
}

void record(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::command_list list;
    w.record(list);  // warm: the list reaches its size
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        w.record(list);
        allocated = allocations.load() - before;
        benchmark::DoNotOptimize(list.commands().data());
    }
    per_drawable(state, n);
    state.counters["allocations_per_frame"] = static_cast<double>(allocated);
    state.counters["commands"] = static_cast<double>(list.commands().size());
}

void execute(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::command_list list;
    w.record(list);
    orv::draw_state executor;
    glBindFramebuffer(GL_FRAMEBUFFER, w.target.framebuffer());
    glViewport(0, 0, 256, 256);
    for (auto _ : state) {
        executor.begin_frame(w.context_);
        executor.run(list);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    per_drawable(state, n);
    add_stats(state, executor.stats());
}

void whole_frame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::renderer_3d renderer(nullptr);
    renderer.render_to_texture(w.scene, w.target, glm::vec4(0.0f));
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        renderer.render_to_texture(w.scene, w.target, glm::vec4(0.0f));
        glFinish();
        allocated = allocations.load() - before;
    }
    per_drawable(state, n);
    add_stats(state, renderer.stats());
    state.counters["allocations_per_frame"] = static_cast<double>(allocated);
}

BENCHMARK(record)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(execute)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_frame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
