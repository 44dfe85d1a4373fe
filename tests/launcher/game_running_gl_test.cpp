// The real game and the real launcher on one program folder: while quillmere-online runs from
// it, a launcher touches nothing (not even the left-overs), says the game is running and keeps
// Play off, and updates once the game has closed. The game a launcher starts with Play takes its
// own hold on the folder at once, while that launcher still holds it. A game started directly
// while a launcher holds the folder waits holding nothing. Once a game holds its share, waited or
// not, it runs the folder's program in its place when an update replaced its own (once at most),
// and ends when the update removed it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/game_log.hpp"
#include "launcher/program.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/folder_holders.hpp"
#include "tests/support/game_log_lines.hpp"
#include "tests/support/game_window.hpp"
#include "tests/support/launcher_folder.hpp"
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

using qm_test::a_game_holds;
using qm_test::a_launcher_holds;
using qm_test::end_when_done;
using qm_test::locks_of;
using qm_test::proc_file;
using qm_test::running;
using qm_test::runs_the_file_at;
using qm_test::shared_holders;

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
constexpr std::string_view open_line = "\033[33mquillmere-online: a launcher has the game's folder open; waiting for it to close\033[0m\n";
// What a game that waited through a real launcher's update says: the launcher at work, then done
// and only keeping the folder open until it closes.
const std::string waited_lines = std::string(waiting_line) + std::string(open_line);
constexpr std::string_view restart_line = "quillmere-online: the program in the game's folder is not this one (an update replaced it); restarting into it";
const std::string restart_said = "\033[32m" + std::string(restart_line) + "\033[0m\n";

// How many times the text holds `piece`.
std::size_t times_in(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

void copy_program(const std::string& name, const fs::path& dir) { ASSERT_TRUE(qm_test::copy_program(name, dir)) << name << " is built beside the tests"; }

// The game copied into a folder of its own, with a user folder and a log beside it; whatever runs
// the copy is ended with the test. A launcher's hold on the folder is the test's to take.
struct game_copy {
    qm_test::temp_folder dir, user, logs;
    fs::path program = copied(dir);
    end_when_done cleanup{program};
    fs::path log = logs.path() / "game.log";
    folder_lock launcher;

    static fs::path copied(const qm_test::temp_folder& dir) {
        copy_program("quillmere-online", dir.path());
        qm_test::place_game_files(dir.path());
        return fs::weakly_canonical(dir.path() / "quillmere-online");
    }
};

TEST(launcher_and_game, a_running_game_keeps_its_files_until_it_closes) {
    qm_test::temp_folder dir, logs;
    copy_program("quillmere-launcher", dir.path());
    copy_program("quillmere-online", dir.path());
    qm_test::place_game_files(dir.path());
    qm_test::release_fixture one, two;
    one.add("data/a.json", "1").add("data/b.json", "b").manifest.version = "1";
    two.add("data/a.json", "2").add("data/c.json", "c").manifest.version = "2";
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    dir.write("quillmere-launcher.old", "a left-over");

    const fs::path game_log = logs.path() / "game.log", launcher_log = logs.path() / "launcher.log";
    quillmere::tools::child_process game({(dir.path() / "quillmere-online").string()}, game_log);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return a_game_holds(dir.path()); }, 120s, 10ms)) << qm_test::file_text(game_log);

    quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, launcher_log);
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return qm_test::log_says(launcher_log, "the game is running from this folder"); }, 120s, 10ms))
        << qm_test::file_text(launcher_log);
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(one.manifest));
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "1");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
    EXPECT_TRUE(fs::exists(dir.path() / "quillmere-launcher.old"));
    EXPECT_TRUE(game.signal(0)) << "the game still runs";

    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(game_log);
    EXPECT_TRUE(qm_test::wait_while_running(launcher, 
        [&] { return qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(two.manifest) && !fs::exists(dir.path() / ".update"); },
        120s, 10ms))
        << qm_test::file_text(launcher_log);
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "2");
    EXPECT_FALSE(fs::exists(dir.path() / "data/b.json"));
    ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return launcher.catches(SIGTERM); }, 60s));
    EXPECT_EQ(launcher.stop(60s), 0);
}

