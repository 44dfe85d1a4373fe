// The real launcher draws while something on its screen moves, and rests otherwise: its bar
// slides while it checks the website, drawn by itself but no faster than its frame cap; settled
// with Play on (and its start-up splash over), or waiting for a folder that another launcher or
// the game holds, it draws nothing until something happens (a command of its script is such a
// thing, and draws the frame that acts it out), takes next to no CPU, and a termination request
// still ends it at once.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_lock.hpp"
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
using quillmere::platform::folder_lock;
using quillmere::platform::lock_kind;
using quillmere::platform::lock_outcome;
using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point from) { return std::chrono::duration<double>(steady::now() - from).count(); }

// The frames the launcher drew over a stretch of its own drawing, from two "frame" commands: the
// passes between them, and the wall time from before the first was written to after the second
// was acted out (never shorter than those passes took). `meanwhile` is done every few
// milliseconds of the stretch.
struct drawing {
    long frames = 0;
    double seconds = 0;
};

std::optional<drawing> drawn_over(qm_test::launcher_run& launcher, std::chrono::milliseconds stretch,
                                  const std::function<void()>& meanwhile = [] {}) {
    const auto from = steady::now();
    const long first = launcher.frame();
    // A stretch measured, not a wait for something.
    for (const auto until = steady::now() + stretch; steady::now() < until;) {
        meanwhile();
        std::this_thread::sleep_for(5ms);
    }
    const long last = launcher.frame();
    if (first < 0 || last < 0) return std::nullopt;
    return drawing{last - first, seconds_since(from)};
}

// While its bar slides (the website keeps it waiting for the release list) the launcher draws by
// itself, at most 30 frames a second with its window in front. Software GL draws its whole window
// slower than that, so the test makes the window small: its frames cost next to nothing, and only
// the cap holds them back. Another test's window on the display may take the focus at any moment:
// the test gives it back at once. Settled, the launcher draws nothing but what its commands draw.
TEST(launcher_rest, its_sliding_bar_is_drawn_at_most_30_times_a_second_and_nothing_once_settled) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    qm_test::temp_folder dir, logs;
    qm_test::place_launcher(dir.path());
    qm_test::test_website site;
    // A byte now and then, so the wait for the list never runs out of time.
    site.on(qm_test::store + "/manifest.json", qm_test::website_answer::json(std::string(100000, ' ')).paced(1, 200ms));
    dir.write("settings.default.json", R"({"site_url": ")" + site.url() + R"("})");
    qm_test::launcher_run launcher(dir.path(), logs.path() / "launcher.log");
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(launcher.run("size 64 36")) << launcher.output();
    ASSERT_EQ(launcher.header(), "Checking for updates") << launcher.output();
    const auto in_front = [&] {
        if (!qm_test::x_has_focus(launcher.pid())) qm_test::x_focus_on(launcher.pid());
    };
    in_front();
    const auto sliding = drawn_over(launcher, 2s, in_front);
    EXPECT_EQ(launcher.header(), "Checking for updates") << launcher.output();
    ASSERT_TRUE(sliding) << launcher.output();
    // Each pass takes a thirtieth of a second at least, from its start to the next one's.
    EXPECT_LE(sliding->frames, 30.0 * sliding->seconds + 1) << sliding->frames << " frames in " << sliding->seconds << " s";
    // Beyond the frame each command draws: it draws by itself.
    EXPECT_GE(sliding->frames, 5) << sliding->frames << " frames in " << sliding->seconds << " s";

    site.stop();
    EXPECT_TRUE(launcher.final_status().starts_with("Could not reach")) << launcher.output();
    // Settled, and once the start-up splash is over: nothing moves, so three seconds go by with
    // nothing drawn but what the two looks draw.
    std::optional<drawing> settled;
    EXPECT_TRUE(qm_test::wait_while_running(
        launcher,
        [&] {
            settled = drawn_over(launcher, 3s);
            return settled && settled->frames <= 2;
        },
        qm_test::launcher_run::deadline))
        << "frames drawn at rest: " << (settled ? settled->frames : -1);
    EXPECT_EQ(launcher.quit(), 0) << launcher.output();
}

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

