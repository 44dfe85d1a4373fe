// The real launcher killed (SIGKILL, as a crash, the out-of-memory killer or a power cut would) in
// the middle of its swap, early, halfway or late, with the game's program the first or the last
// file it puts in place: the folder then holds files of both releases under the update's journal.
// The real game, whether it waited for that launcher, was held by the system at its start before
// its first look, or was started after the kill, never runs on that folder: once it holds its
// share it sees the journal before anything else and ends with one line, having loaded nothing and
// changed nothing. The next launcher settles the folder into the new release whole, and the game
// its Play starts opens its window over that. When only the clean-up is left (the new release
// whole and recorded, a folder of the player's waiting to be kept), the game runs, restarting
// into the new program when it waited in the old one.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/manifest.hpp"
#include "tests/support/folder_holders.hpp"
#include "tests/support/game_window.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/spoiled_journal.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_windows.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillmere::launcher::manifest_to_json;

constexpr std::string_view game_name = "quillmere-online";
const std::string waited_said = "\033[33mquillmere-online: a launcher is updating the game's files; waiting for it to finish\033[0m\n";
const std::string cut_short_line =
    "quillmere-online: an update of the game's files was cut short, so they are not one whole release; the launcher starts in the game's "
    "place to finish it";
const std::string cut_short_said = "\033[31m" + cut_short_line + "\033[0m\n";

enum class kill_point { early, halfway, late };
enum class game_start {
    waiting,         // started while the launcher holds the folder: it waits for it
    held_at_start,   // started before the launcher and held by the system before its first look
    after_the_kill,  // started once the launcher is gone
};

struct cut_short_row {
    std::string name;
    bool program_first = true;
    kill_point at = kill_point::halfway;
    game_start game = game_start::waiting;
};

void PrintTo(const cut_short_row& row, std::ostream* out) { *out << row.name; }

std::vector<cut_short_row> cut_short_rows() {
    std::vector<cut_short_row> rows;
    const std::pair<kill_point, const char*> points[] = {{kill_point::early, "early"}, {kill_point::halfway, "halfway"}, {kill_point::late, "late"}};
    for (const bool first : {true, false})
        for (const auto& [at, point] : points)
            for (const auto& [game, how] : {std::pair{game_start::waiting, "a_waiting_game"}, std::pair{game_start::after_the_kill, "a_game_started_after"}})
                rows.push_back({std::string(how) + "_killed_" + point + (first ? "_program_first" : "_program_last"), first, at, game});
    for (const bool first : {true, false})
        rows.push_back({std::string("a_game_held_at_its_start_killed_halfway") + (first ? "_program_first" : "_program_last"), first,
                        kill_point::halfway, game_start::held_at_start});
    return rows;
}

// Two releases of the game, its program and 40 data files each, the second changing them all,
// dropping one and adding one; the second lists the program first or last, which is the order its
// files are put in place.
struct two_releases {
    qm_test::release_fixture one, two;
    std::string program_of_one, program_of_two;

    explicit two_releases(bool program_first) {
        program_of_one = qm_test::file_text(fs::absolute(game_name));
        program_of_two = program_of_one + "release 2";  // bytes past the program's end, which the system does not load
        one.add(std::string(game_name), program_of_one);
        if (program_first) two.add(std::string(game_name), program_of_two);
        for (const auto& [path, content] : qm_test::game_files()) {
            one.add(path, content);
            two.add(path, content);
        }
        two.add("data/added.json", "new in two");
        for (int i = 0; i < 40; ++i) {
            const std::string path = "data/d" + std::to_string(i) + ".json";
            one.add(path, "{\"d" + std::to_string(i) + "\": \"of one\"}");
            two.add(path, "{\"d" + std::to_string(i) + "\": \"of two\"}");
        }
        one.add("data/gone.json", "dropped by two");
        if (!program_first) two.add(std::string(game_name), program_of_two);
        one.manifest.version = "1";
        two.manifest.version = "2";
    }
};

// How many of the files two releases both list hold each one's content in `dir`.
std::pair<int, int> files_of_each(const fs::path& dir, const qm_test::release_fixture& one, const qm_test::release_fixture& two) {
    std::map<std::string, std::string> of_two;
    for (const auto& f : two.manifest.files) of_two[f.path] = two.objects.at(f.sha256);
    int first = 0, second = 0;
    for (const auto& f : one.manifest.files) {
        const auto it = of_two.find(f.path);
        if (it == of_two.end()) continue;
        const std::string now = qm_test::file_text(dir / f.path);
        first += now == one.objects.at(f.sha256);
        second += now == it->second;
    }
    return {first, second};
}