// Play, as the launcher wires it: the launcher holds the folder alone, starts the real game and
// closes. The game has its shared hold while the launcher still holds the folder (it never waits
// for the launcher that started it), and keeps it once the launcher is gone.
TEST(launcher_and_game, the_game_that_play_starts_holds_the_folder_at_once) {
    qm_test::temp_folder dir;
    copy_program("quillmere-online", dir.path());
    qm_test::place_game_files(dir.path());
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
    game_copy copy;
    auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);

    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    // Also what it would do first if it went on: write its settings folder.
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return qm_test::log_says(log, "waiting for it to finish") || !fs::is_empty(user.path()); }, 120s, 10ms));
    ASSERT_TRUE(qm_test::log_says(log, "waiting for it to finish")) << "the game went on: " << qm_test::file_text(log);
    // Thirty rounds of its wait, each a pause.
    const long rounds = voluntary_switches(game.pid());
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return voluntary_switches(game.pid()) >= rounds + 30; }, 120s, 10ms));
    EXPECT_EQ(qm_test::file_text(log), waiting_line);
    EXPECT_EQ(locks_of(game.pid()), 0);
    EXPECT_TRUE(fs::is_empty(user.path())) << "it wrote nothing in the user folder";
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"quillmere-online", "shader"}));
    EXPECT_EQ(qm_test::x_windows_of(game.pid()), 0) << "it opened no window";
    EXPECT_TRUE(a_launcher_holds(dir.path()));

    launcher.release();
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return shared_holders(dir.path()) == std::vector<pid_t>{game.pid()}; }, 120s, 10ms));
    EXPECT_TRUE(qm_test::opens_its_window(game, log));
    EXPECT_TRUE(fs::exists(user.path() / "quillmere"));
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(game.pid()) / "exe"), program);
    EXPECT_FALSE(qm_test::log_says(log, restart_line));
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(log);
}

// A game started while a launcher holds the folder says what holds it, as a second launcher does:
// a launcher at work on the folder, or one whose work there is over and only keeps it open; and
// says it again when the one turns into the other. It starts once the launcher closes.
TEST(launcher_and_game, a_waiting_game_says_whether_the_launcher_works_on_the_folder_or_only_has_it_open) {
    struct row {
        const char* what;
        bool open_only_at_start;
        std::string said;  // once the launcher only has the folder open
    };
    const row rows[] = {
        {"at work, then done", false, waited_lines},
        {"done before the game started", true, std::string(open_line)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        game_copy copy;
        auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
        ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
        if (r.open_only_at_start) {
            ASSERT_TRUE(launcher.mark_open_only());
        }

        quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return qm_test::file_text(log).find('\n') != std::string::npos; }, 120s, 10ms));
        if (!r.open_only_at_start) {
            EXPECT_EQ(qm_test::file_text(log), waiting_line);
            ASSERT_TRUE(launcher.mark_open_only());
        }
        ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return qm_test::log_says(log, "waiting for it to close"); }, 120s, 10ms))
            << qm_test::file_text(log);
        EXPECT_EQ(qm_test::file_text(log), r.said);

        launcher.release();
        EXPECT_TRUE(qm_test::opens_its_window(game, log));
        EXPECT_EQ(qm_test::file_text(log).rfind(r.said, 0), 0u) << qm_test::file_text(log);
        ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
        EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(log);
    }
}

// A game started directly while the real launcher updates its folder to `next`: the release list
// comes once the game waits, so the update surely changes the folder while it waits.
class game_waits_through_an_update : public ::testing::Test {
protected:
    void SetUp() override {
        copy_program("quillmere-launcher", dir.path());
        game_bytes = qm_test::file_text(fs::absolute("quillmere-online"));
        ASSERT_FALSE(game_bytes.empty()) << "quillmere-online is built beside the tests";
        one.add("quillmere-online", game_bytes).add("data/a.json", "1").manifest.version = "1";
        next.manifest.version = "2";
        for (const auto& [path, content] : qm_test::game_files()) {
            one.add(path, content);
            next.add(path, content);
        }
    }
    void TearDown() override { game_waits = true; }

