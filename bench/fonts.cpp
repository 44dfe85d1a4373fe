// Loading the UI's fonts as the game's start-up does, the atlas built at once within 4096 pixels a
// side: the bundled fonts (with the font check's share of the time), and the costliest fonts the
// check lets through as the title font, one for each kind of work it counts: seconds and the
// memory the load adds (resident set), which the check's budget keeps far under 10 s and 512 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <imgui.h>

#include "bench/median.hpp"
#include "bench/resident.hpp"
#include "game/ui/font_check.hpp"
#include "game/ui/theme.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tests/support/outline_font.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct load_cost {
    double seconds = 0.0;
    double grown_mb = 0.0;
};

// The fonts below `root` loaded into a fresh ImGui, the atlas built and turned into the texture the
// GL back end uploads.
load_cost load(const std::string& root) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    const double before = qm_bench::resident_mb();
    const auto start = clock_type::now();
    quillmere::ui::load_fonts_within(root, 4096);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    benchmark::DoNotOptimize(pixels);
    const load_cost cost{seconds_since(start), qm_bench::resident_mb() - before};
    quillmere::ui::fonts() = {};
    ImGui::DestroyContext(context);
    return cost;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void bundled_fonts(benchmark::State& state) {
    const std::filesystem::path fonts = "assets/ui/fonts";
    if (!std::filesystem::exists(fonts / "CrimsonPro-Regular.ttf")) {
        state.SkipWithError("the UI fonts were not fetched (scripts/setup)");
        return;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(fonts)) files.push_back(read_file(entry.path()));
    std::vector<double> load_s, check_s;
    for (auto _ : state) {
        load_s.push_back(load("assets").seconds);
        const auto start = clock_type::now();
        for (const std::string& file : files) benchmark::DoNotOptimize(quillmere::ui::check_font(file).fault);
        check_s.push_back(seconds_since(start));
    }
    state.counters["load ms"] = 1000 * qm_bench::median(load_s);
    state.counters["check ms"] = 1000 * qm_bench::median(check_s);
    state.counters["check share"] = qm_bench::median(check_s) / qm_bench::median(load_s);
}

void costliest_font(benchmark::State& state, std::size_t kind) {
    const qm_test::costly_font font = qm_test::costliest_fonts()[kind];
    const qm_fuzz::installed_files files({{"costly/ui/fonts/CinzelDecorative-Bold.ttf", font.bytes}});
    std::vector<double> seconds, grown;
    for (auto _ : state) {
        const load_cost cost = load("costly");
        seconds.push_back(cost.seconds);
        grown.push_back(cost.grown_mb);
    }
    state.SetLabel(font.what);
    state.counters["s"] = qm_bench::median(seconds);
    state.counters["MB"] = *std::max_element(grown.begin(), grown.end());
    state.counters["file KB"] = static_cast<double>(font.bytes.size()) / 1024.0;
}

BENCHMARK(bundled_fonts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(costliest_font, copies, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, curves, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, crossings, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, pixels, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
