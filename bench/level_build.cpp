// Building levels. Ground and wall at resolution 512 (a 512-unit noise terrain with a stone or
// palisade wall) in milliseconds per build step as the progress callback marks them: terrain
// data (terrain made, noise, colours), textures, heights (sculpted grid and the levelling under
// the wall), then the wall meshes. Then reading a 512 level with 4 paint layers, the whole build
// of a stress level, the map image, the ground cover's frames and the push-out against many boxes.
// And the costliest level a file under 1 MB can describe, read, built and its map baked as level
// entry does, against the stress level the same way: seconds, and the memory the build adds
// (resident set, the GL driver's copies included), which the builder's bounds keep under 10 s and
// 512 MB. Then entering levels whose models and textures are the costly part, the costliest
// honest level, and a session entering levels one after another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/ground_cover.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_loading.hpp"
#include "game/world/level/level_writer.hpp"
#include "bench/median.hpp"
#include "bench/resident.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/hidden_gl_window.hpp"
#include "tools/sample_level.hpp"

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

// A folder of files on disk for the whole run, removed at the end.
class bench_folder {
public:
    explicit bench_folder(const std::map<std::string, std::string>& files) {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("qm-bench-level-" + std::to_string(rd()));
        for (const auto& [name, bytes] : files) {
            const auto file = path_ / name;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << bytes;
        }
    }
    ~bench_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

void load_level_512(benchmark::State& state) {
    quillmere::level l;
    l.terrain = ground();
    const std::size_t samples = 513;
    l.terrain.paint_layers = {{"grass", glm::vec3(0.2f, 0.5f, 0.2f), "", 24.0f},
                              {"dirt", glm::vec3(0.45f, 0.35f, 0.2f), "textures/dirt.png", 16.0f},
                              {"rock", glm::vec3(0.5f), "textures/rock.png", 12.0f},
                              {"snow", glm::vec3(0.9f), "", 8.0f}};
    l.terrain.paint_weights.resize(4 * samples * samples);
    l.terrain.heights.resize(samples * samples);
    std::mt19937 random(7);
    for (auto& w : l.terrain.paint_weights) w = static_cast<std::uint8_t>(random());
    for (auto& h : l.terrain.heights) h = static_cast<float>(random() % 2000) * 0.01f;
    const bench_folder folder({});
    std::filesystem::create_directories(folder.path());
    const std::string path = folder.path() + "/big.json";
    quillmere::write_level(l, path);
    const auto bytes = std::filesystem::file_size(path);
    for (auto _ : state) {
        auto loaded = quillmere::load_level(path);
        benchmark::DoNotOptimize(loaded.terrain.heights.data());
    }
    state.counters["file MB"] = static_cast<double>(bytes) / 1.0e6;
}

void stress_build(benchmark::State& state) {
    qm_tools::hidden_gl_window();
    const bench_folder folder(quillmere::tools::stress_level_assets());
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, folder.path());
    const quillmere::level l = quillmere::tools::make_stress_level();
    builder.build(l, nullptr);  // the model cache is warm from here on, as on a second entry
    for (auto _ : state) builder.build(l, nullptr);
    state.counters["props"] = static_cast<double>(builder.prop_count());
    state.counters["scene objects"] = static_cast<double>(scene->children().size());
}

void map_image(benchmark::State& state) {
    qm_tools::hidden_gl_window();
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, "assets");
    const quillmere::level l = quillmere::tools::make_stress_level();
    builder.build_terrain(l.terrain, nullptr);
    const std::vector<quillmere::level_water> water(l.water.begin(), l.water.begin() + state.range(0));
    for (auto _ : state) {
        auto image = builder.bake_map_image(1024, water);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["water areas"] = static_cast<double>(water.size());
}

// Resident set size in MB, as the kernel counts it.
double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

struct entry_cost {
    double seconds = 0.0;
    double grown_mb = 0.0;
};

// What entering the level at `path` costs: load, build and the 1024 map, into a fresh scene.
entry_cost enter(const std::string& folder, const std::string& path) {
    const double before = resident_mb();
    const auto start = clock_type::now();
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::level_scene builder(scene, folder);
    const quillmere::level l = quillmere::load_level(path);
    builder.build(l, nullptr);
    const auto map = builder.bake_map_image(1024, l.water);
    benchmark::DoNotOptimize(map.data());
    return {std::chrono::duration<double>(clock_type::now() - start).count(), resident_mb() - before};
}