    // Serves `next` once the game waits, and starts the launcher; true once it holds the folder.
    bool start_launcher() {
        qm_test::serve_for_launcher(dir, site, one, next);
        site.on("GET", qm_test::store + "/manifest.json", [this](const qm_test::recorded_request&) {
            qm_test::wait_until([&] { return game_waits.load(); }, 60s, 10ms);
            return qm_test::website_answer::json(manifest_to_json(next.manifest));
        });
        fs::permissions(dir.path() / "quillmere-online", fs::perms::owner_all);
        program = fs::canonical(dir.path() / "quillmere-online");
        launcher.emplace(std::vector<std::string>{(dir.path() / "quillmere-launcher").string()}, launcher_log);
        return launcher->started() && qm_test::wait_while_running(*launcher, [&] { return a_launcher_holds(dir.path()); }, 120s, 10ms);
    }
    // Once the game says it waits: the release list goes out, and the launcher, once it has
    // installed it, closes.
    void update_and_close(quillmere::tools::child_process& game) {
        ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(game_log, "waiting for it to finish") || game.ended(); }, 120s, 10ms))
            << qm_test::file_text(game_log);
        game_waits = true;
        ASSERT_TRUE(qm_test::wait_while_running(*launcher, [&] { return qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(next.manifest); }, 120s, 10ms))
            << qm_test::file_text(launcher_log);
        // Its work done, the launcher keeps the folder open until it closes; the game says so.
        ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(game_log, "waiting for it to close") || game.ended(); }, 120s, 10ms))
            << qm_test::file_text(game_log);
        EXPECT_EQ(qm_test::file_text(game_log), waited_lines) << "the game waits while the launcher holds the folder";
        ASSERT_TRUE(qm_test::wait_while_running(*launcher, [&] { return launcher->catches(SIGTERM); }, 60s));
        EXPECT_EQ(launcher->stop(60s), 0) << qm_test::file_text(launcher_log);
    }

    qm_test::temp_folder dir, user, logs;
    std::string game_bytes;
    qm_test::release_fixture one, next;
    std::atomic<bool> game_waits{false};
    qm_test::test_website site;
    fs::path program;
    const fs::path game_log = logs.path() / "game.log", launcher_log = logs.path() / "launcher.log";
    std::optional<quillmere::tools::child_process> launcher;
};

// The update renames a new program over the one that waits. Once the launcher closes, the same
// process runs the new program from the folder, with the command line and the environment it was
// started with (and the mark of its one restart), before it loads anything; and the new program
// goes on to start. The player started it by a path relative to the folder above it: what runs is
// the program file itself, not whatever that path names from the game's folder.
TEST_F(game_waits_through_an_update, a_game_that_waited_through_an_update_runs_the_new_program) {
    // The next release's game: the same program with bytes after its end, which the system does
    // not load, so another file.
    next.add("quillmere-online", game_bytes + "release 2").add("data/a.json", "2");
    ASSERT_TRUE(start_launcher()) << qm_test::file_text(launcher_log);
    const end_when_done cleanup{program};

    // The game takes no options; whatever it is given must still reach the new program as given.
    const std::string relative = (program.parent_path().filename() / "quillmere-online").string();
    const std::vector<std::string> args{relative, "--as-given", "two words", ""};
    quillmere::tools::child_process game(args, game_log, {"APPDATA=" + user.str(), "QM_CARRIED=across the restart"},
                                         {.program = relative, .folder = program.parent_path().parent_path(), .held_at_exec = false});
    ASSERT_TRUE(game.started());
    update_and_close(game);
    const std::string command_line = std::string("") + args[0] + '\0' + args[1] + '\0' + args[2] + '\0' + args[3] + '\0';
    EXPECT_EQ(qm_test::bytes_of(program), qm_test::described(game_bytes + "release 2"));

    // The new program's window: the one that waited never opens one, so by now the restart is
    // done (the process holds its share the whole time, before the restart and after).
    ASSERT_TRUE(qm_test::opens_its_window(game, game_log));
    EXPECT_TRUE(runs_the_file_at(game.pid(), program)) << "the process runs the program file now in the folder";
    EXPECT_EQ(shared_holders(dir.path()), std::vector<pid_t>{game.pid()});
    EXPECT_EQ(proc_file(game.pid(), "cmdline"), command_line);
    const std::string environment = proc_file(game.pid(), "environ");
    EXPECT_NE(environment.find(std::string("QM_CARRIED=across the restart") + '\0'), std::string::npos);
    EXPECT_NE(environment.find(std::string("APPDATA=") + user.str() + '\0'), std::string::npos);
    const std::string mark = "QUILLMERE_RESTARTED=" + std::to_string(game.pid()) + ":";
    EXPECT_EQ(times_in(environment, mark), 1u) << "the mark of its one restart";
    // It restarted once, having loaded nothing: the first program wrote nothing but these lines.
    const std::string log = qm_test::file_text(game_log);
    EXPECT_EQ(log.substr(0, waited_lines.size() + restart_said.size()), waited_lines + restart_said);
    EXPECT_EQ(times_in(log, restart_line), 1u);
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(game_log);
}

