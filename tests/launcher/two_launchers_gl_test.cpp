// Two real quillmere-launcher processes on one program folder, the second started while the first
// is held still in the middle of its swap, or at any moment of the first's run: the second touches
// nothing while the first holds the folder, and after both end the folder holds one whole release
// that the record names.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/screen.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/child_process.hpp"
#include "tools/test_website.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillmere::launcher;

using qm_test::store;
using steady = std::chrono::steady_clock;

// 2,000 files; each of the second release differs from the first at the same size, so a folder
// that mixes them looks whole to a check of sizes.
void make_same_size_releases(qm_test::release_fixture& first, qm_test::release_fixture& second) {
    for (int i = 0; i < 2000; ++i) {
        const std::string path = "data/" + std::to_string(i / 200) + "/" + std::to_string(i / 20 % 10) + "/f" + std::to_string(i) + ".bin";
        std::string content = "release 1, " + std::to_string(i % 150) + std::string(static_cast<std::size_t>(i % 150), '.');
        first.add(path, content);
        content[8] = '2';
        second.add(path, content);
    }
    first.manifest.version = "1";
    second.manifest.version = "2";
}

TEST(launcher_processes, two_launchers_on_one_folder_leave_one_whole_release) {
    const fs::path program = fs::absolute("quillmere-launcher");
    ASSERT_TRUE(fs::exists(program)) << "built beside the tests";
    const fs::path scratch = qm_test::memory_backed_folder(std::uintmax_t{256} << 20);
    qm_test::temp_folder dir(scratch), aside(scratch), logs;
    fs::copy_file(program, dir.path() / "quillmere-launcher");
    const std::vector<std::string> launcher = {(dir.path() / "quillmere-launcher").string()};
    const fs::path first_log = logs.path() / "first.log", second_log = logs.path() / "second.log";

    qm_test::release_fixture one, two;
    make_same_size_releases(one, two);
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto between = [&](std::chrono::milliseconds from, std::chrono::milliseconds to) {
        return std::chrono::milliseconds(std::uniform_int_distribution<long>(from.count(), to.count())(rng));
    };
    const qm_test::release_fixture* target = &two;
    const qm_test::release_fixture* other = &one;
    const fs::path journal = dir.path() / ".update" / "journal.json";
    const auto installed = [&] {
        return qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(target->manifest) &&
               !fs::exists(dir.path() / ".update");
    };
    std::chrono::milliseconds whole_run = 3000ms;  // from a start to the release in place, learnt as they run
    int caught_in_swap = 0;

    constexpr int trials = 10;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The target's objects staged, as a run that downloaded them and was closed left them.
        for (const auto& [digest, content] : target->objects) dir.write(".update/" + digest, content);
        site.on(store + "/manifest.json", qm_test::website_answer::json(manifest_to_json(target->manifest)));

        const auto started = steady::now();
        quillmere::tools::child_process first(launcher, first_log);
        ASSERT_TRUE(first.started());
        std::optional<quillmere::tools::child_process> second;
        if (trial % 2 == 0) {
            // The first held still in the middle of its swap, as a loaded machine may hold it,
            // while the second starts and reaches the folder.
            ASSERT_TRUE(qm_test::wait_while_running(first, [&] { return fs::exists(journal); }, 120s)) << qm_test::file_text(first_log);
            std::this_thread::sleep_for(between(0ms, 20ms));
            // Held once it has stopped, not once it was told to: until then it works on.
            ASSERT_TRUE(first.pause(60s)) << qm_test::file_text(first_log);
            const bool recorded = qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(target->manifest);
            if (fs::exists(journal) && !recorded) ++caught_in_swap;
            const std::string swap_journal = qm_test::file_text(journal);
            second.emplace(launcher, second_log);
            // Until the second says it waits for the folder, or has touched the first's swap.
            const auto waits = [&] { return qm_test::log_says(second_log, "another launcher is updating this folder"); };
            qm_test::wait_while_running(*second, [&] { return waits() || qm_test::file_text(journal) != swap_journal; }, 60s, 5ms);
            EXPECT_EQ(qm_test::file_text(journal), swap_journal) << "the second touched the first's swap\nfirst:\n"
                                                                 << qm_test::file_text(first_log) << "\nsecond:\n"
                                                                 << qm_test::file_text(second_log);
            EXPECT_TRUE(waits()) << qm_test::file_text(second_log);
            first.resume();
        } else {
            // Any moment of the first's run.
            std::this_thread::sleep_for(between(0ms, whole_run));
            second.emplace(launcher, second_log);
        }
        ASSERT_TRUE(second->started());
        // Mostly the first is left to finish; every third is closed at once, and the second, once
        // the folder is free, does what is left.
        if (trial % 3 != 2) {
            EXPECT_TRUE(qm_test::wait_while_running(first, installed, 120s, 10ms)) << "not updated by the first\n" << qm_test::file_text(first_log);
            if (trial % 2 == 1) whole_run = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - started);
        }
        // A close that came before a launcher set its handler would kill it, not close it.
        ASSERT_TRUE(qm_test::wait_until([&] { return (first.catches(SIGTERM) && second->catches(SIGTERM)) || first.ended() || second->ended(); }, 60s) &&
                    first.catches(SIGTERM) && second->catches(SIGTERM));
        EXPECT_EQ(first.stop(60s), 0);
        EXPECT_TRUE(qm_test::wait_while_running(*second, installed, 120s, 10ms)) << "not updated once the first closed\n" << qm_test::file_text(second_log);
        std::this_thread::sleep_for(between(0ms, 300ms));
        EXPECT_EQ(second->stop(60s), 0);

        // The program file is the launchers', not the release's.
        fs::rename(dir.path() / "quillmere-launcher", aside.path() / "quillmere-launcher");
        std::string why;
        const auto* left = qm_test::whole_release(dir.path(), {&one, &two}, target, why);
        fs::rename(aside.path() / "quillmere-launcher", dir.path() / "quillmere-launcher");
        ASSERT_EQ(left, target) << why.substr(0, 2000) << "\nfirst:\n"
                                << qm_test::file_text(first_log) << "\nsecond:\n" << qm_test::file_text(second_log);
        std::swap(target, other);
    }
    RecordProperty("first_caught_in_its_swap", caught_in_swap);
    std::printf("the first launcher was held in its swap in %d of %d trials\n", caught_in_swap, trials);
    EXPECT_GT(caught_in_swap, 0) << "the second never came during a swap";
}