void costliest_level(benchmark::State& state) {
    qm_tools::hidden_gl_window();
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : quillmere::tools::sample_level_assets()) files["assets/" + path] = bytes;
    for (const auto& [path, bytes] : quillmere::tools::stress_level_assets()) files["assets/" + path] = bytes;
    files["costliest.json"] = quillmere::tools::costliest_level_text();
    files["stress.json"] = quillmere::tools::sample_level_text(quillmere::tools::make_stress_level());
    const bench_folder folder(files);
    const std::string assets = folder.path() + "/assets";
    std::vector<double> costliest_s, stress_s, costliest_mb, stress_mb;
    for (auto _ : state) {
        const entry_cost stress = enter(assets, folder.path() + "/stress.json");
        const entry_cost costliest = enter(assets, folder.path() + "/costliest.json");
        stress_s.push_back(stress.seconds);
        stress_mb.push_back(stress.grown_mb);
        costliest_s.push_back(costliest.seconds);
        costliest_mb.push_back(costliest.grown_mb);
    }
    state.counters["costliest s"] = qm_bench::median(costliest_s);
    // The largest: memory freed after one entry is reused by the next.
    state.counters["costliest MB"] = *std::max_element(costliest_mb.begin(), costliest_mb.end());
    state.counters["stress s"] = qm_bench::median(stress_s);
    state.counters["stress MB"] = *std::max_element(stress_mb.begin(), stress_mb.end());
    state.counters["time ratio"] = qm_bench::median(costliest_s) / qm_bench::median(stress_s);
    state.counters["file KB"] = static_cast<double>(files["costliest.json"].size()) / 1024.0;
}

// Entering a level whose models and textures are the costly part, into a fresh builder: the
// richest honest one (the stress level with nine 2048 x 2048 terrain pictures and a 512 x 512
// picture on each of its 20 prop models), one naming nine pictures at the texture ceiling (8192 x
// 4096, 128 KB a file), and one whose 16 props spell one model 16 ways (a model showing a
// 4096 x 4096 picture). Seconds, the memory the entry keeps and its peak, and what the builder
// counted as a share of the budget. Run each in a process of its own (--benchmark_filter).
void level_assets(benchmark::State& state, const char* which) {
    qm_tools::hidden_gl_window();
    const std::string name = which;
    quillmere::level l;
    std::map<std::string, std::string> assets;
    if (name == "textured_stress") {
        l = quillmere::tools::make_textured_stress_level();
        assets = quillmere::tools::textured_stress_level_assets();
    } else if (name == "ceiling_textures") {
        l = quillmere::tools::make_ceiling_textures_level();
        assets = quillmere::tools::ceiling_textures_level_assets();
    } else {
        l = quillmere::tools::make_respelt_level();
        assets["models/tree.glb"] =
            quillmere::tools::make_shared_picture_model(quillmere::tools::make_black_png(4096, 4096), 1, "image/png").glb();
    }
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : assets) files["assets/" + path] = bytes;
    files["level.json"] = quillmere::tools::sample_level_text(l);
    const bench_folder folder(files);
    std::vector<double> seconds, kept, peak;
    double values = 0.0;
    for (auto _ : state) {
        const double before = qm_bench::resident_mb();
        qm_bench::reset_peak_resident();
        const auto start = clock_type::now();
        auto scene = std::make_shared<orv::scene_3d>();
        quillmere::level_scene builder(scene, folder.path() + "/assets");
        builder.build(quillmere::load_level(folder.path() + "/level.json"), nullptr);
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        kept.push_back(qm_bench::resident_mb() - before);
        peak.push_back(qm_bench::peak_resident_mb() - before);
        values = static_cast<double>(builder.level_asset_values());
    }
    state.counters["s"] = qm_bench::median(seconds);
    // The first entry: memory freed after it is reused by the next.
    state.counters["kept MB"] = kept.front();
    state.counters["peak MB"] = peak.front();
    state.counters["share of budget"] = values / static_cast<double>(quillmere::max_level_asset_values);
    state.counters["file KB"] = static_cast<double>(files["level.json"].size()) / 1024.0;
}

