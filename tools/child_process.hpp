#pragma once
// A program of the build started as a child process with an argument vector (no shell), its
// standard output and error into a file, and environment entries set or removed; stopped with
// SIGTERM, paused and resumed, and killed and reaped at the end if it is still running.
//
//   quillmere::tools::child_process demo({"./qm-demo-world", "--trace"}, folder / "demo.log");
//   ...
//   EXPECT_EQ(demo.stop(), 0);
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace quillmere::tools {

class child_process {
public:
    // `environment` holds "NAME=value" entries to set and "NAME" entries to remove.
    explicit child_process(std::vector<std::string> args, const std::filesystem::path& output = {},
                           const std::vector<std::string>& environment = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& change : environment)
                replaced = replaced || change.substr(0, change.find('=')) == name;
            if (!replaced) env.push_back(entry);
        }
        for (const std::string& change : environment)
            if (change.find('=') != std::string::npos) env.push_back(change);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        started_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~child_process() {
        if (started_ && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    // The exit status once it ends by itself within the time, else -1 (it is left running).
    int wait(std::chrono::milliseconds timeout) {
        if (!started_) return -1;
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!reaped_) {
            reaped_ = ::wait4(pid_, &status_, WNOHANG, &usage_) == pid_;
            if (reaped_ || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Sends a signal; false once it has ended. For SIGSTOP use `pause`.
    bool signal(int sig) { return started_ && !reaped_ && ::kill(pid_, sig) == 0; }
    // Stops it with SIGSTOP and waits until it is stopped. The kill returns at once, but a
    // thread of it stops only once the thread that takes the signal has run, which on a loaded
    // machine can be long after: the others work on meanwhile. The system tells the parent once
    // the last thread has stopped. False when it ended instead or did not stop within the time.
    bool pause(std::chrono::milliseconds timeout) {
        if (!signal(SIGSTOP)) return false;
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            rusage usage{};
            const pid_t got = ::wait4(pid_, &status, WNOHANG | WUNTRACED, &usage);
            if (got == pid_ && WIFSTOPPED(status)) return true;
            if (got == pid_) {
                reaped_ = true;
                status_ = status;
                usage_ = usage;
                return false;
            }
            if (got < 0 || std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Lets a paused process go on.
    bool resume() { return signal(SIGCONT); }
    // Whether it has set a handler for the signal yet (Linux: its status in /proc). A program
    // stopped before it has one is killed by the signal, not stopped.
    bool catches(int sig) const {
        if (!started_ || reaped_ || sig < 1 || sig > 64) return false;
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (sig - 1)) & 1u;
        }
        return false;
    }
    // Whether it has ended (and was reaped), looking without waiting.
    bool ended() {
        wait(std::chrono::milliseconds(0));
        return reaped_;
    }
    // The signal that ended it, once it has ended by one; 0 otherwise.
    int killed_by() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    // Its largest resident set in KiB, once it has ended; 0 before.
    long peak_kib() const { return reaped_ ? usage_.ru_maxrss : 0; }
    // SIGTERM, then the exit status (-1 when it did not end in time or was killed).
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (started_ && !reaped_) ::kill(pid_, SIGTERM);
        return wait(timeout);
    }

private:
    pid_t pid_ = 0;
    int status_ = 0;
    rusage usage_{};
    bool started_ = false;
    bool reaped_ = false;
};

}  // namespace quillmere::tools
