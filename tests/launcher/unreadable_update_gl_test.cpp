// What an update left where the disk will not let it be read (every open of it fails with an I/O
// error, through the fault library): the staging folder itself, or the journal over an empty
// working area. Neither counts as nothing staged or no work. The real game loads nothing and runs
// the launcher in its place, which keeps Play off and says why; nothing of the installed release
// moves.
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/update_journal.hpp"
#include "tests/support/folder_holders.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* game_name = "quillmere-online";

struct unreadable_row {
    const char* name;
    const char* fails;  // what cannot be opened, in the program folder
    std::string status;
};
void PrintTo(const unreadable_row& row, std::ostream* out) { *out << row.name; }

class unreadable_update : public ::testing::TestWithParam<unreadable_row> {};

TEST_P(unreadable_update, the_game_does_not_run_and_the_launcher_keeps_play_off) {
    const unreadable_row& row = GetParam();
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
    const std::string program = qm_test::file_text(fs::absolute(game_name));
    ASSERT_FALSE(program.empty()) << "built beside the tests";
    qm_test::release_fixture one, two;
    one.add(game_name, program).add("data/a.json", "a of one");
    two.add(game_name, program).add("data/a.json", "a of two");
    for (const auto& [path, content] : qm_test::game_files()) one.add(path, content);
    one.manifest.version = "1";
    qm_test::temp_folder dir, user, logs;
    qm_test::refused_port closed;
    one.install_into(dir.path());
    fs::permissions(dir.path() / game_name, fs::perms::owner_all);
    qm_test::place_launcher(dir.path());
    dir.write("settings.default.json", R"({"site_url": ")" + closed.url() + R"("})");
    // An update's journal written, nothing moved yet: the working area is empty, the new object
    // staged.
    quillmere::launcher::update_journal journal;
    journal.record_sha256 = qm_test::sha256_hex(quillmere::launcher::manifest_to_json(two.manifest));
    journal.files = {{"data/a.json", quillmere::launcher::was_there::file}};
    dir.write(".update/journal.json", quillmere::launcher::journal_to_json(journal));
    dir.write(".update/" + two.manifest.files[1].sha256, "a of two");
    const qm_test::end_when_done cleanup{dir.path() / game_name}, launcher_cleanup{dir.path() / qm_test::launcher_name};

    auto env = qm_test::faults_watching(dir.path(), {});
    env.push_back("QM_FAULTS_OPEN_FAILS=" + std::string(row.fails));
    env.push_back("QM_FAULTS_ERRNO=" + std::to_string(EIO));
    env.push_back("APPDATA=" + user.str());
    const fs::path log = logs.path() / "game.log";
    qm_test::launcher_run game(dir.path(), log, env, qm_test::launcher_start{game_name});
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.final_status(), row.status) << game.output();
    EXPECT_EQ(game.header(), "Version 1 (partly replaced)") << "Play stays off";
    EXPECT_EQ(qm_test::file_text(log).rfind("\033[31mquillmere-online: an update of the game's files was cut short and what it left cannot be "
                                            "read, so they may not be one whole release; the launcher starts in the game's place to repair "
                                            "them\033[0m\n",
                                            0),
              0u)
        << game.output();
    EXPECT_TRUE(qm_test::runs_the_file_at(game.pid(), dir.path() / qm_test::launcher_name)) << "the launcher in the game's place";
    EXPECT_EQ(game.quit(), 0) << game.output();
    for (const auto& f : one.manifest.files) EXPECT_EQ(qm_test::bytes_of(dir.path() / f.path), qm_test::described(one.objects.at(f.sha256))) << f.path;
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), quillmere::launcher::manifest_to_json(one.manifest));
}

INSTANTIATE_TEST_SUITE_P(
    eio, unreadable_update,
    ::testing::Values(unreadable_row{"the_staging_folder", ".update",
                                     "The update stopped: what an update left in .update cannot be looked at: the disk reported an error. Play "
                                     "stays off: the game's files may be of two releases, and nothing was moved."},
                      unreadable_row{"the_journal_over_an_empty_working_area", ".update/journal.json",
                                     "An update was cut short and what it left cannot be read, so the game's files may be of two releases; what "
                                     "it left is kept in .update.old. Play stays off until the launcher can reach 127.0.0.1 to repair them."}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
