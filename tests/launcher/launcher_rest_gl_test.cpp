// The real launcher draws while something on its screen moves, and rests once it has settled:
// waiting for another launcher's folder its bar slides, so it draws frame after frame without being
// asked; settled with Play on (and its start-up splash over) it draws nothing until something
// happens (a command of its script is such a thing, and draws the frame that acts it out), and a
// termination request still ends it cleanly.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/update_thread.hpp"
#include "platform/folder_lock.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/child_process.hpp"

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

namespace {

// The CPU seconds the process has used, all its threads (the GL driver's too).
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A launcher with no test's hands (whose file it would look at every little while) settles and
// rests, its CPU time standing still; a termination request, which does not end a wait for events
// until the next one, still ends it.
TEST(launcher_rest, a_termination_request_ends_a_launcher_at_rest_with_no_script) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    qm_test::place_launcher(dir.path());
    quillmere::tools::child_process launcher({(dir.path() / qm_test::launcher_name).string()}, logs.path() / "launcher.log",
                                             {"QM_TEST_INPUT"});
    ASSERT_TRUE(launcher.started());
    double before = 0;
    EXPECT_TRUE(qm_test::wait_until(
        [&] {
            before = cpu_seconds(launcher.pid());
            std::this_thread::sleep_for(1s);
            return !launcher.ended() && cpu_seconds(launcher.pid()) - before < 0.1;
        },
        qm_test::launcher_run::deadline))
        << "it never rested: " << qm_test::file_text(logs.path() / "launcher.log");
    ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);
    EXPECT_EQ(launcher.wait(qm_test::launcher_run::deadline), 0) << qm_test::file_text(logs.path() / "launcher.log");
}

}  // namespace
