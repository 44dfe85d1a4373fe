// The real quillmere-launcher against the test website, updating to a release that turns a folder
// into a file while the player keeps files of their own in that folder: what they put there is
// kept beside the new file under a name that fits the file system and is free, or, when no such
// name can be had, the update stops before anything moves and says why. Never deleted.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/launcher_folder.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;

class kept_folder : public ::testing::Test {
protected:
    // Release one has the folder data/<leaf> (with one file of its own), release two a file of
    // that name (and `also_in_two`); the player has put mine.txt in the folder.
    void prepare(const std::string& leaf, const std::string& also_in_two = {}) {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        one.add("data/" + leaf + "/x.txt", "x of one").add("data/a.json", "a of one");
        two.add("data/" + leaf, "a file now").add("data/a.json", "a of two");
        if (!also_in_two.empty()) two.add(also_in_two, "a file of the release");
        one.manifest.version = "1";
        two.manifest.version = "2";
        qm_test::serve_for_launcher(dir, site, one, two);
        qm_test::place_launcher(dir.path());
        dir.write("data/" + leaf + "/mine.txt", "the player's");
    }

    // One start of the real launcher: its final status, with the header checked.
    std::string start(const std::string& version) {
        qm_test::launcher_run run(dir.path(), logs.path() / ("run" + std::to_string(++runs) + ".log"));
        EXPECT_TRUE(run.started());
        const std::string status = run.final_status();
        EXPECT_EQ(run.header(), "Version " + version) << status;
        EXPECT_EQ(run.quit(), 0) << run.output();
        output += run.output();
        return status;
    }

    qm_test::temp_folder dir, logs;
    qm_test::test_website site;
    qm_test::release_fixture one, two;
    std::string output;
    int runs = 0;
};

// "<name>.old" would pass the 255 bytes a name may have: the name is cut to make room.
TEST_F(kept_folder, a_folder_whose_name_leaves_no_room_for_old_is_kept_under_a_shorter_name) {
    const std::string leaf(252, 'n');
    prepare(leaf);
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    const std::string kept = std::string(251, 'n') + ".old";
    EXPECT_EQ(qm_test::file_text(dir.path() / "data" / leaf), "a file now");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data" / kept / "mine.txt"), "the player's");
    EXPECT_FALSE(fs::exists(dir.path() / "data" / kept / "x.txt")) << "the release's own file went with it";
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
    EXPECT_NE(output.find("launcher: kept what stood in place of data/" + leaf + " as " + kept), std::string::npos) << output;
}

// The release itself has a file named "<name>.old" in other letter case, one name on a folder
// that ignores case (as the game's home platform's does): the folder is kept under the next name.
TEST_F(kept_folder, a_folder_is_never_kept_under_a_release_name_in_other_letter_case) {
    prepare("Cfg", "data/cfg.OLD");
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/Cfg"), "a file now");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg.OLD"), "a file of the release");
    EXPECT_FALSE(fs::exists(dir.path() / "data/Cfg.old"));
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/Cfg.old.2/mine.txt"), "the player's");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// Every name tried is the player's already: nothing moves, the status says why, every start,
// until one is free; then the folder is kept under it.
TEST_F(kept_folder, a_folder_with_no_free_name_to_keep_it_under_stops_the_update_before_anything_moves) {
    prepare("cfg");
    for (int n = 1; n <= 100; ++n) dir.write("data/cfg.old" + (n == 1 ? std::string() : "." + std::to_string(n)), "the player's own");
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(start("1"), "The update stopped: could not write data/cfg: the folder in its place holds files the release does not list, "
                              "and none of the names data/cfg.old to data/cfg.old.100 is free to keep them under. "
                              "It will not carry on until that changes.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg/mine.txt"), "the player's");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg/x.txt"), "x of one");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "a of one");
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), quillmere::launcher::manifest_to_json(one.manifest));
    for (int n = 1; n <= 100; ++n)
        EXPECT_EQ(qm_test::file_text(dir.path() / ("data/cfg.old" + (n == 1 ? std::string() : "." + std::to_string(n)))), "the player's own");

    fs::remove(dir.path() / "data/cfg.old.57");
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg"), "a file now");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg.old.57/mine.txt"), "the player's");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

}  // namespace
