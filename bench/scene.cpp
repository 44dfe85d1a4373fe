// Cost of a frame of N mesh instances: recording the command list, executing it against GL
// (Mesa's software renderer here, so execution times are the driver's more than ours), and the
// whole frame through the renderer. Reported per drawable (CPU time of the calling thread), with
// the draw-state counters and the heap allocations of one frame.
//
// References in the same run: `naive_record` and `naive_execute` draw the same frame the way the
// engine did before uniform names were interned and values cached (each uniform recorded under
// its name as a string, located by name when executed and always sent); record and execute print
// their ratio to them as `vs_naive`. `vs_before` compares with the figures measured on the engine
// before that change (N = 10,000, this machine, load average about 56). `execute_one_by_one`
// runs the executor with every draw its own GL call, as before static meshes were drawn
// together; `execute` prints its ratio to it as `vs_one_by_one`, and at N = 10,000 the sum of
// record and execute per drawable and its ratio to the figures before (`total_vs_before`).
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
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

// Microseconds per drawable at N = 10,000 before names were interned and values cached.
constexpr double record_before_us = 1.99;
constexpr double execute_before_us = 5.91;

// CPU microseconds per drawable of the naive reference, by N, filled when it runs first.
double naive_record_us[3] = {0, 0, 0};
double naive_execute_us[3] = {0, 0, 0};
// Of this run's record, and of executing with every draw its own call, by N.
double record_us[3] = {0, 0, 0};
double one_by_one_us[3] = {0, 0, 0};
int slot_of(int n) { return n >= 10000 ? 2 : n >= 1000 ? 1 : 0; }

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

// One command of the naive reference: the uniform's name as a string, the value as bytes.
struct naive_command {
    std::int32_t kind = 0;
    std::string name;
    float value[16] = {};
    orv::shader* program = nullptr;
    const orv::texture* tex = nullptr;
    orv::draw_command call;
};

void naive_record_frame(world& w, orv::command_list& list, std::vector<naive_command>& out) {
    w.record(list);
    out.clear();
    for (const orv::render_command& c : list.commands()) {
        naive_command& n = out.emplace_back();
        n.kind = c.kind;
        if (const auto* u = std::get_if<orv::uniform_command>(&c.payload)) {
            n.name = std::string(u->name.text());
            std::visit([&](const auto& v) { std::memcpy(n.value, &v, sizeof(v)); }, u->value);
        } else if (const auto* p = std::get_if<orv::shader*>(&c.payload)) {
            n.program = *p;
        } else if (const auto* t = std::get_if<orv::texture_command>(&c.payload)) {
            n.tex = t->texture;
        } else if (const auto* d = std::get_if<orv::draw_command>(&c.payload)) {
            n.call = *d;
        }
    }
}

void naive_execute_frame(const std::vector<naive_command>& commands) {
    orv::shader* bound = nullptr;
    GLuint vertex_array = 0;
    for (const naive_command& c : commands) {
        const float* v = c.value;
        switch (c.kind) {
        case orv::command_kind::shader:
            if (c.program && c.program != bound) {
                c.program->use();
                bound = c.program;
            }
            break;
        case orv::command_kind::uniform_mat4:
            glUniformMatrix4fv(bound->uniform_location(c.name), 1, GL_FALSE, v);
            break;
        case orv::command_kind::uniform_vec3:
            glUniform3fv(bound->uniform_location(c.name), 1, v);
            break;
        case orv::command_kind::uniform_vec4:
            glUniform4fv(bound->uniform_location(c.name), 1, v);
            break;
        case orv::command_kind::uniform_float:
            glUniform1fv(bound->uniform_location(c.name), 1, v);
            break;
        case orv::command_kind::uniform_int:
            glUniform1iv(bound->uniform_location(c.name), 1, reinterpret_cast<const GLint*>(v));
            break;
        case orv::command_kind::texture:
            if (c.tex) {
                c.tex->bind(0);
                glUniform1i(bound->uniform_location("u_texture_0"), 0);
            }
            break;
        case orv::command_kind::draw_elements:
            if (c.call.vertex_array != vertex_array) {
                glBindVertexArray(c.call.vertex_array);
                vertex_array = c.call.vertex_array;
            }
            glDrawElements(c.call.mode, static_cast<GLsizei>(c.call.count), GL_UNSIGNED_INT, nullptr);
            break;
        default:
            break;
        }
    }
}

