// The real game and the real launcher on one program folder: while quillmere-online runs from
// it, a launcher touches nothing (not even the left-overs), says the game is running and keeps
// Play off, and updates once the game has closed. The game a launcher starts with Play takes its
// own hold on the folder at once, while that launcher still holds it. A game started directly
// while a launcher holds the folder waits holding nothing, and when the update replaced its
// program, runs the new one in its place.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/program.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_windows.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillmere::launcher;
using quillmere::platform::folder_lock;
using quillmere::platform::lock_kind;
using quillmere::platform::lock_outcome;

// A game holds the folder: no launcher can have it, and what keeps it out is a shared hold.
bool a_game_holds(const fs::path& dir) {
    folder_lock probe;
    return probe.try_take(dir) == lock_outcome::busy && quillmere::platform::only_shared_holders(dir);
}

// The processes holding a shared lock on the folder, as the system lists them.
std::vector<pid_t> shared_holders(const fs::path& dir) {
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0) return {};
    std::vector<pid_t> pids;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  READ  1234 00:2d:5678 0 EOF"
        std::istringstream in(line);
        std::string number, kind, mode, access, device_inode;
        pid_t pid = 0;
        if (!(in >> number >> kind >> mode >> access >> pid >> device_inode)) continue;
        const std::string inode = device_inode.substr(device_inode.rfind(':') + 1);
        if (kind == "FLOCK" && access == "READ" && inode == std::to_string(folder.st_ino)) pids.push_back(pid);
    }
    return pids;
}

// The processes running the program file `program` (started by this test: no other runs from
// its temporary folder).
std::vector<pid_t> running(const fs::path& program) {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) == program) pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

// Ends, at the close of a test, whatever still runs from the program file, passed or failed.
struct end_when_done {
    fs::path program;
    ~end_when_done() {
        for (const pid_t pid : running(program)) ::kill(pid, SIGKILL);
    }
};

// A launcher holds the folder: nobody can share it.
bool a_launcher_holds(const fs::path& dir) {
    folder_lock probe;
    return probe.try_take(dir) == lock_outcome::busy && !quillmere::platform::only_shared_holders(dir);
}

// The locks of any kind the process holds, as the system lists them.
int locks_of(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    int count = 0;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access;
        pid_t holder = 0;
        if (in >> number >> kind >> mode >> access >> holder && holder == pid) ++count;
    }
    return count;
}

// A file of the process's /proc folder, whole (its command line, its environment).
std::string proc_file(pid_t pid, const char* name) { return qm_test::file_text(fs::path("/proc") / std::to_string(pid) / name); }