// CPU seconds a second over the next second of wall time.
double cpu_per_second(pid_t pid) {
    const double before = cpu_seconds(pid);
    const auto from = steady::now();
    std::this_thread::sleep_for(1s);
    return (cpu_seconds(pid) - before) / seconds_since(from);
}

// How often the process's main thread has given up the processor by itself: at rest, once each
// time it begins to wait for the window's events.
long main_thread_waits(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// Returns just as the main thread of a launcher at rest has begun a wait; false when none began.
bool at_a_wait_begun(pid_t pid) {
    const long before = main_thread_waits(pid);
    return before >= 0 && qm_test::wait_until([&] { return main_thread_waits(pid) != before; }, 30s);
}

// Nanoseconds the process's main thread has run, which draws the launcher's frames.
long long main_thread_ns(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    schedstat >> ns;
    return ns;
}

// Seconds from a termination request to the launcher's end, the request sent just as a wait at
// rest has begun: the longest the look for a request that ends each wait can keep it waiting, and
// its shutdown.
std::optional<double> seconds_to_end(quillmere::tools::child_process& launcher) {
    if (!at_a_wait_begun(launcher.pid())) return std::nullopt;
    const auto sent = steady::now();
    if (::kill(launcher.pid(), SIGTERM) != 0 || launcher.wait(qm_test::launcher_run::deadline) != 0) return std::nullopt;
    return seconds_since(sent);
}

// Seconds from letting the folder go, just as a wait at rest has begun, to the launcher drawing
// the end of its wait: its main thread at work for a millisecond (a look at rest takes a tenth of
// that, a frame several).
std::optional<double> seconds_to_show_the_end(quillmere::tools::child_process& launcher, folder_lock& holder) {
    const pid_t pid = launcher.pid();
    if (!at_a_wait_begun(pid)) return std::nullopt;
    const long long before = main_thread_ns(pid);
    const auto let_go = steady::now();
    holder.release();
    if (!qm_test::wait_until([&] { return main_thread_ns(pid) >= before + 1'000'000; }, 30s)) return std::nullopt;
    return seconds_since(let_go);
}

// The smallest of the times, and all of them, for a failure to show.
double smallest(const std::vector<double>& times) { return times.empty() ? 1e9 : *std::min_element(times.begin(), times.end()); }
std::string listed(const std::vector<double>& times) {
    std::string out;
    for (const double t : times) out += " " + std::to_string(t) + " s";
    return out;
}

// A launcher with no test's hands (whose file it would look at every little while) that waits for
// its folder, which another launcher or the game holds, rests as a settled one does: its CPU time
// stands nearly still however long it waits. It still answers at once:
// - the update thread wakes it as the wait ends, so the end is drawn within the update thread's
//   next look at the folder (a tenth of a second), not when the screen's own rest is over (a
//   quarter): the folder is let go just as a wait at rest has begun;
// - a termination request, which does not end a wait for events, ends it within a second or so,
//   even one sent just as a wait has begun, waiting or settled.
// Timed on a loaded machine, a slow try is made again on a new launcher, up to five times.
TEST(launcher_rest, a_launcher_that_waits_for_its_folder_rests_as_a_settled_one_and_answers_at_once) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    struct rest_case {
        const char* name;
        lock_kind held;  // how the test holds the folder: as another launcher, or as the game
        const char* logged;  // what the launcher says as it begins to wait
        bool let_go;     // the wait ends, and the termination request finds it settled
    };
    const rest_case cases[] = {
        {"another launcher", lock_kind::exclusive, "another launcher is updating this folder", true},
        {"the game", lock_kind::shared, "the game is running from this folder", false},
    };
    constexpr double resting_cpu = 0.05;
    constexpr double shown_within = 0.2;
    constexpr double ends_within = 1.5;
    for (const rest_case& c : cases) {
        SCOPED_TRACE(std::string("waiting for ") + c.name);
        std::vector<double> shown, ends;
        const auto slow = [&] { return (c.let_go && smallest(shown) >= shown_within) || smallest(ends) >= ends_within; };
        for (int attempt = 0; attempt < 5 && slow(); ++attempt) {
            qm_test::temp_folder dir, logs;
            qm_test::place_launcher(dir.path());
            const fs::path log = logs.path() / "launcher.log";
            folder_lock holder;
            ASSERT_EQ(holder.try_take(dir.path(), c.held), lock_outcome::taken);
            quillmere::tools::child_process launcher({(dir.path() / qm_test::launcher_name).string()}, log, {"QM_TEST_INPUT"});
            ASSERT_TRUE(launcher.started());
            ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return qm_test::log_says(log, c.logged); }, qm_test::launcher_run::deadline, 10ms))
                << qm_test::file_text(log);
            const auto rests = [&](const char* when) {
                double cpu = -1;
                const bool rested = qm_test::wait_while_running(launcher, [&] { return (cpu = cpu_per_second(launcher.pid())) < resting_cpu; },
                                                                qm_test::launcher_run::deadline);
                std::printf("%s: %.3f CPU seconds a second\n", when, cpu);
                EXPECT_TRUE(rested) << when << ", it never rested: " << cpu << " CPU seconds a second\n" << qm_test::file_text(log);
                return rested;
            };
            ASSERT_TRUE(rests("waiting"));
            if (c.let_go) {
                const auto took = seconds_to_show_the_end(launcher, holder);
                ASSERT_TRUE(took) << "the end of the wait was never drawn\n" << qm_test::file_text(log);
                shown.push_back(*took);
                ASSERT_TRUE(rests("settled"));
            }
            const auto took = seconds_to_end(launcher);
            ASSERT_TRUE(took) << "it did not end cleanly on a termination request\n" << qm_test::file_text(log);
            ends.push_back(*took);
        }
        if (c.let_go) {
            EXPECT_LT(smallest(shown), shown_within) << "the end of the wait drawn after" << listed(shown);
        }
        EXPECT_LT(smallest(ends), ends_within) << "ended after" << listed(ends);
        if (c.let_go) std::printf("waiting for %s: the end drawn after%s\n", c.name, listed(shown).c_str());
        std::printf("waiting for %s: ended after%s\n", c.name, listed(ends).c_str());
    }
}

