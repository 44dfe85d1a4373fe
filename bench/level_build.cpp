// Building a level's ground and horizon wall at resolution 512 (a 512-unit noise terrain with a
// stone or palisade wall), in milliseconds per build step as the progress callback marks them:
// terrain data (terrain made, noise, colours), textures, heights (sculpted grid and the levelling
// under the wall), then the wall meshes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "engine/scene/scene_3d.hpp"
#include "game/world/builder/level_scene.hpp"
#include "tools/hidden_gl_window.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

quillmere::level_terrain ground() {
    quillmere::level_terrain t;
    t.size = 512.0f;
    t.resolution = 512;
    t.noise.amplitude = 12.0f;
    t.layers = {{-2.0f, glm::vec3(0.3f, 0.4f, 0.2f)}, {8.0f, glm::vec3(0.5f, 0.5f, 0.45f)}};
    return t;
}

void level_build(benchmark::State& state, const char* style) {
    qm_tools::hidden_gl_window();
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, "assets");
    quillmere::level_horizon_wall wall;
    wall.enabled = true;
    wall.style = style;
    wall.gate = "north";
    const quillmere::level_terrain block = ground();

    std::map<std::string, double> totals;  // ms per step over all iterations
    for (auto _ : state) {
        builder.unload();
        builder.set_horizon_wall(wall);
        std::string step;
        auto mark = clock_type::now();
        const auto close_step = [&](const std::string& next) {
            const auto now = clock_type::now();
            if (!step.empty()) totals[step] += std::chrono::duration<double, std::milli>(now - mark).count();
            step = next;
            mark = now;
        };
        builder.build_terrain(block, [&](float, const std::string& text) { close_step(text); });
        close_step("wall");
        builder.rebuild_horizon_wall();
        close_step("");
    }
    for (const auto& [name, total] : totals) {
        state.counters[name + " ms"] = benchmark::Counter(total / static_cast<double>(state.iterations()));
    }
    state.counters["wall pieces"] = static_cast<double>(builder.horizon_wall_pieces().size());
}

}  // namespace

BENCHMARK_CAPTURE(level_build, stone, "stone")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_build, palisade, "palisade")->Unit(benchmark::kMillisecond);