// The next release drops the game's program: the game that waited through it ends, saying so,
// and loads nothing of the new release.
TEST_F(game_waits_through_an_update, a_release_that_drops_the_program_ends_the_game_that_waited) {
    next.add("data/a.json", "2").add("data/b.json", "new in 2");
    ASSERT_TRUE(start_launcher()) << qm_test::file_text(launcher_log);
    const end_when_done cleanup{program};
    quillmere::tools::child_process game({program.string()}, game_log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    update_and_close(game);
    EXPECT_FALSE(fs::exists(program));
    EXPECT_EQ(game.wait(120s), 1) << qm_test::file_text(game_log);
    EXPECT_EQ(qm_test::file_text(game_log),
              waited_lines +
                  "\033[31mquillmere-online: the update removed the game's program from its folder, so this old copy does not run on\033[0m\n");
    // It loaded nothing, and its log in the user folder says why it ended.
    EXPECT_EQ(qm_test::only_the_games_log(user.path()),
              "quillmere-online: the update removed the game's program from its folder, so this old copy does not run on\n");
}

// A game started from the folder and held by the system right after its exec, before its first
// look at the folder (so it holds nothing yet), while the real launcher updates the folder to
// `next` and closes.
class game_held_at_its_start : public ::testing::Test {
protected:
    void SetUp() override {
        game_bytes = qm_test::file_text(fs::absolute("quillmere-online"));
        ASSERT_FALSE(game_bytes.empty()) << "quillmere-online is built beside the tests";
        one.add("quillmere-online", game_bytes).add("data/a.json", "1").manifest.version = "1";
        next.manifest.version = "2";
        for (const auto& [path, content] : qm_test::game_files()) {
            one.add(path, content);
            next.add(path, content);
        }
    }

    // The game started and held, then the update done; false when either failed.
    bool update_under_a_held_game() {
        qm_test::serve_for_launcher(dir, site, one, next);
        qm_test::place_launcher(dir.path());
        fs::permissions(dir.path() / "quillmere-online", fs::perms::owner_all);
        program = fs::canonical(dir.path() / "quillmere-online");
        game.emplace(std::vector<std::string>{program.string()}, game_log, std::vector<std::string>{"APPDATA=" + user.str()},
                     quillmere::tools::start_options{.program = {}, .folder = {}, .held_at_exec = true});
        // Held by tracing it from its start (ptrace): the game did not start when that is refused.
        EXPECT_TRUE(game->started()) << "the game could not be started held at its exec (ptrace refused?)";
        if (!game->started()) return false;
        qm_test::launcher_run run(dir.path(), logs.path() / "launcher.log");
        const std::string status = run.final_status();
        EXPECT_EQ(status, "Updated. Ready to play.") << run.output();
        EXPECT_EQ(run.quit(), 0) << run.output();
        return status == "Updated. Ready to play.";
    }

    qm_test::temp_folder dir, user, logs;
    std::string game_bytes;
    qm_test::release_fixture one, next;
    qm_test::test_website site;
    fs::path program;
    const fs::path game_log = logs.path() / "game.log";
    std::optional<quillmere::tools::child_process> game;
};

// The update replaced the program: let go, the game finds the folder free and runs the new one in
// its place. Should the folder's program change once more before the restarted game looks (by
// hand: no launcher can, the share is held across the restart), the game runs as it is: it
// restarts once at most.
TEST_F(game_held_at_its_start, a_program_replaced_before_the_games_first_look_is_run_in_its_place_once) {
    next.add("quillmere-online", game_bytes + "release 2").add("data/a.json", "2");
    ASSERT_TRUE(update_under_a_held_game());
    ASSERT_EQ(qm_test::bytes_of(program), qm_test::described(game_bytes + "release 2"));
    EXPECT_FALSE(runs_the_file_at(game->pid(), program));

    // Let go, it restarts without having waited; held again just after that exec.
    ASSERT_TRUE(game->run_to_next_exec(120s)) << qm_test::file_text(game_log);
    EXPECT_EQ(qm_test::file_text(game_log), restart_said);
    EXPECT_TRUE(runs_the_file_at(game->pid(), program));
    EXPECT_EQ(shared_holders(dir.path()), std::vector<pid_t>{game->pid()}) << "the share is held across the restart";

    dir.write("quillmere-online.next", game_bytes + "by hand");
    fs::permissions(dir.path() / "quillmere-online.next", fs::perms::owner_all);
    fs::rename(dir.path() / "quillmere-online.next", program);
    ASSERT_TRUE(game->go_on());
    ASSERT_TRUE(qm_test::opens_its_window(*game, game_log));
    const std::string log = qm_test::file_text(game_log);
    EXPECT_EQ(log.substr(0, restart_said.size()), restart_said);
    EXPECT_EQ(log.substr(restart_said.size()).rfind(
                  "\033[33mquillmere-online: still not the program in the game's folder after a restart; running as it is\033[0m\n", 0),
              0u)
        << log;
    EXPECT_EQ(times_in(log, restart_line), 1u) << log;
    // The log in the user folder goes on across the restart: the first program's line stays.
    const std::string kept = qm_test::file_text(user.path() / "quillmere" / quillmere::game_log_name);
    EXPECT_EQ(kept.rfind(std::string(restart_line) + "\nquillmere-online: still not the program in the game's folder after a restart; running as it is\n", 0), 0u)
        << kept;
    ASSERT_TRUE(qm_test::wait_while_running(*game, [&] { return game->catches(SIGTERM); }, 60s));
    EXPECT_EQ(game->stop(60s), 0) << qm_test::file_text(game_log);
}

// The update dropped the program (moved into the launcher's working area, then deleted): let go,
// the game still knows its folder from the path it was started by, and ends saying why.
TEST_F(game_held_at_its_start, a_program_dropped_before_the_games_first_look_ends_the_game) {
    next.add("data/a.json", "2");
    ASSERT_TRUE(update_under_a_held_game());
    ASSERT_FALSE(fs::exists(program));
    ASSERT_TRUE(game->go_on());
    EXPECT_EQ(game->wait(120s), 1) << qm_test::file_text(game_log);
    EXPECT_EQ(qm_test::file_text(game_log),
              "\033[31mquillmere-online: the update removed the game's program from its folder, so this old copy does not run on\033[0m\n");
    EXPECT_EQ(qm_test::only_the_games_log(user.path()),
              "quillmere-online: the update removed the game's program from its folder, so this old copy does not run on\n");
}

// The program an update put in place cannot be run: the game says why and ends, rather than go
// on as the old program over the new release's files.
TEST(launcher_and_game, a_new_program_that_cannot_run_ends_the_game_that_waited) {
    game_copy copy;
    auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return qm_test::log_says(log, "waiting for it to finish"); }, 120s, 10ms)) << qm_test::file_text(log);

    // As an update puts a file in place: written beside it, renamed over it; not executable.
    dir.write("quillmere-online.new", "not a program");
    fs::rename(dir.path() / "quillmere-online.new", program);
    launcher.release();
    EXPECT_EQ(game.wait(120s), 1) << qm_test::file_text(log);
    EXPECT_TRUE(qm_test::log_says(log, restart_line));
    EXPECT_TRUE(qm_test::log_says(log, "quillmere-online: could not start the new program: Permission denied")) << qm_test::file_text(log);
    EXPECT_TRUE(qm_test::log_says(user.path() / "quillmere/quillmere-online.log", "could not start the new program: Permission denied"))
        << qm_test::only_the_games_log(user.path());
    EXPECT_EQ(qm_test::only_the_games_log(user.path()).find("it wrote more"), std::string::npos) << "it loaded nothing";
}

