/*
 * Sets up and drives a launcher process for tests. The environment builders preload a fault
 * library that watches a folder and, for faults_acting, is told what to do; the log it writes is
 * read back as a list of calls. calls_of_an_update() records one whole update this way, and
 * swap_steps() cuts out the part that swaps files. launcher_run starts the program and asks it for
 * drawn text, frames and its end, while main_thread_waiting_for() looks at a process from outside
 * through /proc.
 */
#include "tests/support/launcher_folder.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/wait_until.hpp"

namespace qm_test {

namespace fs = std::filesystem;

// Both paths are taken from the current folder, so tests must run where the programs were built.
fs::path launcher_program() { return fs::absolute(launcher_name); }
fs::path file_faults_library() { return fs::absolute("libqm_file_faults.so"); }

void place_launcher(const fs::path& dir) {
    std::error_code ec;
    // A hard link cannot cross file systems, so a copy stands in for it there. A linked launcher
    // is the same file as the built one: writing into it in place would change both.
    fs::create_hard_link(launcher_program(), dir / launcher_name, ec);
    if (ec) fs::copy_file(launcher_program(), dir / launcher_name, fs::copy_options::overwrite_existing);
}

std::vector<std::string> faults_watching(const fs::path& dir, const fs::path& log) {
    // A sanitized launcher checks that its runtime is the first library loaded; the fault
    // library comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // canonical() throws if the folder does not exist, so it must be made first. Options already
    // in ASAN_OPTIONS are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0".
    std::vector<std::string> env = {"LD_PRELOAD=" + file_faults_library().string(), "QM_FAULTS_FOLDER=" + fs::canonical(dir).string(),
                                    "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    if (!log.empty()) env.push_back("QM_FAULTS_LOG=" + log.string());
    return env;
}

std::vector<std::string> faults_acting(const fs::path& dir, const std::string& what, long at, const fs::path& log) {
    auto env = faults_watching(dir, log);
    env.push_back("QM_FAULTS_DO=" + what);
    env.push_back("QM_FAULTS_AT=" + std::to_string(at));
    return env;
}

std::vector<watched_call> calls_in(const fs::path& log) {
    std::vector<watched_call> calls;
    std::istringstream in(file_text(log));
    std::string line;
    while (std::getline(in, line)) {
        watched_call c;
        std::istringstream fields(line);
        fields >> c.number >> c.what;
        // The rest of the line is taken whole, since it may hold spaces: "12 rename a -> b" gives
        // number 12, what "rename" and paths "a -> b".
        std::getline(fields >> std::ws, c.paths);
        calls.push_back(std::move(c));
    }
    return calls;
}

std::vector<watched_call> calls_of_an_update(const fs::path& dir, const fs::path& logs) {
    const fs::path calls = logs / "calls.log";
    // A log left from an earlier run must not mix with this one. It is read only after quit() has
    // waited for the program.
    fs::remove(calls);
    launcher_run run(dir, logs / "learn.log", faults_watching(dir, calls));
    EXPECT_EQ(run.final_status(), "Updated. Ready to play.") << run.output();
    EXPECT_EQ(run.quit(), 0) << run.output();
    return calls_in(calls);
}

std::vector<watched_call> swap_steps(const std::vector<watched_call>& calls, bool folders) {
    std::vector<watched_call> steps;
    bool in_swap = false;
    for (const watched_call& c : calls) {
        // The order of these three tests puts both ends in the result: the journal's rename opens
        // the swap before the collecting test, and the rename of installed.json is collected
        // before the break. Without the journal's rename the result is empty.
        if (c.what == "rename" && c.paths == ".update/journal.json.new -> .update/journal.json") in_swap = true;
        if (in_swap && (c.what == "rename" || c.what == "link" || (folders && c.what == "rmdir"))) steps.push_back(c);
        if (c.what == "rename" && c.paths == "installed.json.new -> installed.json") break;
    }
    return steps;
}

launcher_run::launcher_run(const fs::path& dir, const fs::path& log, std::vector<std::string> env, launcher_start how)
    : program_(fs::path(log).replace_extension(".script"), log) {
    started_ = program_.start({(dir / how.program).string()}, std::move(env),
                              quillmere::tools::start_options{.program = {}, .folder = {}, .held_at_exec = how.held_at_exec});
}

std::string launcher_run::status() { return program_.drawn_text("##status").value_or(std::string()); }

std::string launcher_run::header() { return program_.drawn_text("##header").value_or(std::string()); }

long launcher_run::frame() {
    if (!program_.run("frame")) return -1;
    const std::string output = program_.text();
    const std::string said = "scripted input: frame ";
    // Searched from the end, because answers to earlier calls are still in the output.
    const std::size_t at = output.rfind(said);
    return at == std::string::npos ? -1 : std::stol(output.substr(at + said.size()));
}

std::string launcher_run::final_status() {
    std::string last;
    const auto done = [&] {
        const auto now = program_.drawn_text("##status");
        // With no status to read, the wait goes on only while the program lives. If it ended, the
        // last status seen is returned, which may be a passing one such as a text ending in " MB";
        // running out of time gives an empty string.
        if (!now) return program_.ended();
        last = *now;
        return !(last.empty() || last == "Getting ready..." || last.ends_with(" MB") ||
                 last == quillmere::launcher::another_launcher_text || last == quillmere::launcher::another_launcher_open_text ||
                 last == quillmere::launcher::game_running_text);
    };
    return wait_until(done, deadline, std::chrono::milliseconds(20)) ? last : std::string();
}

int launcher_run::quit() {
    if (!program_.run("quit")) return -1;
    return program_.wait(deadline);
}

std::optional<double> main_thread_waiting_for(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    const auto call = [&] {
        std::ifstream in(task + "/syscall");
        std::string line;
        std::getline(in, line);
        return line;
    };
    const std::string before = call();
    std::istringstream fields(before);
    long number = -1;
    std::string fds, count, time;
    // ppoll's third argument points to its time-out. For a thread that is not blocked the kernel
    // writes "running", which does not parse as a number and gives no value.
    if (!(fields >> number >> fds >> count >> time) || number != SYS_ppoll) return std::nullopt;
    const unsigned long at = std::stoul(time, nullptr, 16);
    if (at == 0) return std::nullopt;  // no time-out: it waits for an event alone
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return std::nullopt;
    struct timespec asked {};
    // Offsets in /proc/<pid>/mem are addresses in that process, so this reads its timespec
    // directly.
    const bool read = ::pread(mem, &asked, sizeof asked, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof asked);
    ::close(mem);
    // The line is read again: if it changed, the thread left that call meanwhile and the bytes may
    // be something else. The result is the time asked for, not the time left: 1 s and 500000000 ns
    // give 1.5.
    if (!read || call() != before) return std::nullopt;
    return static_cast<double>(asked.tv_sec) + static_cast<double>(asked.tv_nsec) * 1e-9;
}

int launcher_run::killed() {
    // The signal is asked for even if the deadline passes with the program still running.
    wait_until([&] { return program_.ended(); }, deadline, std::chrono::milliseconds(5));
    return program_.killed_by();
}

}  // namespace qm_test
