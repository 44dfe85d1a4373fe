// Loading the UI's fonts as the game's start-up does, the atlas built at once within 4096 pixels a
// side: the bundled fonts (with the font check's share of the time); real fonts of Debian's
// packages as the body font, which must load whole; and the costliest fonts the check lets
// through as the title font, one for each kind of work it counts: seconds and the memory the load
// adds (resident set), which the check's budget keeps far under 10 s and 512 MB. Each load also
// gives the steps the check counted for it and the nanoseconds of CPU time one step took: the
// budget holds time only while no hostile font takes much more than one a step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "bench/median.hpp"
#include "bench/resident.hpp"
#include "bench/thread_clock.hpp"
#include "game/ui/font_check.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/font_coverage.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/outline_font.hpp"
#include "tests/support/real_fonts.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct load_cost {
    double seconds = 0.0;
    double cpu_seconds = 0.0;
    double grown_mb = 0.0;
    std::size_t lines = 0;  // yellow lines: a font cut or left out
    int width = 0;
    int height = 0;
};

// The fonts below `root` loaded into a fresh ImGui, the atlas built and turned into the texture the
// GL back end uploads.
load_cost load(const std::string& root) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    const qm_test::capture_cout out;
    const double before = qm_bench::resident_mb();
    const auto start = clock_type::now();
    const auto cpu_start = qm_bench::thread_cpu_clock::now();
    quillmere::ui::load_fonts_within(root, 4096);
    unsigned char* pixels = nullptr;
    load_cost cost;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &cost.width, &cost.height);
    benchmark::DoNotOptimize(pixels);
    cost.cpu_seconds = std::chrono::duration<double>(qm_bench::thread_cpu_clock::now() - cpu_start).count();
    cost.seconds = seconds_since(start);
    cost.grown_mb = qm_bench::resident_mb() - before;
    cost.lines = out.yellow_lines();
    quillmere::ui::fonts() = {};
    ImGui::DestroyContext(context);
    return cost;
}

// The steps the check counts for a font file drawn at these sizes, every character it maps.
double counted_steps(const std::string& font, const std::vector<float>& sizes) {
    const quillmere::ui::font_verdict verdict = quillmere::ui::check_font(font);
    const std::vector<quillmere::ui::code_range> codes = quillmere::ui::font_coverage(font);
    double steps = 0;
    for (float pixels : sizes) steps += static_cast<double>(verdict.costs.work(codes, pixels, 2));
    return steps;
}

// Loads `root` over the benchmark's iterations and reports the medians, the counted steps and
// what a step took.
void report(benchmark::State& state, const std::string& root, double steps) {
    std::vector<double> seconds, cpu, grown, lines;
    load_cost last;
    for (auto _ : state) {
        last = load(root);
        seconds.push_back(last.seconds);
        cpu.push_back(last.cpu_seconds);
        grown.push_back(last.grown_mb);
        lines.push_back(static_cast<double>(last.lines));
    }
    state.counters["s"] = qm_bench::median(seconds);
    state.counters["MB"] = *std::max_element(grown.begin(), grown.end());
    state.counters["Msteps"] = steps / 1e6;
    state.counters["ns/step"] = 1e9 * qm_bench::median(cpu) / steps;
    state.counters["cut"] = *std::max_element(lines.begin(), lines.end());
    state.counters["atlas h"] = last.height;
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

// A real font as the body font (three entries: 18, 16 and 17 pixels), beside the bundled fonts
// and the fallbacks: "cut" counts the lines that cut or left out a font, which must stay 0.
void real_font(benchmark::State& state, std::size_t index) {
    const qm_test::real_font& real = qm_test::real_fonts[index];
    if (!std::filesystem::exists(real.path)) {
        state.SkipWithError((std::string(real.path) + " is missing: scripts/setup installs " + real.package).c_str());
        return;
    }
    std::map<std::string, std::string> installed;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("assets/ui/fonts", ec)) {
        installed["real/ui/fonts/" + entry.path().filename().string()] = read_file(entry.path());
    }
    for (const char* name : {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}) {
        installed["real/ui/fonts/" + std::string(name)] = read_file(std::string(qm_test::fallback_fonts_folder) + name);
    }
    const std::string font = read_file(real.path);
    installed["real/ui/fonts/CrimsonPro-Regular.ttf"] = font;
    const qm_fuzz::installed_files files(std::move(installed));
    report(state, "real", counted_steps(font, {18.0f, 16.0f, 17.0f}));
}

void costliest_font(benchmark::State& state, std::size_t kind) {
    const qm_test::costly_font font = qm_test::costliest_fonts()[kind];
    const qm_fuzz::installed_files files({{"costly/ui/fonts/CinzelDecorative-Bold.ttf", font.bytes}});
    state.SetLabel(font.what);
    state.counters["file KB"] = static_cast<double>(font.bytes.size()) / 1024.0;
    report(state, "costly", counted_steps(font.bytes, {60.0f}));
}

BENCHMARK(bundled_fonts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(real_font, FreeSerif, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(real_font, FreeSansBold, 1)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(real_font, DejaVuSansBold, 2)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(real_font, DejaVuSerifCondensed, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(real_font, DejaVuSerifCondensedItalic, 4)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, copies, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, curves, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, crossings, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, contours, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(costliest_font, pixels, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