class update_cut_short : public ::testing::TestWithParam<cut_short_row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
        ASSERT_TRUE(fs::exists(fs::absolute(game_name))) << "built beside the tests";
    }

    // A folder with release one installed, its website offering two. The release list is held
    // until the test lets it go: a launcher the game is to wait for starts its swap only once the
    // game waits.
    void prepare(const qm_test::temp_folder& folder) {
        qm_test::serve_for_launcher(folder, site, releases.one, releases.two);
        site.on("GET", qm_test::store + "/manifest.json", [this](const qm_test::recorded_request&) {
            qm_test::wait_until([&] { return release_list_goes.load(); }, 120s, 10ms);
            return qm_test::website_answer::json(manifest_to_json(releases.two.manifest));
        });
        fs::permissions(folder.path() / game_name, fs::perms::owner_all);
        qm_test::place_launcher(folder.path());
    }

    // The number of the fault library's call at which the launcher is killed: just before the
    // k-th file the swap moves into place (k of all of them), as learnt from an update that ran
    // through. Files before it are in place, it and those after are not.
    long kill_call(kill_point at) {
        qm_test::temp_folder learnt;
        prepare(learnt);
        const auto calls = qm_test::calls_of_an_update(learnt.path(), logs.path());
        std::vector<qm_test::watched_call> into_place;
        for (const auto& c : qm_test::swap_steps(calls, false))
            if (c.what == "rename" && c.paths.starts_with(".update/new/")) into_place.push_back(c);
        // Every file of two that one does not hold the same.
        std::size_t changed = 0;
        for (const auto& f : releases.two.manifest.files)
            changed += std::none_of(releases.one.manifest.files.begin(), releases.one.manifest.files.end(), [&](const auto& o) { return o == f; });
        EXPECT_EQ(into_place.size(), changed) << qm_test::file_text(logs.path() / "calls.log");
        if (into_place.size() < 4) return -1;
        const std::size_t k = at == kill_point::early ? 2 : at == kill_point::halfway ? into_place.size() / 2 : into_place.size() - 1;
        return into_place[k].number;
    }

    std::vector<std::string> game_env(const qm_test::temp_folder& user) { return {"APPDATA=" + user.str()}; }

    const cut_short_row& row = GetParam();
    two_releases releases{row.program_first};
    std::atomic<bool> release_list_goes{true};
    qm_test::test_website site;
    qm_test::temp_folder dir, user, logs;
};

