// Terrain costs, in milliseconds per call: a whole mesh rebuild (noise ground, which gets the
// checker mesh, and a sculpted grid with height layers and paint, which gets the shared-vertex
// mesh), one sculpt stroke covering a tenth of the rows, the worst-case picking ray (marching
// the full reach without a hit) and one third-person camera update over hilly ground.
//
// `rebuild_growth` rebuilds a 256 and a 512 terrain in turn and prints the ratio of their
// median thread CPU times as `512_vs_256`: four times the samples should cost about four
// times as much (at most 5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "bench/median.hpp"
#include "bench/thread_clock.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace {

// One hidden window and context for the whole run: meshes upload as they are built.
GLFWwindow* context() {
    static GLFWwindow* window = [] {
        if (!glfwInit()) {
            throw std::runtime_error("no GLFW (is a display available?)");
        }
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow* w = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if (!w) {
            throw std::runtime_error("no OpenGL 3.3 window");
        }
        glfwMakeContextCurrent(w);
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) {
            throw std::runtime_error("no GLEW");
        }
        return w;
    }();
    return window;
}

constexpr float side = 512.0f;

orv::terrain_noise hills() {
    orv::terrain_noise n;
    n.amplitude = 12.0f;
    n.flat_radius = 20.0f;
    n.edge_falloff = 16.0f;
    return n;
}

std::shared_ptr<orv::terrain_3d> noise_terrain(int resolution) {
    context();
    auto t = std::make_shared<orv::terrain_3d>(side, resolution);
    t->set_noise(hills());
    return t;
}

// Baked noise with three height layers, a cliff tint and two untextured paint layers.
std::shared_ptr<orv::terrain_3d> painted_grid(int resolution) {
    auto t = noise_terrain(resolution);
    t->bake_heights();
    std::vector<float> grid = t->heights();
    t->set_layers({{-4.0f, glm::vec3(0.8f, 0.7f, 0.5f)}, {2.0f, glm::vec3(0.3f, 0.6f, 0.2f)}, {9.0f, glm::vec3(0.9f)}});
    t->set_cliff(glm::vec3(0.4f, 0.38f, 0.35f), 38.0f, 12.0f);
    t->set_paint_layers(std::vector<orv::terrain_paint_layer>(2));
    const auto samples = static_cast<std::size_t>(t->samples()) * static_cast<std::size_t>(t->samples());
    std::vector<std::uint8_t> weights(2 * samples);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        weights[i] = static_cast<std::uint8_t>(i * 37u);
    }
    t->set_paint_weights(std::move(weights));
    t->set_heights(std::move(grid));
    return t;
}

void bm_rebuild_noise(benchmark::State& state) {
    auto t = noise_terrain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        t->rebuild_mesh();
        benchmark::DoNotOptimize(t->mesh().get());
    }
}
BENCHMARK(bm_rebuild_noise)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

void bm_rebuild_painted_grid(benchmark::State& state) {
    auto t = painted_grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        t->rebuild_mesh();
        benchmark::DoNotOptimize(t->mesh().get());
    }
}
BENCHMARK(bm_rebuild_painted_grid)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// Reported time: both rebuilds of an iteration, in thread CPU time.
void rebuild_growth(benchmark::State& state, bool painted) {
    using clock = qm_bench::thread_cpu_clock;
    auto small = painted ? painted_grid(256) : noise_terrain(256);
    auto large = painted ? painted_grid(512) : noise_terrain(512);
    std::vector<double> small_ms, large_ms;
    for (auto _ : state) {
        const auto start = clock::now();
        small->rebuild_mesh();
        const auto middle = clock::now();
        large->rebuild_mesh();
        const auto end = clock::now();
        benchmark::DoNotOptimize(large->mesh().get());
        small_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        large_ms.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double a = qm_bench::median(small_ms);
    const double b = qm_bench::median(large_ms);
    state.counters["ms_256"] = a;
    state.counters["ms_512"] = b;
    state.counters["512_vs_256"] = a > 0.0 ? b / a : 0.0;
}
BENCHMARK_CAPTURE(rebuild_growth, noise, false)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK_CAPTURE(rebuild_growth, painted_grid, true)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// A round brush whose diameter is a tenth of the side: it rewrites about 10% of the rows
// (each over the brush's width), going up and down so the ground stays put.
void bm_sculpt_stroke(benchmark::State& state) {
    auto t = painted_grid(static_cast<int>(state.range(0)));
    const float radius = side * 0.05f;
    bool raise = true;
    for (auto _ : state) {
        const bool changed = t->sculpt(glm::vec3(37.0f, 0.0f, -51.0f), radius, 0.2f,
                                       raise ? orv::terrain_3d::sculpt_raise : orv::terrain_3d::sculpt_lower, 1.0f,
                                       0.0f);
        benchmark::DoNotOptimize(changed);
        raise = !raise;
    }
}
BENCHMARK(bm_sculpt_stroke)->Arg(512)->Unit(benchmark::kMillisecond);

void bm_paint_stroke(benchmark::State& state) {
    auto t = painted_grid(static_cast<int>(state.range(0)));
    const float radius = side * 0.05f;
    bool erase = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->paint(glm::vec3(37.0f, 0.0f, -51.0f), radius, 1, 0.3f, 1.0f, erase));
        erase = !erase;
    }
}
BENCHMARK(bm_paint_stroke)->Arg(512)->Unit(benchmark::kMillisecond);

// High above the hills and nearly level: the march runs the full reach (about 5700 height
// queries) and finds nothing.
void bm_ray_hit_worst_case_noise(benchmark::State& state) {
    auto t = noise_terrain(64);
    const orv::ray r{glm::vec3(-250.0f, 200.0f, 0.0f), glm::normalize(glm::vec3(1.0f, -0.0001f, 0.0f))};
    glm::vec3 out(0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->ray_hit(r, out));
    }
}
BENCHMARK(bm_ray_hit_worst_case_noise)->Unit(benchmark::kMillisecond);

void bm_ray_hit_worst_case_grid(benchmark::State& state) {
    auto t = painted_grid(256);
    const orv::ray r{glm::vec3(-250.0f, 200.0f, 0.0f), glm::normalize(glm::vec3(1.0f, -0.0001f, 0.0f))};
    glm::vec3 out(0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->ray_hit(r, out));
    }
}
BENCHMARK(bm_ray_hit_worst_case_grid)->Unit(benchmark::kMillisecond);

void bm_ray_hit_from_above(benchmark::State& state) {
    auto t = noise_terrain(64);
    const orv::ray r{glm::vec3(40.0f, 60.0f, 90.0f), glm::normalize(glm::vec3(0.3f, -1.0f, -0.2f))};
    glm::vec3 out(0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t->ray_hit(r, out));
    }
}
BENCHMARK(bm_ray_hit_from_above)->Unit(benchmark::kMillisecond);

// Over noise ground, turning a little each frame: the full march of 64 steps when nothing is
// in the way.
void bm_camera_update(benchmark::State& state) {
    auto t = noise_terrain(64);
    auto cam = std::make_shared<orv::third_person_camera>();
    cam->set_terrain(t);
    cam->set_target(t->on_ground(glm::vec3(60.0f, 0.0f, 40.0f)));
    for (auto _ : state) {
        cam->orbit(1.0f, 0.0f);
        cam->update(1.0f / 60.0f);
        benchmark::DoNotOptimize(cam->position());
    }
}
BENCHMARK(bm_camera_update)->Unit(benchmark::kMillisecond);

}  // namespace
