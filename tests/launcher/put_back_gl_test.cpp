// The real launcher killed while it makes the chains of folders a release's files sit at the end
// of (before the first of them, with the last chain half made, or with every chain made and a
// new file then lost), then a start with the website down: it puts the old release back whole,
// taking away every folder the update made, and opens each of those folders a few times at most
// (down to it, and back up from below it), as making them took: never a walk from the top for
// each folder that was never made.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/launcher_folder.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int chains = 3;
constexpr int chain_folders = 300;

enum class made { none, half_of_the_last, all };

struct put_back_row {
    const char* name;
    made how_far;
    // How often the start opens each folder made, at most: down to it as the files are looked
    // for, down to it again where the innermost is not there to climb from, and back up.
    int opens_a_folder;
};

void PrintTo(const put_back_row& row, std::ostream* out) { *out << row.name; }

std::string chain_top(int i) { return "c" + std::to_string(i); }

class put_back : public ::testing::TestWithParam<put_back_row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
        one.add("keep.txt", "kept by both");
        two.add("keep.txt", "kept by both");
        for (int i = 0; i < chains; ++i) {
            std::string path = chain_top(i);
            for (int k = 1; k < chain_folders; ++k) path += "/x";
            two.add(path + "/f.bin", "at the end of chain " + std::to_string(i));
        }
        one.manifest.version = "1";
        two.manifest.version = "2";
    }

    void prepare(const qm_test::temp_folder& folder) {
        qm_test::serve_for_launcher(folder, site, one, two);
        qm_test::place_launcher(folder.path());
    }

    qm_test::release_fixture one, two;
    qm_test::test_website site;
    qm_test::refused_port closed;
    qm_test::temp_folder dir, logs;
};

TEST_P(put_back, a_start_takes_away_the_folders_an_update_made_opening_each_a_few_times) {
    const put_back_row& row = GetParam();
    // Where to kill the launcher, learnt from an update that ran through: at the mkdir that would
    // make the first folder past what the row leaves made, or as the first file moves in.
    long kill_at = -1;
    std::size_t folders_made = 0;
    {
        qm_test::temp_folder learnt;
        prepare(learnt);
        std::vector<qm_test::watched_call> chain_mkdirs;
        const auto calls = qm_test::calls_of_an_update(learnt.path(), logs.path());
        for (const auto& c : calls)
            if (c.what == "mkdir" && c.paths.starts_with("c")) chain_mkdirs.push_back(c);
        ASSERT_EQ(chain_mkdirs.size(), static_cast<std::size_t>(chains * chain_folders));
        folders_made = row.how_far == made::none ? 0 : row.how_far == made::all ? chain_mkdirs.size() : (chains - 1) * chain_folders + chain_folders / 2;
        if (row.how_far == made::all) {
            for (const auto& c : qm_test::swap_steps(calls, false))
                if (c.what == "rename" && c.paths.starts_with(".update/new/")) {
                    kill_at = c.number;
                    break;
                }
        } else {
            kill_at = chain_mkdirs[folders_made].number;
        }
        ASSERT_GE(kill_at, 0) << qm_test::file_text(logs.path() / "calls.log");
    }
    prepare(dir);
    {
        qm_test::launcher_run killed(dir.path(), logs.path() / "killed.log", qm_test::faults_acting(dir.path(), "kill", kill_at));
        ASSERT_TRUE(killed.started());
        ASSERT_EQ(killed.killed(), SIGKILL) << killed.output();
    }
    if (row.how_far == made::all) {
        // A new file lost while the launcher was down: the swap cannot be finished, only put back.
        const fs::path waiting = dir.path() / ".update/new";
        ASSERT_TRUE(fs::is_directory(waiting));
        ASSERT_TRUE(fs::remove(fs::directory_iterator(waiting)->path()));
    }
    // What the kill left made, folder by folder.
    std::size_t standing = 0;
    for (int i = 0; i < chains; ++i) {
        if (!fs::exists(dir.path() / chain_top(i))) continue;
        ++standing;
        for (auto it = fs::recursive_directory_iterator(dir.path() / chain_top(i)); it != fs::recursive_directory_iterator(); ++it)
            standing += it->is_directory();
    }
    ASSERT_EQ(standing, folders_made);

    dir.write("settings.default.json", R"({"site_url": ")" + closed.url() + R"("})");
    const fs::path opens = logs.path() / "opens.txt";
    auto env = qm_test::faults_watching(dir.path(), {});
    env.push_back("QM_FAULTS_FOLDER_OPENS=" + opens.string());
    {
        qm_test::launcher_run settling(dir.path(), logs.path() / "settling.log", env);
        EXPECT_EQ(settling.final_status(), "Could not reach 127.0.0.1: the connection was refused. You can still play this version.")
            << settling.output();
        EXPECT_EQ(settling.header(), "Version 1");
        EXPECT_EQ(settling.quit(), 0) << settling.output();
    }
    std::string why;
    EXPECT_EQ(qm_test::whole_release(dir.path(), {&one, &two}, &two, why, {qm_test::launcher_name, "settings.default.json"}), &one) << why;
    for (int i = 0; i < chains; ++i) EXPECT_FALSE(fs::exists(dir.path() / chain_top(i))) << "every folder made is taken away";
    // Down to each folder made (as the files are looked for, then as the folders are), and back up
    // from below it; a handful more for the start itself.
    const std::string counted = qm_test::file_text(opens);
    ASSERT_FALSE(counted.empty()) << "the launcher wrote no count as it ended";
    std::printf("%s: %lu folders opened, with %zu made\n", row.name, std::stoul(counted), folders_made);
    EXPECT_LE(std::stoul(counted), row.opens_a_folder * folders_made + 100) << "folders opened, with " << folders_made << " made";
}

INSTANTIATE_TEST_SUITE_P(killed, put_back,
                         ::testing::Values(put_back_row{"before_any_chain", made::none, 3},
                                           put_back_row{"with_the_last_chain_half_made", made::half_of_the_last, 3},
                                           // each chain climbed from its innermost, opened as the files were looked for
                                           put_back_row{"with_every_chain_made", made::all, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