TEST_P(update_cut_short, the_game_never_runs_on_a_folder_the_swap_left_half_done) {
    const long kill_at = kill_call(row.at);
    ASSERT_GE(kill_at, 0);
    prepare(dir);
    const fs::path program = fs::canonical(dir.path() / game_name);
    const fs::path launcher = fs::canonical(dir.path() / qm_test::launcher_name);
    const qm_test::end_when_done cleanup{program}, launcher_cleanup{launcher};
    const fs::path game_log = logs.path() / "game.log";
    // The game, which runs the launcher in its place over a swap cut short (its script and its
    // environment go on to the launcher).
    std::optional<qm_test::launcher_run> game;
    const auto start_game = [&](bool held) { game.emplace(dir.path(), game_log, game_env(user), qm_test::launcher_start{game_name.data(), held}); };

    if (row.game == game_start::held_at_start) {
        start_game(true);
        ASSERT_TRUE(game->started()) << "the game could not be started held at its exec (ptrace refused?)";
    }
    release_list_goes = row.game != game_start::waiting;
    {
        qm_test::launcher_run killed(dir.path(), logs.path() / "killed.log", qm_test::faults_acting(dir.path(), "kill", kill_at));
        ASSERT_TRUE(killed.started());
        if (row.game == game_start::waiting) {
            ASSERT_TRUE(qm_test::wait_while_running(killed, [&] { return qm_test::a_launcher_holds(dir.path()); }, 120s, 10ms)) << killed.output();
            start_game(false);
            ASSERT_TRUE(game->started());
            ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(game_log, "waiting for it to finish") || game->ended(); }, 120s, 10ms));
            ASSERT_EQ(qm_test::file_text(game_log), waited_said);
            release_list_goes = true;
        }
        ASSERT_EQ(killed.killed(), SIGKILL) << killed.output();
    }
    if (row.game == game_start::after_the_kill) {
        // What the game finds, by content: files of both releases under the journal, the program
        // of the one whose files came first.
        const auto [of_one, of_two] = files_of_each(dir.path(), releases.one, releases.two);
        EXPECT_GT(of_one, 0);
        EXPECT_GT(of_two, 0);
        EXPECT_TRUE(fs::exists(dir.path() / ".update/journal.json"));
        EXPECT_EQ(qm_test::bytes_of(program), qm_test::described(row.program_first ? releases.program_of_two : releases.program_of_one));
        start_game(false);
    }
    if (row.game == game_start::held_at_start) {
        ASSERT_TRUE(game->go_on());
    }

    // The game says why, having loaded nothing, and the launcher runs in its place (the same
    // process): it settles the folder into the new release whole and offers Play.
    const std::string settled = game->final_status();
    EXPECT_TRUE(settled == "Up to date." || settled == "Updated. Ready to play.") << settled << "\n" << game->output();
    EXPECT_EQ(game->header(), "Version 2");
    EXPECT_EQ(qm_test::file_text(game_log).rfind((row.game == game_start::waiting ? waited_said : std::string()) + cut_short_said, 0), 0u)
        << game->output();
    EXPECT_TRUE(qm_test::runs_the_file_at(game->pid(), launcher));
    EXPECT_EQ(qm_test::only_the_games_log(user.path()), cut_short_line + "\n") << "it loaded nothing, and its log says why";
    std::string why;
    EXPECT_EQ(qm_test::whole_release(dir.path(), {&releases.one, &releases.two}, &releases.two, why, {qm_test::launcher_name}),
              &releases.two)
        << why;
    if (row.game != game_start::after_the_kill) {
        EXPECT_EQ(game->quit(), 0) << game->output();
        return;
    }
    // The launcher closes in the frame Play is pressed, before it could say the click was done.
    game->run("click Play");
    // The game, holding the folder, with its window open.
    pid_t played = 0;
    ASSERT_TRUE(qm_test::wait_until(
        [&] {
            const auto games = qm_test::running(program);
            const auto holders = qm_test::shared_holders(dir.path());
            played = games.size() == 1 && std::find(holders.begin(), holders.end(), games[0]) != holders.end() ? games[0] : 0;
            // The launcher starts the game before it closes: with neither running, nothing comes.
            return (played != 0 && qm_test::x_windows_of(played) > 0) || (games.empty() && game->ended());
        },
        120s, 20ms))
        << game->output();
    ASSERT_NE(played, 0) << "the game Play started ended: " << game->output();
    EXPECT_TRUE(qm_test::runs_the_file_at(played, program));
    EXPECT_EQ(qm_test::whole_release(dir.path(), {&releases.one, &releases.two}, &releases.two, why, {qm_test::launcher_name}),
              &releases.two)
        << why;
    EXPECT_EQ(game->wait(120s), 0) << "the launcher closed once the game ran: " << game->output();
    // Its shutdown is not what is looked at here (on a loaded machine it may still be loading).
    EXPECT_EQ(::kill(played, SIGKILL), 0);
    EXPECT_TRUE(qm_test::wait_until([&] { return qm_test::shared_holders(dir.path()).empty(); }, 120s, 10ms));
}

