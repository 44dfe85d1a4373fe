#pragma once
// The real quillmere-launcher run on a program folder of a test's own: the program placed in the
// folder (it works on the folder it lives in), its scripted input to read the screen and close
// it, and the fault library to watch, stop or break its changes to the folder.
//
//   qm_test::place_launcher(dir.path());
//   qm_test::launcher_run run(dir.path(), logs / "run.log", qm_test::faults_acting(dir.path(), "kill", 7));
//   EXPECT_EQ(run.killed(), SIGKILL);
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/game_run.hpp"

namespace qm_test {

inline constexpr const char* launcher_name = "quillmere-launcher";

// The launcher and the fault library as built beside the tests.
std::filesystem::path launcher_program();
std::filesystem::path file_faults_library();

// Places the launcher in `dir` (a link to the built one where the file system allows it).
void place_launcher(const std::filesystem::path& dir);

// The environment that loads the fault library watching `dir`, logging each call to `log`.
std::vector<std::string> faults_watching(const std::filesystem::path& dir, const std::filesystem::path& log);
// The same acting at call `at` ("kill", "fail" or "fail-moves", as the library reads them).
std::vector<std::string> faults_acting(const std::filesystem::path& dir, const std::string& what, long at,
                                       const std::filesystem::path& log = {});

// One watched call as the fault library logged it.
struct watched_call {
    long number = 0;
    std::string what;  // "rename", "link", "unlink", "rmdir", "mkdir"
    std::string paths;
};

// The calls a fault library's log holds, in order.
std::vector<watched_call> calls_in(const std::filesystem::path& log);

// The calls the launcher in `dir` makes in an update that runs through ("Updated. Ready to
// play."), watched by the fault library: what a test learns where to stop another at. Its logs go
// below `logs`.
std::vector<watched_call> calls_of_an_update(const std::filesystem::path& dir, const std::filesystem::path& logs);

// The calls from the journal taking its name to the record taking its own that change a name in
// place: the moves (renames and links), and with `folders` the folders emptied and removed too.
std::vector<watched_call> swap_steps(const std::vector<watched_call>& calls, bool folders);

// How a launcher_run starts: the launcher itself, or the game, which runs the launcher in its
// place over a folder an update left cut short (its script goes on to the launcher).
struct launcher_start {
    const char* program = launcher_name;
    bool held_at_exec = false;  // held by the system just after the exec, until `go_on`
};

class launcher_run {
public:
    // Starts the launcher in `dir`; its output goes to `log`, its script beside it.
    launcher_run(const std::filesystem::path& dir, const std::filesystem::path& log, std::vector<std::string> env = {},
                 launcher_start how = {});

    bool started() const { return started_; }
    pid_t pid() { return program_.process().pid(); }
    // Lets a program held at its start go on.
    bool go_on() { return program_.process().go_on(); }
    // The status line once the update thread is done (neither checking nor updating), empty when
    // none came in time.
    std::string final_status();
    std::string status();
    std::string header();
    // Where the last frame drew its windows and named places, its buttons by label.
    std::optional<drawn_layout> layout() { return program_.layout(); }
    // How many frames it has drawn so far (the "frame" command, which draws one); -1 when it did
    // not say.
    long frame();
    // Closes the window as its close button does; the exit status.
    int quit();
    // Appends one command of its scripted input ("click Play") and waits until it is acted out.
    bool run(const std::string& command) { return program_.run(command); }
    // The exit status once it has ended by itself within the time; -1 otherwise.
    int wait(std::chrono::milliseconds timeout) { return program_.wait(timeout); }
    // Waits for the launcher to end by itself; the signal that ended it, 0 for none.
    int killed();
    // Whether it has ended, looking without waiting.
    bool ended() { return program_.ended(); }
    std::string output() const { return program_.text(); }

    static constexpr std::chrono::milliseconds deadline{120000};

private:
    scripted_program program_;
    bool started_ = false;
};

// How long the main thread of the program `pid` has asked the system to wait, while it waits for
// the window's events with a time-out (GLFW's ppoll, which is handed the time as a timespec): read
// from the call it is in and the process's memory, with the call seen the same before and after
// the read. Absent while it does anything else: a launcher that has it rests, its splash over and
// no frame under way.
std::optional<double> main_thread_waiting_for(pid_t pid);

}  // namespace qm_test
