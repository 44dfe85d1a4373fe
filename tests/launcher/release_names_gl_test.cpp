// The real quillmere-launcher against the test website, updating between releases whose paths are
// the names an updater might work under beside a file ("ab.new", "ab.old", a ".new" folder, the
// names inside its working area, names of 252 to 255 bytes), in both directions: each installs
// whole; a put-back that fails keeps Play off until a start puts the old release back; and a kill
// at each step of the swap leaves exactly one release, which the next start brings to the new one.
// The launcher is stopped and broken at its calls by the fault library (file_faults_preload.cpp),
// and read through its scripted input.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/refused_port.hpp"
#include "tests/support/release_pairs.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillmere::launcher;
using qm_test::calls_in;
using qm_test::swap_steps;
using qm_test::watched_call;

class release_names : public ::testing::TestWithParam<qm_test::release_pair> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
        ASSERT_TRUE(fs::exists(qm_test::file_faults_library())) << "built beside the tests";
        silent_url = closed.url();
    }

    // A program folder holding `installed`, its website offering `offered`.
    void prepare(const qm_test::temp_folder& dir, const qm_test::release_fixture& installed, const qm_test::release_fixture& offered) {
        qm_test::serve_for_launcher(dir, site, installed, offered);
        qm_test::place_launcher(dir.path());
    }

    qm_test::test_website site;
    qm_test::temp_folder logs;
    qm_test::refused_port closed;  // the website of a player offline
    std::string silent_url;
    int runs = 0;

    fs::path next_log(const std::string& what) { return logs.path() / (std::to_string(++runs) + "-" + what + ".log"); }
};

