// The real quillmere-launcher against the test website, updating to a release that turns a folder
// into a file while the player keeps files of their own in that folder: what they put there is
// kept beside the new file under a name that fits the file system and is free, or, when no such
// name can be had, the update stops before anything moves and says why. Never deleted.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/launcher_start.hpp"
#include "tests/support/refused_port.hpp"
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
        return qm_test::start_and_close(dir.path(), logs.path() / ("run" + std::to_string(++runs) + ".log"), version, {}, &output);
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

    // The last name tried.
    fs::remove(dir.path() / "data/cfg.old.100");
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg"), "a file now");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg.old.100/mine.txt"), "the player's");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// A folder that holds nothing but files the update removes is emptied by it and needs no name to
// be kept under: with every name taken, the update installs all the same.
TEST_F(kept_folder, a_folder_the_update_empties_needs_no_name_to_be_kept_under) {
    prepare("cfg");
    fs::remove(dir.path() / "data/cfg/mine.txt");
    for (int n = 1; n <= 100; ++n) dir.write("data/cfg.old" + (n == 1 ? std::string() : "." + std::to_string(n)), "the player's own");
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/cfg"), "a file now");
    for (int n = 1; n <= 100; ++n)
        EXPECT_EQ(qm_test::file_text(dir.path() / ("data/cfg.old" + (n == 1 ? std::string() : "." + std::to_string(n)))), "the player's own");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// Two folders of one update whose names, cut to make room for ".old", come out the same: each is
// kept under a name of its own. With one name left free for the two, the update stops before
// anything moves rather than leave one of them waiting for a name after the swap.
TEST(kept_folders, two_folders_of_one_update_never_take_the_same_name) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    const std::string stem(251, 'n'), first = stem + "aaa", second = stem + "bbb";
    qm_test::temp_folder dir, logs;
    qm_test::test_website site;
    qm_test::release_fixture one, two;
    one.add("data/" + first + "/x.txt", "x of one").add("data/" + second + "/x.txt", "x of one").add("data/a.json", "a of one");
    two.add("data/" + first, "a file now").add("data/" + second, "a file now too").add("data/a.json", "a of two");
    one.manifest.version = "1";
    two.manifest.version = "2";
    qm_test::serve_for_launcher(dir, site, one, two);
    qm_test::place_launcher(dir.path());
    dir.write("data/" + first + "/mine.txt", "the player's first");
    dir.write("data/" + second + "/mine.txt", "the player's second");
    // Cut to leave room for the suffix in 255 bytes.
    const auto kept = [&](int n) {
        const std::string suffix = ".old" + (n == 1 ? std::string() : "." + std::to_string(n));
        return "data/" + stem.substr(0, 255 - suffix.size()) + suffix;
    };
    for (int n = 1; n <= 99; ++n) ASSERT_EQ(qm_test::file_text(dir.write(kept(n), "the player's own")), "the player's own");
    int runs = 0;
    const auto start = [&](const std::string& version) {
        return qm_test::start_and_close(dir.path(), logs.path() / ("run" + std::to_string(++runs) + ".log"), version);
    };

    EXPECT_EQ(start("1"), "The update stopped: could not write data/" + second +
                              ": the folder in its place holds files the release does not list, and none of the names " + kept(1) + " to " +
                              kept(100) + " is free to keep them under. It will not carry on until that changes.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data" / first / "mine.txt"), "the player's first");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data" / second / "mine.txt"), "the player's second");
    EXPECT_FALSE(fs::exists(dir.path() / kept(100)));

    fs::remove(dir.path() / kept(57));
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / kept(57) / "mine.txt"), "the player's first");
    EXPECT_EQ(qm_test::file_text(dir.path() / kept(100) / "mine.txt"), "the player's second");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data" / second), "a file now too");
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