// A launcher that finds the folder held by another touches nothing at all, not even the
// left-overs every start clears: they stay while it waits, and it updates once the folder is free.
TEST(launcher_processes, a_launcher_kept_out_leaves_even_the_leftovers_alone) {
    const fs::path program = fs::absolute("quillmere-launcher");
    ASSERT_TRUE(fs::exists(program)) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    fs::copy_file(program, dir.path() / "quillmere-launcher");
    qm_test::release_fixture one, two;
    one.add("data/a.json", "1").manifest.version = "1";
    two.add("data/a.json", "2").manifest.version = "2";
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);

    quillmere::platform::folder_lock other;
    ASSERT_EQ(other.try_take(dir.path()), quillmere::platform::lock_outcome::taken);
    dir.write("quillmere-launcher.old", "set aside by another launcher's update");
    const fs::path log = logs.path() / "launcher.log";
    quillmere::tools::child_process launcher({(dir.path() / "quillmere-launcher").string()}, log);
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return qm_test::log_says(log, "another launcher is updating this folder"); }, 120s, 10ms))
        << qm_test::file_text(log);
    EXPECT_TRUE(fs::exists(dir.path() / "quillmere-launcher.old"));
    EXPECT_EQ(qm_test::file_text(dir.path() / "installed.json"), manifest_to_json(one.manifest));

    other.release();
    EXPECT_TRUE(qm_test::wait_while_running(launcher, [&] { return qm_test::file_text(dir.path() / "installed.json") == manifest_to_json(two.manifest); }, 120s, 10ms))
        << qm_test::file_text(log);
    ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return launcher.catches(SIGTERM); }, 60s));
    EXPECT_EQ(launcher.stop(60s), 0);
}