// The game run from a folder that holds nothing else (a hard link to it made elsewhere, as a
// player might to start it from a desktop folder): it says in one line that its files are
// missing there and ends, before any window (no window system or shader line before it), and
// its log in the user folder says the same.
TEST(launcher_and_game, a_game_run_from_a_folder_without_its_files_says_so_and_ends) {
    qm_test::temp_folder dir, user, logs;
    std::error_code ec;
    fs::create_hard_link(fs::absolute("quillmere-online"), dir.path() / "quillmere-online", ec);
    if (ec) copy_program("quillmere-online", dir.path());
    const fs::path log = logs.path() / "game.log";
    quillmere::tools::child_process game({(dir.path() / "quillmere-online").string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    // Ended, or (wrongly) showing a window: whichever comes first.
    ASSERT_TRUE(qm_test::wait_until([&] { return game.ended() || qm_test::x_windows_of(game.pid()) > 0; }, 120s, 20ms));
    EXPECT_EQ(game.wait(0ms), 1) << qm_test::file_text(log);
    const std::string line = "quillmere-online: the game's files are missing from " + fs::canonical(dir.path()).string() +
                             " (there is no shader/default_vert.glsl); start the game from the folder it is installed in";
    EXPECT_EQ(qm_test::file_text(log), "\033[31m" + line + "\033[0m\n");
    EXPECT_EQ(qm_test::only_the_games_log(user.path()), line + "\n");
}

// What lies at the game's log in the user folder, run by run: a FIFO nobody reads, a hard link or
// a symbolic link to a file of the player's elsewhere, a folder. The game says in one line why it
// keeps no log there and goes on to its window; SIGTERM ends it; what lies there, and the file
// elsewhere, stay as they were. Its own file from an earlier run is emptied and written afresh.
TEST(game_log_place, nothing_at_the_games_log_holds_the_game_or_takes_its_lines_elsewhere) {
    for (const auto& way : qm_test::planted_ways) {
        SCOPED_TRACE(way.name);
        game_copy copy;
        auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
        const qm_test::planted_at spot(user.path() / "quillmere" / quillmere::game_log_name, way.what);
        quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
        ASSERT_TRUE(game.started());
        EXPECT_TRUE(qm_test::opens_its_window(game, log));
        EXPECT_EQ(qm_test::file_text(log).rfind(qm_test::no_log_kept_line(spot.path(), way.what), 0), 0u) << qm_test::file_text(log);
        EXPECT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
        EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(log);
        EXPECT_EQ(spot.planted_changed(), "");
        EXPECT_EQ(spot.outside_changed(), "");
    }
    // Its own, from an earlier run.
    game_copy copy;
    auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
    const fs::path own = user.write(std::string("quillmere/") + quillmere::game_log_name, "a line of an earlier run\n");
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(qm_test::opens_its_window(game, log));
    ASSERT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(log);
    const std::string kept = qm_test::file_text(own);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept.find("earlier run"), std::string::npos) << kept;
    EXPECT_EQ(kept.find('\033'), std::string::npos) << "no colour codes";
}

// A file of another user's at the game's log: the game, root or not, says in one line why it
// keeps no log there and goes on to its window; the file keeps its bytes and its owner.
TEST(game_log_place, a_file_of_another_users_at_the_games_log_is_left_as_it_is) {
    game_copy copy;
    auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
    const fs::path file = user.path() / "quillmere" / quillmere::game_log_name;
    if (!qm_test::another_users_file(file, "another user's lines\n"))
        GTEST_SKIP() << "a file cannot be given to another user here (it needs root): " << std::strerror(errno);
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(qm_test::opens_its_window(game, log));
    EXPECT_EQ(qm_test::file_text(log).rfind(qm_test::no_log_kept_line(file, "it belongs to another user"), 0), 0u)
        << qm_test::file_text(log);
    EXPECT_TRUE(qm_test::wait_while_running(game, [&] { return game.catches(SIGTERM); }, 60s));
    EXPECT_EQ(game.stop(60s), 0) << qm_test::file_text(log);
    EXPECT_EQ(qm_test::file_text(file), "another user's lines\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, qm_test::another_user);
}

// Over swap work a kill left (a journal that names a record other than the one in place, or one
// that cannot be read) the game runs the launcher in its place; with no launcher in its folder it
// says why and what to do, ends with status 1 before any window, and its log in the user folder
// says the same. The swap work is left as it was.
TEST(launcher_and_game, a_game_over_a_cut_short_update_without_its_launcher_says_so_and_ends) {
    struct row {
        const char* name;
        std::string journal, said;
    };
    const row rows[] = {
        {"a swap cut short", R"({"record_sha256": ")" + std::string(64, 'a') + R"(", "files": []})",
         "an update of the game's files was cut short, so they are not one whole release; the launcher starts in the game's place to "
         "finish it"},
        {"a journal that cannot be read", R"({"record_sha2)",
         "an update of the game's files was cut short and what it left cannot be read, so they may not be one whole release; the launcher "
         "starts in the game's place to repair them"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        game_copy copy;
        const auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
        ASSERT_FALSE(fs::exists(dir.path() / qm_test::launcher_name));
        dir.write(".update/journal.json", r.journal);
        quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
        ASSERT_TRUE(game.started());
        // Ended, or (wrongly) showing a window: whichever comes first.
        ASSERT_TRUE(qm_test::wait_until([&] { return game.ended() || qm_test::x_windows_of(game.pid()) > 0; }, 120s, 20ms));
        EXPECT_EQ(game.wait(0ms), 1) << qm_test::file_text(log);
        const std::string lines = "quillmere-online: " + r.said +
                                  "\nquillmere-online: could not start the launcher (No such file or directory); start it to settle the update\n";
        EXPECT_EQ(qm_test::file_text(log), "\033[31mquillmere-online: " + r.said + "\033[0m\n\033[31mquillmere-online: could not start the "
                                           "launcher (No such file or directory); start it to settle the update\033[0m\n");
        EXPECT_EQ(qm_test::only_the_games_log(user.path()), lines);
        EXPECT_EQ(qm_test::file_text(dir.path() / ".update/journal.json"), r.journal);
    }
}

// The flags of the process's descriptor, as the system shows them (octal in fdinfo).
long descriptor_flags(pid_t pid, int fd) {
    std::istringstream in(proc_file(pid, ("fdinfo/" + std::to_string(fd)).c_str()));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("flags:", 0) == 0) return std::stol(line.substr(6), nullptr, 8);
    return -1;
}

// A restart mark the player's environment makes up (the game's own pid, as `exec env` keeps it)
// names no file the game was restarted into: it switches no check off, so the game that waited
// through an update runs the new program as any other does; and a mark naming a standard stream
// leaves that stream's flags alone.
TEST(launcher_and_game, a_restart_mark_the_players_environment_makes_up_switches_no_check_off) {
    const std::string game_bytes = qm_test::file_text(fs::absolute("quillmere-online"));
    ASSERT_FALSE(game_bytes.empty()) << "quillmere-online is built beside the tests";
    for (const std::string descriptor : {"7", "1"}) {
        SCOPED_TRACE("QUILLMERE_RESTARTED=<its pid>:" + descriptor);
        game_copy copy;
        auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
        ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
        // The shell's pid is the game's: exec keeps it.
        quillmere::tools::child_process game({"/bin/sh", "-c", "exec env QUILLMERE_RESTARTED=$$:" + descriptor + " \"$0\"", program.string()}, log,
                                             {"APPDATA=" + user.str()});
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(log, "waiting for it to finish") || game.ended(); }, 120s, 10ms));
        ASSERT_FALSE(game.ended()) << qm_test::file_text(log);

        // As an update puts a new program in place.
        dir.write("quillmere-online.new", game_bytes + "release 2");
        fs::permissions(dir.path() / "quillmere-online.new", fs::perms::owner_all);
        fs::rename(dir.path() / "quillmere-online.new", program);
        launcher.release();
        ASSERT_TRUE(qm_test::opens_its_window(game, log));
        EXPECT_TRUE(runs_the_file_at(game.pid(), program)) << qm_test::file_text(log);
        EXPECT_EQ(times_in(qm_test::file_text(log), restart_line), 1u) << qm_test::file_text(log);
        EXPECT_FALSE(qm_test::log_says(log, "running as it is")) << qm_test::file_text(log);
        const long flags = descriptor_flags(game.pid(), 1);
        ASSERT_GE(flags, 0);
        EXPECT_EQ(flags & O_CLOEXEC, 0) << "its standard output is handed on to what it starts, as ever";
    }
}

