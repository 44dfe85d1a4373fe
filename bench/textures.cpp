// Loading pictures as textures the way the game loads a level's, a skin's or the icon cache's
// (texture::load_from_file, through the file layer), on the GL the tests use: pictures of one
// colour made by code, each file well under 1 MB, from a 4096 x 4096 one (as large as real
// loading screens and level textures come) to the largest the texture takes, and just past it.
// Reported: seconds, the peak resident set the load adds (the GL driver's copies included: on
// Mesa's llvmpipe they live in the process), what stays resident with the texture, and the file's
// size. Run under a display (xvfb-run) with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/median.hpp"
#include "bench/resident.hpp"
#include "engine/core/window.hpp"
#include "engine/render/texture.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

orv::window_glfw& window() {
    static orv::window_glfw w(64, 64, "texture bench");
    return w;
}

void load_file(benchmark::State& state, std::uint32_t width, std::uint32_t height, std::int32_t filter) {
    window();
    const auto path = std::filesystem::temp_directory_path() /
                      ("bench_textures_" + std::to_string(::getpid()) + ".png");
    std::size_t file_bytes = 0;
    {
        const std::string png = quillmere::tools::make_black_png(width, height);
        file_bytes = png.size();
        std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
    }
    std::vector<double> seconds, peak, kept;
    bool loaded = false;
    for (auto _ : state) {
        const double before = qm_bench::resident_mb();
        qm_bench::reset_peak_resident();
        const auto start = clock_type::now();
        auto tex = std::make_unique<orv::texture>(path.string(), false, filter);
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        peak.push_back(qm_bench::peak_resident_mb() - before);
        kept.push_back(qm_bench::resident_mb() - before);
        loaded = tex->id() != 0;
        tex.reset();
    }
    std::filesystem::remove(path);
    state.SetLabel(loaded ? "loaded" : "refused");
    state.counters["s"] = qm_bench::median(seconds);
    state.counters["peak MB"] = *std::max_element(peak.begin(), peak.end());
    state.counters["kept MB"] = qm_bench::median(kept);
    state.counters["file KB"] = static_cast<double>(file_bytes) / 1024.0;
}

constexpr std::int32_t mipmapped = orv::texture::filter_mipmapped;
constexpr std::int32_t nearest = orv::texture::filter_nearest;

// As large as real loading screens and level textures come; the ceiling, square and on the
// longest side; and past it (refused from the header).
BENCHMARK_CAPTURE(load_file, side_4096_mipmapped, 4096, 4096, mipmapped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load_file, side_4096_nearest, 4096, 4096, nearest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load_file, ceiling_8192x4096_mipmapped, 8192, 4096, mipmapped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load_file, ceiling_8192x4096_nearest, 8192, 4096, nearest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load_file, ceiling_16384x2048_nearest, 16384, 2048, nearest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load_file, past_8192x8192_mipmapped, 8192, 8192, mipmapped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load_file, past_8192x8192_nearest, 8192, 8192, nearest)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
