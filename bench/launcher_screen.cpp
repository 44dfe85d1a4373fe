// The launcher's window over a few seconds of wall time in each state it rests or draws in, as
// the CPU time of the whole process (its GL driver's threads included), one launcher going through
// them in turn: waiting for its folder while another launcher holds it ("waiting_launcher"), then
// while the game holds it ("waiting_game"), its bar sliding while the website has not answered
// ("sliding", the reference: the screen drawn at its cap), and settled with Play on and nothing
// moving ("settled"). Each "_vs_sliding" is that state's CPU over the sliding bar's (near 0 when
// it costs next to nothing); "_frames" the frames drawn meanwhile.
//
// Run from the build folder under a display: cd build && xvfb-run -a ./bench_launcher_screen
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "launcher/update_thread.hpp"
#include "platform/folder_lock.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"
#include "wait_for.hpp"

namespace {

using qm_bench::read_file;
using qm_bench::wait_for;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program folder of its own: the launcher beside the build's assets, levels and shaders.
struct program_folder {
    fs::path path = fs::temp_directory_path() / ("qm-bench-launcher-screen-" + std::to_string(::getpid()));
    program_folder() {
        fs::create_directories(path);
        for (const char* name : {"assets", "levels", "shader", "orv-assets"}) fs::create_directory_symlink(fs::absolute(name), path / name);
        std::error_code ec;
        fs::create_hard_link(fs::absolute("quillmere-launcher"), path / "quillmere-launcher", ec);
        if (ec) fs::copy_file(fs::absolute("quillmere-launcher"), path / "quillmere-launcher");
    }
    ~program_folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The launcher driven through its scripted input, one command at a time.
class scripted_launcher {
public:
    explicit scripted_launcher(const program_folder& folder)
        : script_(folder.path / "script.txt"), log_(folder.path / "launcher.log") {
        std::ofstream(script_).flush();
        process_.emplace(std::vector<std::string>{(folder.path / "quillmere-launcher").string()}, log_,
                         std::vector<std::string>{"QM_TEST_INPUT=" + script_.string()});
    }
    bool started() const { return process_->started(); }
    pid_t pid() const { return process_->pid(); }

    bool run(const std::string& command) {
        std::ofstream(script_, std::ios::app) << command << '\n';
        const std::string done = "scripted input: done " + std::to_string(++lines_) + "\n";
        const std::string failed = "scripted input: failed " + std::to_string(lines_) + " ";
        const auto said = [&](const std::string& what) { return read_file(log_).find(what) != std::string::npos; };
        return wait_for([&] { return said(done) || said(failed) || process_->ended(); }, 300s) && said(done);
    }
    std::optional<std::string> status() {
        if (!run("text ##status")) return std::nullopt;
        const std::string output = read_file(log_);
        const std::string said = "scripted input: text ##status\t";
        const std::size_t at = output.rfind(said, output.find("scripted input: done " + std::to_string(lines_) + "\n"));
        if (at == std::string::npos) return std::nullopt;
        const std::size_t from = at + said.size();
        return output.substr(from, output.find('\n', from) - from);
    }
    // How many frames it has drawn so far; -1 when it did not say.
    long frame() {
        if (!run("frame")) return -1;
        const std::string output = read_file(log_);
        const std::size_t at = output.rfind("scripted input: frame ");
        return at == std::string::npos ? -1 : std::stol(output.substr(at + 22));
    }
    bool says(const std::string& text) {
        return wait_for([&] { return status() == text; }, 300s);
    }
    int quit() { return run("quit") ? process_->wait(120s) : -1; }

private:
    fs::path script_, log_;
    std::size_t lines_ = 0;
    std::optional<quillmere::tools::child_process> process_;
};

// The CPU seconds the process has used (all its threads, user and system).
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) user = std::stoull(field);
        if (k == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds a second over `span` of wall time.
double cpu_per_second(pid_t pid, std::chrono::seconds span) {
    const double before = cpu_seconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (cpu_seconds(pid) - before) / wall;
}

// CPU seconds a second, and frames drawn, over `span` of wall time.
struct spent {
    double cpu_per_second = 0;
    long frames = 0;
};

std::optional<spent> measure(scripted_launcher& launcher, std::chrono::seconds span) {
    const long before = launcher.frame();
    // The GL driver's threads finish the frame that command drew.
    std::this_thread::sleep_for(1s);
    const double cpu = cpu_per_second(launcher.pid(), span);
    const long after = launcher.frame();
    if (before < 0 || after < 0) return std::nullopt;
    // The command that asks draws one.
    return spent{cpu, after - before - 1};
}

void BM_launcher_at_rest_vs_sliding(benchmark::State& state) {
    if (!fs::exists("quillmere-launcher") || !fs::exists("levels")) {
        state.SkipWithError("run from the build folder: no quillmere-launcher and levels here");
        return;
    }
    using quillmere::platform::lock_kind;
    using quillmere::platform::lock_outcome;
    constexpr auto span = 4s;
    std::optional<spent> waiting_launcher, waiting_game, sliding, settled;
    for (auto _ : state) {
        const program_folder folder;
        // A website that never answers: the bar slides until it is stopped.
        qm_test::test_website site;
        site.on(std::string(quillmere::launcher::download_store_path) + "/manifest.json", qm_test::website_answer::never());
        std::ofstream(folder.path / "settings.default.json") << R"({"site_url": ")" << site.url() << R"("})";
        // Held as another launcher holds it, then as the game does.
        quillmere::platform::folder_lock other;
        if (other.try_take(folder.path) != lock_outcome::taken) {
            state.SkipWithError("could not hold the program folder");
            return;
        }
        scripted_launcher launcher(folder);
        // Frames (not time) for the stage to load and its cover to clear.
        if (!launcher.started() || !launcher.says(quillmere::launcher::another_launcher_text) || !launcher.run("frames 40")) {
            state.SkipWithError("the launcher did not start waiting");
            return;
        }
        waiting_launcher = measure(launcher, span);
        // Turned shared at once, as a launcher starting the game turns it.
        if (other.change_to(lock_kind::shared) != lock_outcome::taken || !launcher.says(quillmere::launcher::game_running_text)) {
            state.SkipWithError("the launcher did not wait for the game");
            return;
        }
        waiting_game = measure(launcher, span);
        other.release();
        if (!launcher.says("") || !launcher.run("frames 10")) {
            state.SkipWithError("the launcher did not check the website");
            return;
        }
        sliding = measure(launcher, span);
        site.stop();
        const auto offline = [&] { return launcher.status().value_or("").starts_with("Could not reach"); };
        if (!wait_for(offline, 300s) || !launcher.run("frames 10")) {
            state.SkipWithError("the launcher did not settle");
            return;
        }
        settled = measure(launcher, span);
        if (!waiting_launcher || !waiting_game || !sliding || !settled || launcher.quit() != 0) {
            state.SkipWithError("the launcher did not answer or quit cleanly");
            return;
        }
    }
    const auto report = [&](const char* name, const spent& s) {
        state.counters[std::string(name) + "_cpu_s_per_s"] = s.cpu_per_second;
        state.counters[std::string(name) + "_frames"] = static_cast<double>(s.frames);
        if (name != std::string("sliding")) state.counters[std::string(name) + "_vs_sliding"] = s.cpu_per_second / sliding->cpu_per_second;
    };
    report("waiting_launcher", *waiting_launcher);
    report("waiting_game", *waiting_game);
    report("sliding", *sliding);
    report("settled", *settled);
}

}  // namespace

BENCHMARK(BM_launcher_at_rest_vs_sliding)->Unit(benchmark::kMillisecond)->Iterations(1);