TEST_P(release_names, install_whole_both_ways_fail_at_the_put_back_and_survive_a_kill_in_the_swap) {
    const auto [one, two] = qm_test::releases_of(GetParam());
    for (const bool forward : {true, false}) {
        const qm_test::release_fixture& before = forward ? one : two;
        const qm_test::release_fixture& after = forward ? two : one;
        SCOPED_TRACE(forward ? "one to two" : "two to one");

        // Installed whole; the calls it makes are learnt on the way.
        qm_test::temp_folder learnt;
        prepare(learnt, before, after);
        const fs::path calls_log = logs.path() / (std::string(forward ? "forward" : "backward") + "-calls.log");
        {
            qm_test::launcher_run run(learnt.path(), next_log("install"), qm_test::faults_watching(learnt.path(), calls_log));
            ASSERT_TRUE(run.started());
            EXPECT_EQ(run.final_status(), "Updated. Ready to play.") << run.output();
            EXPECT_EQ(run.header(), "Version " + after.manifest.version);
            EXPECT_EQ(run.quit(), 0) << run.output();
        }
        std::string why;
        EXPECT_EQ(qm_test::whole_release(learnt.path(), {&after}, &after, why, {qm_test::launcher_name}), &after) << why;
        const std::vector<watched_call> moves = swap_steps(calls_in(calls_log), false);
        ASSERT_GE(moves.size(), 3u) << qm_test::file_text(calls_log);

        // A failing step puts everything back in the same run.
        {
            qm_test::temp_folder dir;
            prepare(dir, before, after);
            const watched_call& middle = moves[moves.size() / 2];
            qm_test::launcher_run run(dir.path(), next_log("fail-once"), qm_test::faults_acting(dir.path(), "fail", middle.number));
            const std::string status = run.final_status();
            EXPECT_TRUE(status.starts_with("The update stopped: ") && status.ends_with("the disk reported an error. It carries on from there next time."))
                << "failed at " << middle.what << " " << middle.paths << ": " << status;
            EXPECT_EQ(run.header(), "Version " + before.manifest.version);
            EXPECT_EQ(run.quit(), 0) << run.output();
            EXPECT_EQ(qm_test::whole_release(dir.path(), {&before, &after}, &after, why, {qm_test::launcher_name}), &before)
                << "failed at " << middle.what << " " << middle.paths << ": " << why;
        }

        // The put-back fails as well: Play stays off until a start puts the old release back.
        {
            qm_test::temp_folder dir;
            prepare(dir, before, after);
            const watched_call& last = moves[moves.size() - 2];  // the last move before the record's
            {
                qm_test::launcher_run run(dir.path(), next_log("fail-put-back"), qm_test::faults_acting(dir.path(), "fail-moves", last.number));
                const std::string status = run.final_status();
                EXPECT_TRUE(status.starts_with("The update stopped: ") && status.find(", and could not put back ") != std::string::npos &&
                            status.ends_with(" Play stays off until a start can put the old files back."))
                    << "failed from " << last.what << " " << last.paths << ": " << status;
                EXPECT_EQ(run.header(), "Version " + before.manifest.version + " (partly replaced)");
                EXPECT_EQ(run.quit(), 0) << run.output();
            }
            dir.write("settings.default.json", R"({"site_url": ")" + silent_url + R"("})");
            qm_test::launcher_run settle(dir.path(), next_log("put-back"));
            EXPECT_TRUE(settle.final_status().starts_with("Could not reach 127.0.0.1")) << settle.output();
            EXPECT_EQ(settle.header(), "Version " + before.manifest.version);
            EXPECT_EQ(settle.quit(), 0) << settle.output();
            EXPECT_EQ(qm_test::whole_release(dir.path(), {&before, &after}, &after, why, {qm_test::launcher_name}), &before) << why;
        }

        // Killed before each step of the swap: the next start, without the website, finds one
        // whole release; with it, brings the new one.
        for (const watched_call& at : swap_steps(calls_in(calls_log), true)) {
            SCOPED_TRACE("killed at " + at.what + " " + at.paths);
            qm_test::temp_folder dir;
            prepare(dir, before, after);
            {
                qm_test::launcher_run run(dir.path(), next_log("kill"), qm_test::faults_acting(dir.path(), "kill", at.number));
                EXPECT_EQ(run.killed(), SIGKILL) << run.output();
            }
            // The next start, in process on a copy, with the website silent.
            qm_test::temp_folder copy;
            for (const auto& e : fs::directory_iterator(dir.path())) fs::copy(e.path(), copy.path() / e.path().filename(), fs::copy_options::recursive);
            copy.write("settings.default.json", R"({"site_url": ")" + silent_url + R"("})");
            progress p;
            p.stage_ready = true;
            check_and_update(copy.path(), p);
            const auto* settled = qm_test::whole_release(copy.path(), {&before, &after}, &after, why, {qm_test::launcher_name});
            ASSERT_NE(settled, nullptr) << why;
            EXPECT_EQ(p.phase, update_phase::offline);
            EXPECT_EQ(p.installed_version, settled->manifest.version);

            // The real launcher, with the website.
            qm_test::launcher_run next(dir.path(), next_log("after-kill"));
            const std::string status = next.final_status();
            EXPECT_TRUE(status == "Updated. Ready to play." || status == "Up to date.") << status << "\n" << next.output();
            EXPECT_EQ(next.header(), "Version " + after.manifest.version);
            EXPECT_EQ(next.quit(), 0) << next.output();
            EXPECT_EQ(qm_test::whole_release(dir.path(), {&before, &after}, &after, why, {qm_test::launcher_name}), &after) << why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(pairs, release_names, ::testing::ValuesIn(qm_test::tricky_release_pairs()),
                         [](const auto& row) { return row.param.name; });

// The file at a relative path below `dir`, reached a folder at a time (the whole path may be
// longer than the system takes in one call); empty when it cannot be read.
std::string text_below(const fs::path& dir, const std::string& path) {
    int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    for (std::size_t slash; at >= 0 && (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const int next = ::openat(at, path.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    const int fd = at >= 0 ? ::openat(at, path.substr(start).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (at >= 0) ::close(at);
    std::string text;
    char buffer[4096];
    for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    if (fd >= 0) ::close(fd);
    return text;
}

// A release file whose every name fits but whose whole path, with the program folder's, passes
// the 4,096 bytes the system takes in one call: installed, and found in place at the next start
// rather than downloaded and installed again at every start.
TEST(release_paths, a_path_longer_than_the_system_takes_whole_is_installed_once) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    std::string deep, half;
    for (int i = 0; i < 20; ++i) {
        deep += std::string(250, static_cast<char>('a' + i)) + "/";
        if (i == 9) half = deep;
    }
    deep += "file.txt";
    qm_test::release_fixture one, two;
    one.add("x.txt", "x").manifest.version = "1";
    two.add("x.txt", "x").add(deep, "deep down").manifest.version = "2";
    ASSERT_GT((dir.path() / deep).string().size(), 4096u);
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    qm_test::place_launcher(dir.path());

    for (const char* expected : {"Updated. Ready to play.", "Up to date.", "Up to date."}) {
        qm_test::launcher_run run(dir.path(), logs.path() / "run.log");
        EXPECT_EQ(run.final_status(), expected) << run.output();
        EXPECT_EQ(run.header(), "Version 2");
        EXPECT_EQ(run.quit(), 0) << run.output();
    }
    EXPECT_EQ(text_below(dir.path(), deep), "deep down");
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(two.manifest));
    // Cut in two, so the temporary folder can be removed by whole paths.
    half.pop_back();
    const fs::path upper = dir.path() / fs::path(half).parent_path();
    ASSERT_EQ(::rename((upper / fs::path(half).filename()).c_str(), (dir.path() / "lower").c_str()), 0);
}

// A release naming a file longer than a file system takes is refused before anything moves, and
// the name in the status is cut before a two-byte letter, never inside it.
TEST(release_paths, a_name_too_long_is_refused_and_cut_between_two_letters) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    std::string accented;
    for (int i = 0; i < 128; ++i) accented += "\u00e9";
    qm_test::release_fixture one, two;
    one.add("x.txt", "x").manifest.version = "1";
    two.add("x.txt", "x").add("data/n" + accented, "a long name").manifest.version = "2";
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    qm_test::place_launcher(dir.path());
    qm_test::launcher_run run(dir.path(), logs.path() / "run.log");
    EXPECT_EQ(run.final_status(), "The website 127.0.0.1 sent a release list that cannot be installed: the name n" + accented.substr(0, 58) +
                                      "\u2026 is longer than a file system allows (255 bytes). You can still play this version.");
    EXPECT_EQ(run.header(), "Version 1");
    EXPECT_EQ(run.quit(), 0) << run.output();
    EXPECT_FALSE(fs::exists(dir.path() / ".update"));
}

}  // namespace