// A kill in the clean-up, just before a folder of the player's that stood where the new release has
// a file was to be kept beside it: the new release is whole and recorded, and the folder waits in
// the working area under the journal. The game that waited through it runs: it restarts into the
// new program and opens its window. Once the names to keep the folder under are all taken, a
// launcher says the release is installed and what waits, updates nothing, and its Play starts the
// game; once one is free, the folder is kept under it.
TEST(update_left_to_clean_up, the_game_runs_and_the_launcher_says_what_waits) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
    const std::string program_of_one = qm_test::file_text(fs::absolute(game_name));
    ASSERT_FALSE(program_of_one.empty()) << "built beside the tests";
    qm_test::release_fixture one, two;
    one.add(std::string(game_name), program_of_one).add("data/cfg/x.txt", "x of one").add("data/a.json", "a of one");
    two.add(std::string(game_name), program_of_one + "release 2").add("data/cfg", "a file now").add("data/a.json", "a of two");
    for (const auto& [path, content] : qm_test::game_files()) {
        one.add(path, content);
        two.add(path, content);
    }
    one.manifest.version = "1";
    two.manifest.version = "2";
    std::atomic<bool> release_list_goes{true};
    qm_test::test_website site;
    qm_test::temp_folder dir, learnt, user, logs;
    const auto prepare = [&](const qm_test::temp_folder& folder) {
        qm_test::serve_for_launcher(folder, site, one, two);
        site.on("GET", qm_test::store + "/manifest.json", [&](const qm_test::recorded_request&) {
            qm_test::wait_until([&] { return release_list_goes.load(); }, 120s, 10ms);
            return qm_test::website_answer::json(manifest_to_json(two.manifest));
        });
        fs::permissions(folder.path() / game_name, fs::perms::owner_all);
        qm_test::place_launcher(folder.path());
        folder.write("data/cfg/mine.txt", "the player's");
    };
    const auto kept_name = [](int n) { return "data/cfg.old" + (n == 1 ? std::string() : "." + std::to_string(n)); };

    // The call that keeps the folder, learnt from an update that ran through.
    prepare(learnt);
    long keeping = -1;
    for (const auto& c : qm_test::calls_of_an_update(learnt.path(), logs.path()))
        if (c.what == "rename" && c.paths.ends_with(" -> data/cfg.old")) keeping = c.number;
    ASSERT_GE(keeping, 0) << qm_test::file_text(logs.path() / "calls.log");

    prepare(dir);
    const fs::path program = fs::canonical(dir.path() / game_name);
    const qm_test::end_when_done cleanup{program};
    const fs::path game_log = logs.path() / "game.log";
    std::optional<quillmere::tools::child_process> game;
    release_list_goes = false;
    {
        qm_test::launcher_run launcher(dir.path(), logs.path() / "killed.log", qm_test::faults_acting(dir.path(), "kill", keeping));
        ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return qm_test::a_launcher_holds(dir.path()); }, 120s, 10ms)) << launcher.output();
        game.emplace(std::vector<std::string>{program.string()}, game_log, std::vector<std::string>{"APPDATA=" + user.str()});
        ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::log_says(game_log, "waiting for it to finish") || game->ended(); }, 120s, 10ms));
        release_list_goes = true;
        ASSERT_EQ(launcher.killed(), SIGKILL) << launcher.output();
    }
    // The new release, whole and recorded; the player's folder under the journal.
    const auto waiting = [&] {
        for (const auto& e : fs::recursive_directory_iterator(dir.path() / ".update"))
            if (e.path().filename() == "mine.txt") return qm_test::file_text(e.path());
        return std::string();
    };
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(two.manifest));
    for (const auto& f : two.manifest.files) EXPECT_EQ(qm_test::bytes_of(dir.path() / f.path), qm_test::described(two.objects.at(f.sha256))) << f.path;
    EXPECT_TRUE(fs::exists(dir.path() / ".update/journal.json"));
    EXPECT_EQ(waiting(), "the player's");

    // The game that waited restarts into the new program and runs.
    ASSERT_TRUE(qm_test::opens_its_window(*game, game_log));
    EXPECT_TRUE(qm_test::runs_the_file_at(game->pid(), program));
    EXPECT_EQ(qm_test::file_text(game_log).rfind(
                  waited_said + "\033[32mquillmere-online: the program in the game's folder is not this one (an update replaced it); "
                                "restarting into it\033[0m\n",
                  0),
              0u)
        << qm_test::file_text(game_log);
    for (int n = 1; n <= 100; ++n) dir.write(kept_name(n), "the player's own");
    game.reset();  // killed and reaped: its shutdown is not what is looked at here

    // Every name taken: the launcher says what is installed and what waits, and Play starts the game.
    {
        qm_test::temp_folder player;
        qm_test::launcher_run run(dir.path(), logs.path() / "waits.log", {"APPDATA=" + player.str()});
        EXPECT_EQ(run.final_status(), "Version 2 is installed, but what stood in place of data/cfg waits in .update/old: none of the names "
                                      "data/cfg.old to data/cfg.old.100 is free to keep it under. Nothing more is updated until that changes.")
            << run.output();
        EXPECT_EQ(run.header(), "Version 2");
        run.run("click Play");
        pid_t played = 0;
        EXPECT_TRUE(qm_test::wait_until(
            [&] {
                const auto games = qm_test::running(program);
                played = games.size() == 1 ? games[0] : 0;
                return (played != 0 && qm_test::x_windows_of(played) > 0) || (games.empty() && run.ended());
            },
            120s, 20ms))
            << run.output();
        EXPECT_EQ(run.wait(120s), 0) << run.output();
        if (played != 0) ::kill(played, SIGKILL);
        EXPECT_TRUE(qm_test::wait_until([&] { return qm_test::shared_holders(dir.path()).empty(); }, 120s, 10ms));
    }
    EXPECT_EQ(waiting(), "the player's");

    // The last name tried is free: the folder is kept under it.
    fs::remove(dir.path() / kept_name(100));
    {
        qm_test::launcher_run run(dir.path(), logs.path() / "kept.log");
        EXPECT_EQ(run.final_status(), "Up to date.") << run.output();
        EXPECT_EQ(run.quit(), 0) << run.output();
    }
    EXPECT_EQ(qm_test::file_text(dir.path() / kept_name(100) / "mine.txt"), "the player's");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// Where the real launcher is killed before its journal is spoiled.
