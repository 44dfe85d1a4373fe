#pragma once
// A program of the build started as a child process with an argument vector (no shell), its
// standard output and error into a file (with `start_options`, its error stream into another and
// its standard input from one), and environment entries set or removed; stopped with
// SIGTERM, paused and resumed, and killed and reaped at the end if it is still running.
//
//   quillmere::tools::child_process demo({"./qm-demo-world", "--trace"}, folder / "demo.log");
//   ...
//   EXPECT_EQ(demo.stop(), 0);
//
// Started with `start_options`, the program file may be another than argv[0] and the child's
// current folder another than ours, and it can be held by the system just after each exec, before
// any of its code runs, while a test changes what lies around it (it is traced until `go_on`).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmere::tools {

struct start_options {
    std::filesystem::path program;  // the file executed; empty: argv[0]
    std::filesystem::path folder;   // the child's current folder; empty: ours
    // Held just after the program is executed, until `go_on` (or `run_to_next_exec`).
    bool held_at_exec = false;
    // Run where /proc shows nothing (an empty folder mounted over it, in a mount namespace of its
    // own): as on a system without it. Needs root; it is not started where that is refused.
    bool without_proc = false;
    std::filesystem::path errors{};  // its standard error apart from `output`; empty: with it
    std::filesystem::path input{};   // a file for its standard input; empty: ours
    // Run without root's power over permission bits (it may never again hold CAP_DAC_OVERRIDE or
    // CAP_DAC_READ_SEARCH): a folder or file its mode refuses refuses it too, as it would any
    // user. Nothing changes for a program started by another user, who never had that power.
    bool without_file_powers = false;
};

class child_process {
public:
    // `environment` holds "NAME=value" entries to set and "NAME" entries to remove.
    explicit child_process(std::vector<std::string> args, const std::filesystem::path& output = {},
                           const std::vector<std::string>& environment = {}) {
        std::vector<std::string> env = environment_with(environment);
        std::vector<char*> argv = pointers(args), envp = pointers(env);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        started_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Started by fork and exec, traced from the start: the system holds it just after the exec,
    // so `started` means the program runs. Unless `how.held_at_exec`, it goes on at once.
    child_process(std::vector<std::string> args, const std::filesystem::path& output, const std::vector<std::string>& environment,
                  const start_options& how) {
        std::vector<std::string> env = environment_with(environment);
        std::vector<char*> argv = pointers(args), envp = pointers(env);
        const std::string program = how.program.empty() ? args.at(0) : how.program.string();
        // Only calls that are safe between fork and exec in a process with threads.
        pid_ = ::fork();
        if (pid_ == 0) {
            if (!output.empty()) {
                const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
            }
            if (!how.input.empty()) {
                const int in = ::open(how.input.c_str(), O_RDONLY);
                if (in < 0 || ::dup2(in, 0) < 0) ::_exit(127);
            }
            if (!how.errors.empty()) {
                const int err = ::open(how.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err < 0 || ::dup2(err, 2) < 0) ::_exit(127);
            }
            if (!how.folder.empty() && ::chdir(how.folder.c_str()) != 0) ::_exit(127);
            if (how.without_proc && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                     ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
                ::_exit(127);
            if (how.without_file_powers && ::geteuid() == 0 &&
                (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                 ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                ::_exit(127);
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(127);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ < 0) return;
        traced_ = true;
        if (!held_at_next_exec(std::chrono::seconds(60))) {
            if (!reaped_) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                reaped_ = true;
            }
            traced_ = false;
            return;
        }
        started_ = true;
        if (!how.held_at_exec) go_on();
    }

    // While it is held at an exec: lets it run to its next exec and holds it there, passing on any
    // signal it gets meanwhile. False when it ended or did not exec again within the time.
    bool run_to_next_exec(std::chrono::milliseconds timeout) {
        if (!traced_ || ::ptrace(PTRACE_CONT, pid_, nullptr, nullptr) != 0) return false;
        return held_at_next_exec(timeout);
    }
    // Lets it run on untraced from where it is held.
    bool go_on() {
        if (!traced_) return false;
        traced_ = false;
        return ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr) == 0;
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
        if (!started_ || traced_) return -1;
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
        return signal(SIGSTOP) && stopped_within(timeout, WUNTRACED, [](int) { return false; });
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
    // Whether it has ended (and was reaped), looking without waiting; false while it is held.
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
    static std::vector<std::string> environment_with(const std::vector<std::string>& environment) {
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
        return env;
    }
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    }

    // Waits, while it is traced, until the system holds it after an exec (the SIGTRAP a traced
    // exec raises), passing every other signal on. False when it ended, or after the time.
    bool held_at_next_exec(std::chrono::milliseconds timeout) {
        return stopped_within(timeout, 0, [this](int sig) {
            if (sig == SIGTRAP) return false;
            ::ptrace(PTRACE_CONT, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
            return true;
        });
    }

    // Waits until it stops (true), ends (false, and it is reaped) or the time is over (false).
    // `goes_on` sees the signal of each stop, and true lets the process go on past that one.
    template <typename GoesOn>
    bool stopped_within(std::chrono::milliseconds timeout, int options, GoesOn goes_on) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            rusage usage{};
            const pid_t got = ::wait4(pid_, &status, WNOHANG | options, &usage);
            if (got == pid_ && WIFSTOPPED(status)) {
                if (!goes_on(WSTOPSIG(status))) return true;
                continue;
            }
            if (got == pid_) {
                reaped_ = true;
                traced_ = false;
                status_ = status;
                usage_ = usage;
                return false;
            }
            if (got < 0 || std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    pid_t pid_ = 0;
    bool traced_ = false;
    int status_ = 0;
    rusage usage_{};
    bool started_ = false;
    bool reaped_ = false;
};

}  // namespace quillmere::tools