// A file at a path the installed release does not list is none the launcher installed: when the
// next release ships that path, the file is kept beside the new one under the same names as a
// folder would be (a link as the link itself), unless its bytes already are the new release's.
class kept_file : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        one.add("data/a.json", "a of one").add("data/same.json", "the same in both");
        two.add("data/a.json", "a of two").add("data/same.json", "the same in both").add("data/new00", "new in two");
        one.manifest.version = "1";
        two.manifest.version = "2";
        qm_test::serve_for_launcher(dir, site, one, two);
        qm_test::place_launcher(dir.path());
    }

    std::string start(const std::string& version, std::vector<std::string> env = {}) {
        return qm_test::start_and_close(dir.path(), logs.path() / ("run" + std::to_string(++runs) + ".log"), version, std::move(env), &output);
    }

    // The folder holds release two whole, and `kept` beside it (with what is needed to run).
    void expect_two_with(const std::set<std::string>& kept) {
        std::set<std::string> also = kept;
        also.insert(qm_test::launcher_name);
        std::string why;
        EXPECT_EQ(qm_test::whole_release(dir.path(), {&one, &two}, &two, why, also), &two) << why;
    }

    qm_test::temp_folder dir, logs;
    qm_test::test_website site;
    qm_test::release_fixture one, two;
    std::string output;
    int runs = 0;
};

TEST_F(kept_file, a_players_file_where_the_release_puts_a_new_one_is_kept_beside_it) {
    qm_test::temp_folder outside;
    const fs::path elsewhere = outside.write("elsewhere.txt", "outside the folder");
    struct row {
        std::string name;
        std::function<void()> place;
        bool kept;
    };
    const row rows[] = {
        {"the player's own file", [&] { dir.write("data/new00", "the player's"); }, true},
        {"a link of the player's", [&] { fs::create_symlink(elsewhere, dir.path() / "data/new00"); }, true},
        {"a file that holds the new release's bytes already", [&] { dir.write("data/new00", "new in two"); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        qm_test::serve_for_launcher(dir, site, one, two);
        qm_test::place_launcher(dir.path());
        r.place();
        const auto before = fs::symlink_status(dir.path() / "data/new00");
        const std::string link_target = fs::is_symlink(before) ? fs::read_symlink(dir.path() / "data/new00").string() : std::string();
        output.clear();
        EXPECT_EQ(start("2"), "Updated. Ready to play.");
        EXPECT_EQ(qm_test::file_text(dir.path() / "data/new00"), "new in two");
        expect_two_with(r.kept ? std::set<std::string>{"data/new00.old"} : std::set<std::string>{});
        if (!r.kept) continue;
        EXPECT_NE(output.find("launcher: kept what stood in place of data/new00 as new00.old"), std::string::npos) << output;
        if (link_target.empty()) {
            EXPECT_EQ(qm_test::file_text(dir.path() / "data/new00.old"), "the player's");
        } else {
            EXPECT_EQ(fs::read_symlink(dir.path() / "data/new00.old"), link_target);
            EXPECT_EQ(qm_test::file_text(elsewhere), "outside the folder");
        }
    }
}

// Every name tried is taken: nothing moves, the status says why, every start, until one is free.
TEST_F(kept_file, a_players_file_with_no_free_name_to_keep_it_under_stops_the_update_before_anything_moves) {
    dir.write("data/new00", "the player's");
    const auto kept = [](int n) { return "data/new00.old" + (n == 1 ? std::string() : "." + std::to_string(n)); };
    for (int n = 1; n <= 100; ++n) dir.write(kept(n), "the player's own");
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(start("1"), "The update stopped: could not write data/new00: the file in its place is not one the launcher installed, and "
                              "none of the names data/new00.old to data/new00.old.100 is free to keep it under. "
                              "It will not carry on until that changes.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/new00"), "the player's");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json"), "a of one");
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), quillmere::launcher::manifest_to_json(one.manifest));
    fs::remove(dir.path() / kept(100));
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / kept(100)), "the player's");
    std::set<std::string> kept_names;
    for (int n = 1; n <= 100; ++n) kept_names.insert(kept(n));
    expect_two_with(kept_names);
}

// No record of what is installed (it was lost, or the files were put there by hand): the launcher
// cannot tell its own files from the player's, so every file it would replace whose bytes are
// not the new release's already is kept beside the new one.
TEST_F(kept_file, without_a_record_every_file_replaced_by_other_bytes_is_kept) {
    fs::remove(dir.path() / "installed.json");
    dir.write("data/new00", "the player's");
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/a.json.old"), "a of one");
    EXPECT_EQ(qm_test::file_text(dir.path() / "data/new00.old"), "the player's");
    expect_two_with({"data/a.json.old", "data/new00.old"});
}