enum class cut_at {
    before_any_move,  // new files written in the working area, none moved in yet
    mixed,            // the game's program and data/new00 of two in place, the player's data/new00 set aside
    in_the_clean_up,  // two whole and recorded, the player's data/new00 not yet kept beside it
};

struct spoiled_row {
    std::string name;
    cut_at at;
    std::vector<qm_test::spoiled_way> ways;
};
void PrintTo(const spoiled_row& row, std::ostream* out) { *out << row.name; }

// The player's own files: where release two puts a new file, and in a folder two turns into a file.
const std::vector<std::pair<std::string, std::string>> players_own = {{"data/new00", "the player's new00"},
                                                                      {"data/cfg/mine.txt", "the player's mine.txt"}};

// Release one installed with the player's files, its website offering two, whose files are put in
// place in this order: the game's program, half the data, data/new00, the other half, data/cfg.
class journal_spoiled_after_a_kill : public ::testing::TestWithParam<spoiled_row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
        const std::string program = qm_test::file_text(fs::absolute(game_name));
        ASSERT_FALSE(program.empty()) << "built beside the tests";
        program_of_two = program + "release 2";
        one.add(std::string(game_name), program).add("data/cfg/x.txt", "x of one");
        two.add(std::string(game_name), program_of_two);
        for (const auto& [path, content] : qm_test::game_files()) {
            one.add(path, content);
            two.add(path, content);
        }
        for (int i = 0; i < 8; ++i) {
            const std::string path = "data/d" + std::to_string(i) + ".json";
            one.add(path, path + " of one");
            if (i == 4) two.add("data/new00", "new00 of two");
            two.add(path, path + " of two");
        }
        two.add("data/cfg", "a file now");
        one.manifest.version = "1";
        two.manifest.version = "2";
        silent_url = closed.url();
    }

    void prepare(const qm_test::temp_folder& folder) {
        qm_test::serve_for_launcher(folder, site, one, two);
        fs::permissions(folder.path() / game_name, fs::perms::owner_all);
        qm_test::place_launcher(folder.path());
        for (const auto& [path, content] : players_own) folder.write(path, content);
    }

    // The fault library's call to kill the launcher at, learnt from an update that ran through.
    long kill_call(cut_at at) {
        qm_test::temp_folder learnt;
        prepare(learnt);
        for (const auto& c : qm_test::calls_of_an_update(learnt.path(), logs.path())) {
            if (at == cut_at::before_any_move && c.what == "link" && c.paths.ends_with(" -> .update/new/f1")) return c.number;
            if (at == cut_at::mixed && c.what == "rename" && c.paths.ends_with(" -> data/new00")) return c.number + 1;
            if (at == cut_at::in_the_clean_up && c.what == "rename" && c.paths.ends_with(" -> data/new00.old")) return c.number;
        }
        ADD_FAILURE() << "no such call: " << qm_test::file_text(logs.path() / "calls.log");
        return -1;
    }

    void point_at(const fs::path& folder, const std::string& url) {
        std::ofstream(folder / "settings.default.json", std::ios::trunc) << R"({"site_url": ")" << url << R"("})";
    }

    // Every file of two holds its bytes, and two is recorded.
    std::string not_two(const fs::path& folder) {
        std::string why;
        for (const auto& f : two.manifest.files)
            if (qm_test::bytes_of(folder / f.path) != qm_test::described(two.objects.at(f.sha256))) why += f.path + " ";
        if (qm_test::file_text(folder / "installed.json") != manifest_to_json(two.manifest)) why += "the record";
        return why;
    }

    qm_test::refused_port closed;  // the website of a player offline
    std::string program_of_two, silent_url;
    qm_test::release_fixture one, two;
    qm_test::test_website site;
    qm_test::temp_folder logs;
};