// How often the process has given up the CPU of its own accord: once for each pause of a wait
// loop, however slowly a loaded machine runs it.
long voluntary_switches(pid_t pid) {
    std::istringstream in(proc_file(pid, "status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

constexpr std::string_view waiting_line = "\033[33mquillmere-online: a launcher is updating the game's files; waiting for it to finish\033[0m\n";
constexpr std::string_view restart_line = "quillmere-online: the launcher replaced the program while it waited; restarting into the new one";

void copy_program(const std::string& name, const fs::path& dir) {
    const fs::path program = fs::absolute(name);
    ASSERT_TRUE(fs::exists(program)) << name << " is built beside the tests";
    fs::copy_file(program, dir / name);
}

TEST(launcher_and_game, a_running_game_keeps_its_files_until_it_closes) {
    qm_test::temp_folder dir, logs;
    copy_program("quillmere-launcher", dir.path());
    copy_program("quillmere-online", dir.path());
    qm_test::release_fixture one, two;
    one.add("data/a.json", "1").add("data/b.json", "b").manifest.version = "1";
    two.add("data/a.json", "2").add("data/c.json", "c").manifest.version = "2";
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    dir.write("quillmere-launcher.old", "a left-over");

    const fs::path game_log = logs.path() / "game.log", launcher_log = logs.path() / "launcher.log";
    quillmere::tools::child_process game({(dir.path() / "quillmere-online").string()}, game_log);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(qm_test::wait_until([&] { return a_game_holds(dir.path()); }, 120s, 10ms)) << qm_test::file_text(game_log);

    quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, launcher_log);
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(launcher_log, "the game is running from this folder"); }, 120s, 10ms))
        << qm_test::file_text(launcher_log);
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(one.manifest));
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "1");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
    EXPECT_TRUE(fs::exists(dir.path() / "quillmere-launcher.old"));
    EXPECT_TRUE(game.signal(0)) << "the game still runs";

    ASSERT_TRUE(qm_test::wait_until([&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(game_log);
    EXPECT_TRUE(qm_test::wait_until(
        [&] { return qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(two.manifest) && !fs::exists(dir.path() / ".update"); },
        120s, 10ms))
        << qm_test::file_text(launcher_log);
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "2");
    EXPECT_FALSE(fs::exists(dir.path() / "data/b.json"));
    ASSERT_TRUE(qm_test::wait_until([&] { return launcher.catches(SIGTERM); }, 60s));
    EXPECT_EQ(launcher.stop(60s), 0);
}

// Play, as the launcher wires it: the launcher holds the folder alone, starts the real game and
// closes. The game has its shared hold while the launcher still holds the folder (it never waits
// for the launcher that started it), and keeps it once the launcher is gone.
TEST(launcher_and_game, the_game_that_play_starts_holds_the_folder_at_once) {
    qm_test::temp_folder dir;
    copy_program("quillmere-online", dir.path());
    const end_when_done cleanup{fs::canonical(dir.path() / "quillmere-online")};
    folder_lock launcher;
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
    ASSERT_TRUE(start_game(dir.path(), launcher));
    const pid_t self = ::getpid();
    pid_t game = 0;
    ASSERT_TRUE(qm_test::wait_until(
        [&] {
            for (const pid_t pid : shared_holders(dir.path()))
                if (pid != self) game = pid;
            return game != 0;
        },
        120s, 10ms))
        << "the game did not take the folder while the launcher that started it held it";
    EXPECT_TRUE(launcher.held());

    launcher.release();  // the launcher closes
    EXPECT_TRUE(a_game_holds(dir.path()));
    // Started here, and reaped by the process start's own thread.
    EXPECT_EQ(running(fs::canonical(dir.path() / "quillmere-online")), std::vector<pid_t>{game});
    ASSERT_EQ(::kill(game, SIGTERM), 0);
    EXPECT_TRUE(qm_test::wait_until([&] { return shared_holders(dir.path()).empty(); }, 60s, 10ms));
    folder_lock next;
    EXPECT_EQ(next.try_take(dir.path()), lock_outcome::taken);
}

// A game started directly on a folder a launcher holds: it says it waits, and holds nothing until
// the hold ends (no lock, no file written, no window), however many rounds it waits. Then it
// takes its share and starts; its program did not change, so it starts as itself.
TEST(launcher_and_game, a_game_started_on_a_held_folder_waits_holding_nothing) {
    qm_test::temp_folder dir, user, logs;
    copy_program("quillmere-online", dir.path());
    const fs::path program = fs::canonical(dir.path() / "quillmere-online");
    const end_when_done cleanup{program};
    folder_lock launcher;
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);

    const fs::path log = logs.path() / "game.log";
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    // Also what it would do first if it went on: write its settings folder.
    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(log, "waiting for it to finish") || !fs::is_empty(user.path()); }, 120s, 10ms));
    ASSERT_TRUE(qm_test::log_says(log, "waiting for it to finish")) << "the game went on: " << qm_test::file_text(log);
    // Thirty rounds of its wait, each a pause.
    const long rounds = voluntary_switches(game.pid());
    ASSERT_TRUE(qm_test::wait_until([&] { return voluntary_switches(game.pid()) >= rounds + 30; }, 120s, 10ms));
    EXPECT_EQ(qm_test::file_text(log), waiting_line);
    EXPECT_EQ(locks_of(game.pid()), 0);
    EXPECT_TRUE(fs::is_empty(user.path())) << "it wrote nothing in the user folder";
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"quillmere-online"});
    EXPECT_EQ(qm_test::x_windows_of(game.pid()), 0) << "it opened no window";
    EXPECT_TRUE(a_launcher_holds(dir.path()));

    launcher.release();
    ASSERT_TRUE(qm_test::wait_until([&] { return shared_holders(dir.path()) == std::vector<pid_t>{game.pid()}; }, 120s, 10ms));
    EXPECT_TRUE(qm_test::wait_until([&] { return qm_test::x_windows_of(game.pid()) > 0; }, 120s, 20ms)) << qm_test::file_text(log);
    EXPECT_TRUE(fs::exists(user.path() / "quillmere"));
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(game.pid()) / "exe"), program);
    EXPECT_FALSE(qm_test::log_says(log, restart_line));
    ASSERT_TRUE(qm_test::wait_until([&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(log);
}

// A game started directly while the real launcher updates: the update renames a new program over
// the one that waits. Once the launcher closes, the same process runs the new program from the
// same place, with the command line and the environment it was started with, before it loads
// anything; and the new program, which did not wait, goes on to start.
TEST(launcher_and_game, a_game_that_waited_through_an_update_runs_the_new_program) {
    qm_test::temp_folder dir, user, logs;
    copy_program("quillmere-launcher", dir.path());
    const std::string game_bytes = qm_test::file_text(fs::absolute("quillmere-online"));
    ASSERT_FALSE(game_bytes.empty()) << "quillmere-online is built beside the tests";
    qm_test::release_fixture one, two;
    one.add("quillmere-online", game_bytes).add("data/a.json", "1").manifest.version = "1";
    // The next release's game: the same program with bytes after its end, which the system does
    // not load, so another file.
    two.add("quillmere-online", game_bytes + "release 2").add("data/a.json", "2").manifest.version = "2";
    std::atomic<bool> game_waits{false};
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    // The release list comes once the game waits, so the update surely replaces a waiting game.
    site.on("GET", qm_test::store + "/manifest.json", [&](const qm_test::recorded_request&) {
        qm_test::wait_until([&] { return game_waits.load(); }, 60s, 10ms);
        return qm_test::website_answer::json(manifest_to_json(two.manifest));
    });
    struct on_exit {
        std::atomic<bool>& flag;
        ~on_exit() { flag = true; }
    } answer_at_exit{game_waits};
    fs::permissions(dir.path() / "quillmere-online", fs::perms::owner_all);
    const fs::path program = fs::canonical(dir.path() / "quillmere-online");
    const end_when_done cleanup{program};

    const fs::path game_log = logs.path() / "game.log", launcher_log = logs.path() / "launcher.log";
    quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, launcher_log);
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(qm_test::wait_until([&] { return a_launcher_holds(dir.path()); }, 120s, 10ms)) << qm_test::file_text(launcher_log);

    // The game takes no options; whatever it is given must still reach the new program as given.
    const std::vector<std::string> args{program.string(), "--as-given", "two words", ""};
    quillmere::tools::child_process game(args, game_log, {"APPDATA=" + user.str(), "QM_CARRIED=across the restart"});
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(game_log, "waiting for it to finish"); }, 120s, 10ms))
        << qm_test::file_text(game_log);
    const std::string command_line = proc_file(game.pid(), "cmdline"), environment = proc_file(game.pid(), "environ");
    EXPECT_EQ(command_line, std::string("") + args[0] + '\0' + args[1] + '\0' + args[2] + '\0' + args[3] + '\0');
    EXPECT_NE(environment.find(std::string("QM_CARRIED=across the restart") + '\0'), std::string::npos);
    game_waits = true;

    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(two.manifest); }, 120s, 10ms))
        << qm_test::file_text(launcher_log);
    EXPECT_EQ(qm_test::file_text(program), game_bytes + "release 2");
    EXPECT_EQ(qm_test::file_text(game_log), waiting_line) << "the game waits while the launcher holds the folder";

    ASSERT_TRUE(qm_test::wait_until([&] { return launcher.catches(SIGTERM); }, 60s));
    EXPECT_EQ(launcher.stop(60s), 0) << qm_test::file_text(launcher_log);
    ASSERT_TRUE(qm_test::wait_until([&] { return shared_holders(dir.path()) == std::vector<pid_t>{game.pid()}; }, 120s, 10ms))
        << qm_test::file_text(game_log);
    const fs::path exe = fs::path("/proc") / std::to_string(game.pid()) / "exe";
    EXPECT_EQ(fs::read_symlink(exe), program) << "the process runs the program file now in the folder";
    struct stat run_file {}, folder_file {};
    ASSERT_EQ(::stat(exe.c_str(), &run_file), 0);
    ASSERT_EQ(::stat(program.c_str(), &folder_file), 0);
    EXPECT_EQ(run_file.st_ino, folder_file.st_ino);
    EXPECT_EQ(proc_file(game.pid(), "cmdline"), command_line);
    EXPECT_EQ(proc_file(game.pid(), "environ"), environment);
    // It restarted once, having loaded nothing: the first program wrote nothing but these lines.
    const std::string restarted = std::string(waiting_line) + "\033[32m" + std::string(restart_line) + "\033[0m\n";
    EXPECT_EQ(qm_test::file_text(game_log).substr(0, restarted.size()), restarted);
    EXPECT_TRUE(qm_test::wait_until([&] { return qm_test::x_windows_of(game.pid()) > 0; }, 120s, 20ms)) << qm_test::file_text(game_log);
    EXPECT_EQ(qm_test::file_text(game_log).find(restart_line), qm_test::file_text(game_log).rfind(restart_line));
    ASSERT_TRUE(qm_test::wait_until([&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(game_log);
}

// The program an update put in place cannot be run: the game says why and ends, rather than go
// on as the old program over the new release's files.
TEST(launcher_and_game, a_new_program_that_cannot_run_ends_the_game_that_waited) {
    qm_test::temp_folder dir, user, logs;
    copy_program("quillmere-online", dir.path());
    const fs::path program = fs::canonical(dir.path() / "quillmere-online");
    const end_when_done cleanup{program};
    folder_lock launcher;
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
    const fs::path log = logs.path() / "game.log";
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(log, "waiting for it to finish"); }, 120s, 10ms)) << qm_test::file_text(log);

    // As an update puts a file in place: written beside it, renamed over it; not executable.
    dir.write("quillmere-online.new", "not a program");
    fs::rename(dir.path() / "quillmere-online.new", program);
    launcher.release();
    EXPECT_EQ(game.wait(120s), 1) << qm_test::file_text(log);
    EXPECT_TRUE(qm_test::log_says(log, restart_line));
    EXPECT_TRUE(qm_test::log_says(log, "quillmere-online: could not start the new program: Permission denied")) << qm_test::file_text(log);
    EXPECT_TRUE(fs::is_empty(user.path())) << "it loaded nothing";
}

}  // namespace