// The costliest honest level within every bound (tools/sample_level.hpp): every list at its
// bound, and models and pictures at real sizes filling the level's budget of model and texture
// values. Entered as level entry does (read, built, its map baked) into a fresh builder, in a
// process of its own: seconds, the memory the entry keeps while the level stands and its peak,
// each against the 10 s and 512 MB a level may cost.
void costliest_honest_level(benchmark::State& state) {
    qm_tools::hidden_gl_window();
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : quillmere::tools::costliest_honest_level_assets()) files["assets/" + path] = bytes;
    files["level.json"] = quillmere::tools::costliest_honest_level_text();
    const bench_folder folder(files);
    const double file_kb = static_cast<double>(files["level.json"].size()) / 1024.0;
    files.clear();
    for (auto _ : state) {
        const double before = qm_bench::resident_mb();
        qm_bench::reset_peak_resident();
        const auto start = clock_type::now();
        auto scene = std::make_shared<orv::scene_3d>();
        quillmere::level_scene builder(scene, folder.path() + "/assets");
        const quillmere::level l = quillmere::load_level(folder.path() + "/level.json");
        builder.build(l, nullptr);
        const auto map = builder.bake_map_image(1024, l.water);
        benchmark::DoNotOptimize(map.data());
        const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        const double kept = qm_bench::resident_mb() - before;
        const double peak = qm_bench::peak_resident_mb() - before;
        state.counters["s"] = seconds;
        state.counters["kept MB"] = kept;
        state.counters["peak MB"] = peak;
        state.counters["kept / 512 MB"] = kept / 512.0;
        state.counters["peak / 512 MB"] = peak / 512.0;
        state.counters["share of budget"] =
            static_cast<double>(builder.level_asset_values()) / static_cast<double>(quillmere::max_level_asset_values);
        state.counters["props"] = static_cast<double>(builder.prop_count());
    }
    state.counters["file KB"] = file_kb;
}

// A session entering levels in turn with one builder, as the game keeps it: four levels, each
// naming its own 8,192 x 4,096 and 4,096 x 4,080 photographs, or three of heavy models (two
// skinned models each, of 500,000 and 75,000 vertices with a 4,096 x 4,096 photograph). What the
// session holds after the first entry and after the last, and their ratio: what is kept for the
// levels left stays within one level's budget, so the last costs at most about twice the first.
// Run each in a process of its own.
void level_session(benchmark::State& state, const char* which) {
    qm_tools::hidden_gl_window();
    const bool heavy = std::string(which) == "heavy_models";
    const int count = heavy ? 3 : 4;
    std::map<std::string, std::string> files;
    for (int n = 0; n < count; ++n) {
        const auto assets = heavy ? quillmere::tools::heavy_model_level_assets(n) : quillmere::tools::pictured_level_assets(n, true);
        for (const auto& [path, bytes] : assets) files["assets/" + path] = bytes;
        const quillmere::level l = heavy ? quillmere::tools::make_heavy_model_level(n) : quillmere::tools::make_pictured_level(n, true);
        files["level" + std::to_string(n) + ".json"] = quillmere::tools::sample_level_text(l);
    }
    const bench_folder folder(files);
    files.clear();
    for (auto _ : state) {
        const double before = qm_bench::resident_mb();
        qm_bench::reset_peak_resident();
        const auto start = clock_type::now();
        auto scene = std::make_shared<orv::scene_3d>();
        quillmere::level_scene builder(scene, folder.path() + "/assets");
        std::vector<double> held;
        for (int n = 0; n < count; ++n) {
            const quillmere::level l = quillmere::load_level(folder.path() + "/level" + std::to_string(n) + ".json");
            builder.build(l, nullptr);
            const auto map = builder.bake_map_image(1024, l.water);
            benchmark::DoNotOptimize(map.data());
            held.push_back(qm_bench::resident_mb() - before);
        }
        state.counters["s"] = std::chrono::duration<double>(clock_type::now() - start).count();
        state.counters["first MB"] = held.front();
        state.counters["last MB"] = held.back();
        state.counters["last / first"] = held.back() / held.front();
        state.counters["peak MB"] = qm_bench::peak_resident_mb() - before;
        state.counters["kept for others / budget"] =
            static_cast<double>(builder.kept_for_other_levels()) / static_cast<double>(quillmere::max_level_asset_values);
    }
}