// Killed, then its journal spoiled: the folder's state is unknown (but where the spoiled
// journal still names the record in place, which is whole). The game started directly says so,
// loads nothing and runs the launcher in its place; without the website the launcher keeps what
// the update left whole beside the folder, says so and keeps Play off; with it, it makes the
// folder release two whole by content and offers Play, which opens the game's window. The
// player's files are found by their bytes after each.
TEST_P(journal_spoiled_after_a_kill, the_game_runs_over_one_release_only_and_nothing_of_the_players_is_lost) {
    const spoiled_row& row = GetParam();
    const long kill_at = kill_call(row.at);
    ASSERT_GE(kill_at, 0);
    qm_test::temp_folder killed;
    prepare(killed);
    {
        qm_test::launcher_run run(killed.path(), logs.path() / "killed.log", qm_test::faults_acting(killed.path(), "kill", kill_at));
        ASSERT_EQ(run.killed(), SIGKILL) << run.output();
    }
    ASSERT_TRUE(fs::exists(killed.path() / ".update/journal.json"));
    const bool whole = row.at == cut_at::in_the_clean_up;
    EXPECT_EQ(not_two(killed.path()).empty(), whole) << "what the kill left, by content";
    const std::string unaccounted = "quillmere-online: an update of the game's files was cut short and what it left cannot be read, so they may "
                                    "not be one whole release; the launcher starts in the game's place to repair them";
    int runs = 0;
    for (const auto& way : row.ways) {
        SCOPED_TRACE(way.name);
        qm_test::temp_folder dir, outside;
        fs::copy(killed.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const fs::path program = dir.path() / game_name;
        const qm_test::end_when_done cleanup{program}, launcher_cleanup{dir.path() / qm_test::launcher_name};
        const std::string journal = qm_test::file_text(dir.path() / ".update/journal.json");
        qm_test::spoil(dir.path(), way.how, outside.path());
        // Only a journal that still names the record in place leaves the release whole and known.
        const bool known = whole && way.how == qm_test::spoiled::only_its_record;
        // A journal that names a record other than the one in place is a swap cut short, until a
        // launcher has found it cannot read the rest and left its repair mark.
        std::string said = way.how == qm_test::spoiled::only_its_record ? cut_short_line : unaccounted;
        const auto run_game = [&](const std::string& url) {
            point_at(dir.path(), url);
            qm_test::temp_folder user;
            const fs::path log = logs.path() / ("game" + std::to_string(++runs) + ".log");
            auto game = std::make_unique<qm_test::launcher_run>(dir.path(), log, std::vector<std::string>{"APPDATA=" + user.str()},
                                                                qm_test::launcher_start{game_name.data()});
            EXPECT_TRUE(game->started());
            if (known) {
                EXPECT_TRUE(qm_test::opens_its_window(*game, log)) << "the release is whole: the game runs";
                return game;
            }
            const std::string status = game->final_status();
            EXPECT_EQ(qm_test::file_text(log).rfind("\033[31m" + said + "\033[0m\n", 0), 0u) << game->output();
            EXPECT_EQ(qm_test::only_the_games_log(user.path()), said + "\n") << "it loaded nothing, and its log says why";
            EXPECT_TRUE(qm_test::runs_the_file_at(game->pid(), dir.path() / qm_test::launcher_name)) << status;
            said = unaccounted;
            return game;
        };

        // Without the website: kept whole, Play off, the game still refused.
        {
            const auto game = run_game(silent_url);
            if (!known) {
                EXPECT_EQ(game->status(), "An update was cut short and what it left cannot be read, so the game's files may be of two releases; "
                                          "what it left is kept in .update.old. Play stays off until the launcher can reach 127.0.0.1 to repair them.");
                EXPECT_EQ(game->header(), std::string(whole ? "Version 2" : "Version 1") + " (partly replaced)");
                EXPECT_EQ(game->quit(), 0) << game->output();
                EXPECT_EQ(quillmere::look_for_left_update(dir.path()), quillmere::update_left::unknown) << "the game does not run";
            }
        }
        EXPECT_EQ(qm_test::lost_by_bytes(dir.path(), players_own), "") << "after the start without the website";
        // The player's new00, set aside by the swap, lies under its own path in the kept folder
        // where what is left of the journal still names it.
        const bool named = way.how == qm_test::spoiled::too_long ||
                           (way.how == qm_test::spoiled::cut_in_half && journal.substr(0, journal.size() / 2).find("\"path\":\"data/new00\"") != std::string::npos);
        const bool set_aside = qm_test::file_text(dir.path() / "data/new00") != players_own[0].second && !fs::exists(dir.path() / "data/new00.old");
        if (!known && named && set_aside) {
            EXPECT_EQ(qm_test::file_text(dir.path() / ".update.old/files/data/new00"), players_own[0].second);
        }

        // With it: two whole by content, and the game runs over it.
        if (known) {
            point_at(dir.path(), site.url());
            qm_test::launcher_run run(dir.path(), logs.path() / ("launcher" + std::to_string(++runs) + ".log"));
            // What the clean-up would have kept waits in the kept folder: the start says where.
            EXPECT_EQ(run.final_status(), "Up to date. What the update that was cut short left is kept in .update.old.") << run.output();
            EXPECT_EQ(run.quit(), 0) << run.output();
        } else {
            const auto game = run_game(site.url());
            EXPECT_EQ(game->status(), "Updated. Ready to play. What the update that was cut short left is kept in .update.old.");
            EXPECT_EQ(game->header(), "Version 2");
            if (&way == &row.ways.front()) {
                game->run("click Play");
                pid_t played = 0;
                EXPECT_TRUE(qm_test::wait_until(
                    [&] {
                        const auto games = qm_test::running(program);
                        played = games.size() == 1 ? games[0] : 0;
                        return (played != 0 && qm_test::x_windows_of(played) > 0) || (games.empty() && game->ended());
                    },
                    120s, 20ms))
                    << game->output();
                EXPECT_NE(played, 0) << "Play opened the game's window";
                EXPECT_EQ(game->wait(120s), 0) << game->output();
            } else {
                EXPECT_EQ(game->quit(), 0) << game->output();
            }
            // Every start after says where it is kept (with no game running).
            if (&way == &row.ways[1]) {
                qm_test::launcher_run run(dir.path(), logs.path() / ("launcher" + std::to_string(++runs) + ".log"));
                EXPECT_EQ(run.final_status(), "Up to date. What the update that was cut short left is kept in .update.old.") << run.output();
                EXPECT_EQ(run.quit(), 0) << run.output();
            }
        }
        EXPECT_EQ(not_two(dir.path()), "");
        EXPECT_EQ(qm_test::lost_by_bytes(dir.path(), players_own), "") << "after the start with the website";
        EXPECT_TRUE(fs::is_directory(dir.path() / ".update.old"));
    }
}

// The ways of spoiling a journal named.
std::vector<qm_test::spoiled_way> ways_of(std::initializer_list<qm_test::spoiled> hows) {
    std::vector<qm_test::spoiled_way> picked;
    for (const auto how : hows)
        for (const auto& way : qm_test::spoiled_ways())
            if (way.how == how) picked.push_back(way);
    return picked;
}

// Each kill point with the ways its journal is spoiled; the middle of the swap (the files of both
// releases in place) with all of them, in two rows so that they run beside each other.
using enum qm_test::spoiled;
INSTANTIATE_TEST_SUITE_P(kills, journal_spoiled_after_a_kill,
                         ::testing::Values(spoiled_row{"mixed_cut_emptied_garbage_null_removed_renamed", cut_at::mixed,
                                                       ways_of({cut_in_half, emptied, garbage, null, removed, only_as_new})},
                                           spoiled_row{"mixed_folder_too_long_link_fifo_record_only", cut_at::mixed,
                                                       ways_of({a_folder, too_long, a_link, a_fifo, only_its_record})},
                                           spoiled_row{"before_any_move_cut_removed_folder", cut_at::before_any_move,
                                                       ways_of({cut_in_half, removed, a_folder})},
                                           spoiled_row{"in_the_clean_up_cut_removed_record_only", cut_at::in_the_clean_up,
                                                       ways_of({cut_in_half, removed, only_its_record})}),
                         [](const auto& row) { return row.param.name; });

INSTANTIATE_TEST_SUITE_P(kills, update_cut_short, ::testing::ValuesIn(cut_short_rows()), [](const auto& row) { return row.param.name; });

}  // namespace