// A launcher that has brought the folder up to date and only keeps it open is not said to be
// updating it: a second launcher started meanwhile says that the first has the folder open and
// waits, touching nothing, while the first stays as it was. Once the first closes, the second
// draws the end of its wait by itself and goes on as any start does.
TEST(launcher_processes, a_launcher_that_only_has_the_folder_open_is_said_to_and_the_next_waits_for_it) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    // Before the website, whose threads answer through them until it stops.
    std::atomic<bool> list_asked{false}, list_goes{false};
    qm_test::temp_folder dir, logs;
    qm_test::place_launcher(dir.path());
    qm_test::release_fixture one, two;
    one.add("data/a.json", "1").manifest.version = "1";
    two.add("data/a.json", "2").manifest.version = "2";
    qm_test::test_website site;
    qm_test::serve_for_launcher(dir, site, one, two);
    // However the test ends, the held release list goes before the website stops.
    const struct letting_go {
        std::atomic<bool>& goes;
        ~letting_go() { goes = true; }
    } let_go{list_goes};

    qm_test::launcher_run first(dir.path(), logs.path() / "first.log");
    ASSERT_EQ(first.final_status(), "Updated. Ready to play.") << first.output();
    qm_test::launcher_run second(dir.path(), logs.path() / "second.log");
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(qm_test::wait_while_running(second, [&] { return second.status() == another_launcher_open_text; },
                                            qm_test::launcher_run::deadline, 20ms))
        << second.output();
    EXPECT_FALSE(qm_test::log_says(logs.path() / "second.log", "updating")) << second.output();
    // Nothing is checked meanwhile, and the heading and the button say what it waits for.
    EXPECT_EQ(second.header(), waiting_header_text);
    const auto waiting = second.layout();
    ASSERT_TRUE(waiting) << second.output();
    EXPECT_TRUE(waiting->item(waiting_button_text)) << second.output();
    EXPECT_FALSE(waiting->item("Checking...")) << second.output();
    EXPECT_EQ(first.status(), "Updated. Ready to play.");
    EXPECT_EQ(first.header(), "Version 2");

    // At rest meanwhile, its splash over and the last look's frame done: what it draws from here
    // on, the test's looks aside, it draws by itself.
    ASSERT_TRUE(qm_test::wait_while_running(second, [&] { return qm_test::main_thread_waiting_for(second.pid()).has_value(); },
                                            qm_test::launcher_run::deadline, 5ms))
        << "it never rested\n" << second.output();
    // From its wait's end the second checks, its bar sliding, until the test lets the release
    // list go.
    site.on("GET", qm_test::store + "/manifest.json", [&](const qm_test::recorded_request&) {
        list_asked = true;
        qm_test::wait_until([&] { return list_goes.load(); }, qm_test::launcher_run::deadline, 10ms);
        return qm_test::website_answer::json(manifest_to_json(two.manifest));
    });
    EXPECT_EQ(first.quit(), 0) << first.output();
    // Nothing of the test's is drawn meanwhile.
    ASSERT_TRUE(qm_test::wait_while_running(second, [&] { return list_asked.load(); }, qm_test::launcher_run::deadline, 10ms))
        << second.output();
    // It draws on by itself while it checks: more frames of its own than the wake at its wait's
    // end brings alone (a frame and two to settle). Each look draws a frame too, and a look asked
    // before the last one's frame is over is drawn next, ahead of any of the launcher's own: with
    // frames longer than the test's pause between looks it would draw nothing but looks. So the
    // looks come further apart each time, until the launcher's own frames come between them.
    constexpr long own_frames = 4;
    const long before = second.frame();
    long looks = 0, last = before;
    bool drew = false;
    const auto until = steady::now() + qm_test::launcher_run::deadline;
    for (auto apart = 20ms; !drew && !second.ended() && steady::now() < until; apart = std::min(apart * 2, 5000ms)) {
        std::this_thread::sleep_for(apart);
        last = second.frame();
        drew = last - before - ++looks >= own_frames;
    }
    EXPECT_TRUE(drew) << "frames " << before << " to " << last << " over " << looks << " looks\n" << second.output();
    EXPECT_EQ(second.header(), "Checking for updates");
    list_goes = true;
    EXPECT_EQ(second.final_status(), "Up to date.") << second.output();
    EXPECT_EQ(second.quit(), 0) << second.output();
}

}  // namespace