// Records the CPU time per drawable and returns it in microseconds.
double per_drawable(benchmark::State& state, int n, double cpu_seconds) {
    state.counters["per_drawable"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    return state.iterations() > 0 ? cpu_seconds * 1e6 / (static_cast<double>(state.iterations()) * n) : 0.0;
}

void compare(benchmark::State& state, double us, double naive_us, double before_us) {
    if (naive_us > 0) state.counters["vs_naive"] = us / naive_us;
    if (before_us > 0) state.counters["vs_before"] = us / before_us;
}

double cpu_seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void naive_record(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::command_list list;
    std::vector<naive_command> naive;
    naive_record_frame(w, list, naive);
    const double start = cpu_seconds_now();
    for (auto _ : state) {
        naive_record_frame(w, list, naive);
        benchmark::DoNotOptimize(naive.data());
    }
    naive_record_us[slot_of(n)] = per_drawable(state, n, cpu_seconds_now() - start);
}

void naive_execute(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::command_list list;
    std::vector<naive_command> naive;
    naive_record_frame(w, list, naive);
    orv::draw_state executor;
    glBindFramebuffer(GL_FRAMEBUFFER, w.target.framebuffer());
    glViewport(0, 0, 256, 256);
    executor.begin_frame(w.context_);
    executor.run(list);  // the frame uniforms, which both paths send once per frame
    const double start = cpu_seconds_now();
    for (auto _ : state) {
        naive_execute_frame(naive);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    naive_execute_us[slot_of(n)] = per_drawable(state, n, cpu_seconds_now() - start);
}

void add_stats(benchmark::State& state, const orv::draw_stats& stats) {
    state.counters["commands"] = static_cast<double>(stats.commands);
    state.counters["draws"] = static_cast<double>(stats.draws);
    state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
    state.counters["instanced_batches"] = static_cast<double>(stats.instanced_batches);
    state.counters["program_binds"] = static_cast<double>(stats.program_binds);
    state.counters["uniform_uploads"] = static_cast<double>(stats.uniform_uploads);
    state.counters["redundant_changes"] = static_cast<double>(stats.redundant_changes);
    state.counters["skipped_uploads"] = static_cast<double>(stats.skipped_uploads);
    state.counters["gl_calls"] = static_cast<double>(stats.gl_calls);
}

void record(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::command_list list;
    w.record(list);  // warm: the list reaches its size
    long allocated = 0;
    const double start = cpu_seconds_now();
    for (auto _ : state) {
        const long before = allocations.load();
        w.record(list);
        allocated = allocations.load() - before;
        benchmark::DoNotOptimize(list.commands().data());
    }
    const double us = per_drawable(state, n, cpu_seconds_now() - start);
    record_us[slot_of(n)] = us;
    compare(state, us, naive_record_us[slot_of(n)], n == 10000 ? record_before_us : 0.0);
    state.counters["allocations_per_frame"] = static_cast<double>(allocated);
    state.counters["commands"] = static_cast<double>(list.commands().size());
}

void execute_frames(benchmark::State& state, bool instancing) {
    const int n = static_cast<int>(state.range(0));
    world w(n);
    orv::command_list list;
    w.record(list);
    orv::draw_state executor;
    executor.set_instancing(instancing);
    glBindFramebuffer(GL_FRAMEBUFFER, w.target.framebuffer());
    glViewport(0, 0, 256, 256);
    const double start = cpu_seconds_now();
    for (auto _ : state) {
        executor.begin_frame(w.context_);
        executor.run(list);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const double us = per_drawable(state, n, cpu_seconds_now() - start);
    compare(state, us, naive_execute_us[slot_of(n)], n == 10000 ? execute_before_us : 0.0);
    add_stats(state, executor.stats());
    state.counters["gl_calls_per_drawable"] = static_cast<double>(executor.stats().gl_calls) / n;
    if (!instancing) {
        one_by_one_us[slot_of(n)] = us;
        return;
    }
    if (one_by_one_us[slot_of(n)] > 0) state.counters["vs_one_by_one"] = us / one_by_one_us[slot_of(n)];
    // Record and execute together, against the engine before interning and caching.
    if (n == 10000 && record_us[2] > 0) {
        state.counters["record_plus_execute_us"] = record_us[2] + us;
        state.counters["total_vs_before"] = (record_us[2] + us) / (record_before_us + execute_before_us);
    }
}

// Every draw its own GL call: the executor as it was before static meshes were drawn together.
void execute_one_by_one(benchmark::State& state) { execute_frames(state, false); }

void execute(benchmark::State& state) { execute_frames(state, true); }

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
    per_drawable(state, n, 0.0);
    add_stats(state, renderer.stats());
    state.counters["allocations_per_frame"] = static_cast<double>(allocated);
}

// The references first, so the measured paths can print their ratio.
BENCHMARK(naive_record)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(naive_execute)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(record)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(execute_one_by_one)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(execute)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_frame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