// Where /proc shows nothing, the game cannot tell the file it runs from its folder's program: it
// restarts into the folder's program once, saying so, and then runs, saying it still cannot tell.
TEST(launcher_and_game, without_proc_the_game_restarts_once_and_says_it_cannot_tell) {
    game_copy copy;
    const auto& [dir, user, logs, program, cleanup, log, launcher] = copy;
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()},
                                         {.program = {}, .folder = {}, .held_at_exec = false, .without_proc = true});
    if (!game.started()) GTEST_SKIP() << "no mount namespace with an empty /proc here (it needs root)";
    const std::string still = "\033[33mquillmere-online: still cannot tell whether the program in the game's folder is this one after a "
                              "restart; running as it is\033[0m\n";
    // A second restart is a loop: seen there, not when the wait runs out.
    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(log, "running as it is") || game.ended() || qm_test::restarts_in(log) > 1; },
                                    120s, 10ms))
        << qm_test::file_text(log);
    ASSERT_EQ(qm_test::restarts_in(log), 1u) << qm_test::file_text(log);
    EXPECT_EQ(qm_test::file_text(log).rfind("\033[32mquillmere-online: cannot tell whether the program in the game's folder is this one; "
                                          "restarting into it\033[0m\n" + still,
                                          0),
              0u)
        << qm_test::file_text(log);
    EXPECT_FALSE(game.ended()) << qm_test::file_text(log);
}