// At rest, waiting for its folder or settled, the launcher looks for a termination request four
// times a second: each wait for the window's events it asks of the system is a quarter of a second
// at most. Read from the wait itself, so it holds however loaded the machine is.
TEST(launcher_rest, at_rest_it_looks_for_a_termination_request_four_times_a_second) {
    ASSERT_TRUE(fs::exists(qm_test::launcher_program())) << "built beside the tests";
    constexpr double look_every = 0.25;
    qm_test::temp_folder dir, logs;
    qm_test::place_launcher(dir.path());
    const fs::path log = logs.path() / "launcher.log";
    folder_lock holder;
    ASSERT_EQ(holder.try_take(dir.path()), lock_outcome::taken);
    // No test's hands, whose file it would look at more often.
    quillmere::tools::child_process launcher({(dir.path() / qm_test::launcher_name).string()}, log, {"QM_TEST_INPUT"});
    ASSERT_TRUE(launcher.started());
    ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return qm_test::log_says(log, "another launcher is updating this folder"); },
                                            qm_test::launcher_run::deadline, 10ms))
        << qm_test::file_text(log);
    for (const char* when : {"waiting for its folder", "settled"}) {
        SCOPED_TRACE(when);
        if (!holder.held()) {
            // Its work on the folder over: it knows no website, so it settles offline at once.
            ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return quillmere::platform::only_held_open(dir.path()); },
                                                    qm_test::launcher_run::deadline, 10ms))
                << qm_test::file_text(log);
        }
        std::optional<double> asked;
        ASSERT_TRUE(qm_test::wait_while_running(launcher, [&] { return (asked = qm_test::main_thread_waiting_for(launcher.pid())).has_value(); },
                                                qm_test::launcher_run::deadline, 5ms))
            << "it never waited with a time-out\n" << qm_test::file_text(log);
        std::printf("%s: waits %.3f s at a time\n", when, *asked);
        EXPECT_GT(*asked, 0.0);
        EXPECT_LE(*asked, look_every);
        holder.release();
    }
    ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);
    EXPECT_EQ(launcher.wait(qm_test::launcher_run::deadline), 0) << qm_test::file_text(log);
}

}  // namespace