// The launcher the player put in the folder to install the game is none the launcher installed
// either: when the release ships its own, the player's is kept, under a name that no start
// deletes as a left-over of older releases ("quillmere-launcher.old" is one).
TEST_F(kept_file, a_launcher_the_player_placed_is_kept_under_a_name_no_start_deletes) {
    const std::string placed = qm_test::file_text(qm_test::launcher_program());
    ASSERT_FALSE(placed.empty());
    two.add(qm_test::launcher_name, placed + "release 2");  // bytes past its end: it runs as ever
    two.serve(site, qm_test::store);
    EXPECT_EQ(start("2"), "Updated. Ready to play.");
    EXPECT_EQ(start("2"), "Up to date.");
    // Programs are compared by size and digest: a failure prints two lines, not their bytes.
    EXPECT_EQ(qm_test::bytes_of(dir.path() / qm_test::launcher_name), qm_test::described(placed + "release 2"));
    EXPECT_FALSE(fs::exists(dir.path() / "quillmere-launcher.old"));
    EXPECT_EQ(qm_test::bytes_of(dir.path() / "quillmere-launcher.old.2"), qm_test::described(placed));
}

// The launcher killed before each change of the swap and its clean-up: the player's file is never
// lost. The next start, without the website, finds it in its place (put back) or kept beside the
// new file; with the website, the update ends with it kept beside.
TEST_F(kept_file, a_players_file_survives_a_kill_at_every_step) {
    ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
    const qm_test::refused_port closed;
    const std::string silent_url = closed.url();
    std::vector<qm_test::watched_call> steps;
    {
        qm_test::temp_folder learnt;
        qm_test::serve_for_launcher(learnt, site, one, two);
        qm_test::place_launcher(learnt.path());
        learnt.write("data/new00", "the player's");
        bool from_journal = false;
        for (const auto& c : qm_test::calls_of_an_update(learnt.path(), logs.path())) {
            from_journal = from_journal || c.paths == ".update/journal.json.new -> .update/journal.json";
            if (from_journal && c.what != "close") steps.push_back(c);
        }
    }
    ASSERT_GT(steps.size(), 5u);
    for (const auto& at : steps) {
        SCOPED_TRACE("killed at " + at.what + " " + at.paths);
        qm_test::temp_folder folder;
        qm_test::serve_for_launcher(folder, site, one, two);
        qm_test::place_launcher(folder.path());
        folder.write("data/new00", "the player's");
        {
            qm_test::launcher_run run(folder.path(), logs.path() / "killed.log", qm_test::faults_acting(folder.path(), "kill", at.number));
            EXPECT_EQ(run.killed(), SIGKILL) << run.output();
        }
        // The files that hold the player's bytes, one for each of its names.
        const auto players_file = [&] {
            std::set<std::pair<dev_t, ino_t>> found;
            for (const auto& e : fs::recursive_directory_iterator(folder.path())) {
                struct stat s {};
                if (!e.is_directory() && qm_test::file_text(e.path()) == "the player's" && ::stat(e.path().c_str(), &s) == 0)
                    found.insert({s.st_dev, s.st_ino});
            }
            return found.size();
        };
        EXPECT_EQ(players_file(), 1u) << "the player's file is somewhere";
        folder.write("settings.default.json", R"({"site_url": ")" + silent_url + R"("})");
        {
            quillmere::launcher::progress p;  // holds the folder until it goes
            p.stage_ready = true;
            quillmere::launcher::check_and_update(folder.path(), p);
        }
        const bool put_back = qm_test::file_text(folder.path() / "data/new00") == "the player's";
        const bool kept = qm_test::file_text(folder.path() / "data/new00.old") == "the player's";
        EXPECT_TRUE(put_back != kept) << "in its place or kept beside, not both";
        EXPECT_FALSE(fs::exists(folder.path() / ".update/journal.json"));
        folder.write("settings.default.json", R"({"site_url": ")" + site.url() + R"("})");
        quillmere::launcher::progress q;
        q.stage_ready = true;
        quillmere::launcher::check_and_update(folder.path(), q);
        EXPECT_EQ(qm_test::file_text(folder.path() / "data/new00.old"), "the player's");
        std::string why;
        EXPECT_EQ(qm_test::whole_release(folder.path(), {&two}, &two, why, {qm_test::launcher_name, "data/new00.old"}), &two) << why;
    }
}

}  // namespace