// A mounted folder unmounted at the end, whatever happens.
struct mounted_folder {
    fs::path folder;
    bool mounted = false;
    ~mounted_folder() {
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
};

// The file the game runs and its folder's program share an inode number on two file systems (two
// fresh memory file systems number their files alike): they are two files, told apart by their
// device, and the game restarts into its folder's program.
TEST(launcher_and_game, a_program_with_the_same_inode_on_another_device_is_another_program) {
    qm_test::temp_folder base, user, logs;
    const fs::path dir = base.path() / "game", spare = base.path() / "spare";
    fs::create_directory(dir);
    fs::create_directory(spare);
    mounted_folder first{dir}, other{spare}, second{dir};
    if (::mount("none", dir.c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "no file systems mounted here (it needs root): " << std::strerror(errno);
    first.mounted = true;
    const std::string game_bytes = qm_test::file_text(fs::absolute("quillmere-online"));
    ASSERT_FALSE(game_bytes.empty()) << "quillmere-online is built beside the tests";
    const auto place = [&](const fs::path& folder, const std::string& bytes) {
        std::ofstream(folder / "quillmere-online", std::ios::binary) << bytes;
        fs::permissions(folder / "quillmere-online", fs::perms::owner_all);
        qm_test::place_game_files(folder);
        struct stat s {};
        ::stat((folder / "quillmere-online").c_str(), &s);
        return s;
    };
    const struct stat running = place(dir, game_bytes);
    const fs::path program = dir / "quillmere-online";
    const end_when_done cleanup{program};
    folder_lock launcher;
    ASSERT_EQ(launcher.try_take(dir), lock_outcome::taken);
    const fs::path log = logs.path() / "game.log";
    quillmere::tools::child_process game({program.string()}, log, {"APPDATA=" + user.str()});
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(log, "waiting for it to finish") || game.ended(); }, 120s, 10ms));

    // Another file system, its program made as the first one was, then shown in the folder's
    // place whole (the game, trying the folder again and again, never sees it without it).
    ASSERT_EQ(::mount("none", spare.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    other.mounted = true;
    const struct stat now = place(spare, game_bytes + "release 2");
    if (now.st_ino != running.st_ino) GTEST_SKIP() << "this system's memory file systems do not number their files alike";
    ASSERT_NE(now.st_dev, running.st_dev);
    ASSERT_EQ(::mount(spare.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    second.mounted = true;
    launcher.release();

    ASSERT_TRUE(qm_test::opens_its_window(game, log));
    EXPECT_TRUE(qm_test::log_says(log, restart_said)) << qm_test::file_text(log);
    EXPECT_TRUE(runs_the_file_at(game.pid(), program)) << "it runs the folder's program now";
}

}  // namespace
