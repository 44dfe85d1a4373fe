// The real launcher draws while something on its screen moves, and rests once it has settled:
// waiting for another launcher's folder its bar slides, so it draws frame after frame without being
// asked; settled with Play on (and its start-up splash over) it draws nothing until something
// happens (a command of its script is such a thing, and draws the frame that acts it out), and a
// termination request still ends it cleanly.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(launcher_rest, it_draws_while_its_bar_slides_and_rests_once_settled) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    qm_test::place_launcher(dir.path());
    // Held as another launcher holds it: this one waits, its bar sliding.
    quillmere::platform::folder_lock other;
    ASSERT_EQ(other.try_take(dir.path()), quillmere::platform::lock_outcome::taken);
    qm_test::launcher_run launcher(dir.path(), logs.path() / "launcher.log");
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return launcher.status() == quillmere::launcher::another_launcher_text; },
                                            qm_test::launcher_run::deadline, 20ms))
        << launcher.output();
    // Past the engine's start-up splash (2.2 s of drawn time, over which every launcher draws),
    // frames beyond the one each look draws: the screen draws by itself.
    std::this_thread::sleep_for(3s);
    const long first = launcher.frame();
    long looks = 0, last = first;
    EXPECT_TRUE(qm_test::wait_while_running(
        launcher,
        [&] {
            last = launcher.frame();
            return last - first - ++looks >= 3;
        },
        qm_test::launcher_run::deadline, 500ms))
        << "frames " << first << " to " << last << " over " << looks << " looks";

    other.release();
    EXPECT_EQ(launcher.final_status(), "This copy of the game does not know where the website is.") << launcher.output();
    // Settled, and once the start-up splash is over: nothing moves, so three seconds go by with
    // nothing drawn but what the two looks draw.
    long before = -1, after = -1;
    EXPECT_TRUE(qm_test::wait_while_running(
        launcher,
        [&] {
            before = launcher.frame();
            std::this_thread::sleep_for(3s);
            after = launcher.frame();
            return before >= 0 && after - before <= 2;
        },
        qm_test::launcher_run::deadline))
        << "frames drawn at rest: " << after - before;

    // A termination request ends it at rest as at any other time: a wait for events until the
    // next one goes on through a signal, so the rest is cut into short looks for it.
    ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);
    EXPECT_EQ(launcher.wait(qm_test::launcher_run::deadline), 0) << launcher.output();
}

}  // namespace