std::shared_ptr<orv::terrain_3d> cover_terrain() {
    auto terrain = std::make_shared<orv::terrain_3d>(512.0f, 256);
    orv::terrain_noise noise;
    noise.amplitude = 6.0f;
    terrain->set_noise(noise);
    return terrain;
}

constexpr double frame_budget_ms = 1000.0 / 60.0;

// Mean and slowest update of the run, and the mean as a share of a 60 Hz frame.
void report_frames(benchmark::State& state, double total_ms, double slowest_ms) {
    const double mean = total_ms / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["mean ms"] = mean;
    state.counters["slowest ms"] = slowest_ms;
    state.counters["share of 60 Hz frame"] = mean / frame_budget_ms;
}

template <typename Step>
void time_frames(benchmark::State& state, Step&& step) {
    double total = 0.0, slowest = 0.0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        step();
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        total += ms;
        slowest = std::max(slowest, ms);
    }
    report_frames(state, total, slowest);
}

// The hero stands still: every frame only checks the kept chunks.
void ground_cover_steady(benchmark::State& state) {
    qm_tools::hidden_gl_window();
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
    cover.set_terrain(cover_terrain());
    for (int frame = 0; frame < 40; ++frame) cover.update(glm::vec3(0.0f));
    time_frames(state, [&cover] { cover.update(glm::vec3(0.0f)); });
    state.counters["chunks"] = static_cast<double>(cover.chunks().size());
}

// Every frame lands somewhere new: the full budget of builds, and every old chunk dropped.
void ground_cover_worst(benchmark::State& state) {
    qm_tools::hidden_gl_window();
    auto scene = std::make_shared<orv::scene_3d>();
    quillmere::ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
    cover.set_terrain(cover_terrain());
    float x = -200.0f;
    time_frames(state, [&cover, &x] {
        cover.update(glm::vec3(x, 0.0f, 0.0f));
        x = x > 200.0f ? -200.0f : x + 60.0f;
    });
}

std::vector<quillmere::blocker_box> scattered_boxes(std::size_t count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-250.0f, 250.0f), half(0.5f, 4.0f), turn(0.0f, 360.0f);
    std::vector<quillmere::blocker_box> boxes(count);
    for (auto& b : boxes) {
        b.centre_x = place(random);
        b.centre_z = place(random);
        b.yaw = turn(random);
        b.push_half_x = b.ray_half_x = half(random);
        b.push_half_z = b.ray_half_z = half(random);
        b.height = 3.0f;
    }
    return boxes;
}

void push_out(benchmark::State& state) {
    const auto boxes = scattered_boxes(static_cast<std::size_t>(state.range(0)));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-250.0f, 250.0f);
    std::vector<glm::vec3> points(256);
    for (auto& p : points) p = glm::vec3(place(random), 0.0f, place(random));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillmere::push_out_of_boxes(boxes, points[i++ % points.size()], 0.5f));
    }
}

}  // namespace

BENCHMARK_CAPTURE(level_build, stone, "stone")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_build, palisade, "palisade")->Unit(benchmark::kMillisecond);
BENCHMARK(load_level_512)->Unit(benchmark::kMillisecond);
BENCHMARK(stress_build)->Unit(benchmark::kMillisecond);
BENCHMARK(map_image)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(costliest_level)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_assets, textured_stress, "textured_stress")->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_assets, ceiling_textures, "ceiling_textures")->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_assets, respelt, "respelt")->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(costliest_honest_level)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_session, pictures, "pictures")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(level_session, heavy_models, "heavy_models")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ground_cover_steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(ground_cover_worst)->Unit(benchmark::kMicrosecond);
// Up to the blockers a level keeps, and the 300,000 a 900 KB file can list.
BENCHMARK(push_out)->Arg(1000)->Arg(5000)->Arg(quillmere::max_level_blockers)->Arg(300000)->Unit(benchmark::kMicrosecond);
