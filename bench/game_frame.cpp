// The game program under load. `game_frame/crowd` runs quillmere-online (beside this program)
// against the demo world in this process with 50 other players walking about the meadow, 200
// creatures wandering and a burst of 20 chat lines every two seconds; `game_frame/empty` is the
// same meadow with its three creatures only, the reference. The game is driven by its scripted
// input: it signs in, enters the meadow, lets 120 frames settle and then times 300 frames. The
// manual time of an iteration is the mean main-thread CPU time of a frame's update and UI apart
// from the GL back end's drawing (ms counters: mean and 95th percentile of each); "peak MiB" is the
// game's largest resident set; "x empty" is the crowd's frame time over the reference's.
// `level_entry/<level>` reads a sample level and builds its world (terrain, wall, scenery, lights,
// portals, water) on a hidden GL context.
//
// Run from the build folder: cd build && ./bench_game_frame
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/scene/scene_3d.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_loading.hpp"
#include "tools/child_process.hpp"
#include "tools/demo_world.hpp"
#include "tools/hidden_gl_window.hpp"
#include "tools/sample_world.hpp"
#include "wait_for.hpp"

namespace {

using qm_bench::read_file;
using qm_bench::wait_for;

using namespace std::chrono_literals;
namespace tools = quillmere::tools;

// A folder of its own under the system's temporary folder, for the game's settings and script.
struct scratch_folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("qm-bench-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    scratch_folder() { std::filesystem::create_directories(path / "config" / "quillmere"); }
    ~scratch_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct frame_figures {
    double update_mean = 0, update_p95 = 0, ui_mean = 0, ui_p95 = 0;
    double peak_mib = 0;
    std::string error;
};

// One run of the game against a demo world with the given crowd.
frame_figures measure_game(const tools::demo_options::crowd_options& crowd) {
    frame_figures out;
    if (!std::filesystem::exists("quillmere-online")) {
        out.error = "run from the build folder: no quillmere-online here";
        return out;
    }
    if (std::filesystem::exists("settings.default.json")) {
        out.error = "settings.default.json in this folder would point the game elsewhere";
        return out;
    }
    tools::demo_options options;
    options.crowd = crowd;
    tools::demo_world world(options);
    if (!world.listening()) {
        out.error = "the demo world could not listen";
        return out;
    }
    scratch_folder folder;
    {
        std::ofstream settings(folder.path / "config" / "quillmere" / "settings.json");
        settings << world.settings_text();
    }
    const auto script = folder.path / "script.txt";
    const auto log = folder.path / "game.log";
    {
        std::ofstream commands(script);
        commands << "click ##name\ntype demo\nclick ##password\ntype demo\nclick Sign in\nclick Enter the World\n";
    }
    tools::child_process game({"./quillmere-online"}, log,
                              {"QM_TEST_INPUT=" + script.string(), "XDG_CONFIG_HOME=" + (folder.path / "config").string(),
                               "APPDATA"});
    if (!game.started() ||
        !wait_for([&] { return read_file(log).find("quillmere-online: entered") != std::string::npos; }, 300s)) {
        out.error = "the game did not enter the meadow";
        return out;
    }
    {
        std::ofstream commands(script, std::ios::app);
        commands << "frames 120\ntiming 300\nquit\n";
    }
    const std::string prefix = "scripted input: timing ";
    if (!wait_for([&] { return read_file(log).find(prefix) != std::string::npos; }, 600s)) {
        out.error = "the game did not report its timing";
        return out;
    }
    const std::string text = read_file(log);
    const auto at = text.find(prefix) + prefix.size();
    double update_max = 0, ui_max = 0;
    std::sscanf(text.c_str() + at, "%lf %lf %lf %lf %lf %lf", &out.update_mean, &out.update_p95, &update_max,
                &out.ui_mean, &out.ui_p95, &ui_max);
    if (game.wait(120s) != 0) {
        out.error = "the game did not quit cleanly";
        return out;
    }
    out.peak_mib = static_cast<double>(game.peak_kib()) / 1024.0;
    return out;
}

double reference_frame_ms = 0.0;  // the empty meadow's, when it ran first

void game_frame(benchmark::State& state, std::uint32_t players, std::uint32_t creatures, std::uint32_t chat) {
    for (auto _ : state) {
        const frame_figures f = measure_game({players, creatures, chat});
        if (!f.error.empty()) {
            state.SkipWithError(f.error.c_str());
            return;
        }
        const double frame_ms = f.update_mean + f.ui_mean;
        state.SetIterationTime(frame_ms / 1000.0);
        state.counters["update ms"] = f.update_mean;
        state.counters["update p95 ms"] = f.update_p95;
        state.counters["ui ms"] = f.ui_mean;
        state.counters["ui p95 ms"] = f.ui_p95;
        state.counters["peak MiB"] = f.peak_mib;
        if (players == 0 && creatures == 0) {
            reference_frame_ms = frame_ms;
        } else if (reference_frame_ms > 0.0) {
            state.counters["x empty"] = frame_ms / reference_frame_ms;
        }
    }
}

void level_entry(benchmark::State& state, const char* name) {
    qm_tools::hidden_gl_window();
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, "assets");
    const std::string path = std::string("levels/") + name + ".json";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("run from the build folder: no sample levels here");
        return;
    }
    for (auto _ : state) {
        builder.unload();
        const quillmere::level level = quillmere::load_level(path);
        builder.build(level, [](float, const std::string&) {});
    }
}

}  // namespace

BENCHMARK_CAPTURE(game_frame, empty, 0, 0, 0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(game_frame, crowd, 50, 200, 20)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_entry, meadow, tools::sample_level_name)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_entry, riverbank, tools::second_level_name)->Unit(benchmark::kMillisecond);
