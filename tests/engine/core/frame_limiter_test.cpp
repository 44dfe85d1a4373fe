/*
 * Checks the pacing of a frame loop: one function picks how long a pass should last from the
 * window's state and two caps, and another waits out what is left of that time, counted from the
 * pass's start. The waiting goes through a clock interface, so a scripted clock makes sleeps and
 * yields exact and costs no real time. Only the last two tests run on the real clock.
 */
#include "engine/core/frame_limiter.hpp"

#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/stopwatch.hpp"

namespace {

// Caps are in frames a second, 0 meaning no cap; the period is in seconds, 0 meaning no wait.
struct period_case {
    bool iconified;
    bool focused;
    int max_fps;
    int background_max_fps;
    double period;
};

TEST(frame_period, follows_focus_iconify_and_both_caps) {
    const period_case cases[] = {
        {false, true, 0, 20, 0.0},          // focused, no cap: no waiting
        {false, true, 0, 0, 0.0},
        {false, true, 60, 20, 1.0 / 60},    // focused ignores the background cap
        {false, false, 30, 20, 1.0 / 20},   // unfocused: the smaller positive cap
        {false, false, 10, 20, 1.0 / 10},
        {false, false, 20, 20, 1.0 / 20},
        {false, false, 0, 20, 1.0 / 20},
        {false, false, 60, 0, 1.0 / 60},    // no background cap: as if focused
        {false, false, 0, 0, 0.0},
        {true, true, 0, 0, 0.2},            // iconified: five passes a second whatever the caps
        {true, false, 144, 20, 0.2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.period, orv::frame_period(c.iconified, c.focused, c.max_fps, c.background_max_fps))
            << "iconified " << c.iconified << " focused " << c.focused << " caps " << c.max_fps << "/"
            << c.background_max_fps;
    }
}

// A clock that only moves when the limiter sleeps or yields (plus a fixed cost per reading).
class fake_clock : public orv::frame_clock {
public:
    double time = 0;
    double cost_per_reading = 0;
    // Must stay above zero: with free readings, yields are all that carries the time over the last
    // stretch to the deadline.
    double yield_step = 0.0001;
    std::vector<double> sleeps;
    int yields = 0;

    double now() override {
        time += cost_per_reading;
        return time;
    }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        time += seconds;
    }
    void yield() override {
        ++yields;
        time += yield_step;
    }
};

TEST(wait_for_period, sleeps_until_1_5_ms_before_the_deadline_then_yields) {
    fake_clock clock;
    clock.time = 10.004;  // the pass took 4 ms so far
    // The deadline is 10.05, so 46 ms are left: one sleep of 44.5 ms, then about 15 yields. The
    // checks below ask for 14 to leave room for rounding, and allow less than two yield steps past
    // the deadline.
    orv::wait_for_period(clock, 0.05, 10.0);
    ASSERT_EQ(1u, clock.sleeps.size());
    EXPECT_NEAR(0.046 - 0.0015, clock.sleeps[0], 1e-9);
    EXPECT_GE(clock.yields, 14);  // 1.5 ms in steps of 0.1 ms
    EXPECT_GE(clock.time, 10.05 - 1e-9);
    EXPECT_LT(clock.time, 10.05 + 0.0002);
}

TEST(wait_for_period, returns_at_once_when_unpaced_or_already_late) {
    // Zero and negative periods mean no pacing; a period of 0.01 puts the deadline at 5.01,
    // already 10 ms gone.
    for (const double period : {0.0, -1.0, 0.01}) {
        fake_clock clock;
        clock.time = 5.02;  // 20 ms into the pass: later than a 10 ms period
        orv::wait_for_period(clock, period, 5.0);
        EXPECT_TRUE(clock.sleeps.empty()) << period;
        EXPECT_EQ(0, clock.yields) << period;
    }
}

TEST(wait_for_period, only_yields_within_the_last_two_milliseconds) {
    fake_clock clock;
    // With 1.9 ms left, a sleep up to the 1.5 ms mark would last only 0.4 ms; the limiter skips
    // it.
    clock.time = 1.0 + 0.2 - 0.0019;
    orv::wait_for_period(clock, 0.2, 1.0);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_GT(clock.yields, 0);
}

TEST(wait_for_period, iconified_period_makes_one_pass_every_fifth_of_a_second) {
    fake_clock clock;
    // Each reading now takes 0.05 ms, so the limiter's own clock calls use up part of the period
    // and must not stretch it.
    clock.cost_per_reading = 0.00005;
    double pass_start = clock.now();
    for (int pass = 0; pass < 5; ++pass) {
        orv::wait_for_period(clock, orv::frame_period(true, false, 0, 0), pass_start);
        const double end = clock.now();
        EXPECT_NEAR(0.2, end - pass_start, 0.0005);
        pass_start = end;
    }
}

TEST(system_frame_clock, sleeps_about_as_long_as_asked) {
    orv::system_frame_clock clock;
    orv::stopwatch watch;
    clock.sleep(0.01);
    clock.yield();
    clock.sleep(0.0);
    // A negative time must return at once, as zero does; the upper bound below would catch a long
    // sleep.
    clock.sleep(-1.0);
    const auto us = watch.elapsed_microseconds();
    EXPECT_GE(us, 10000);
    // Loose, because a busy machine may wake a sleeper late.
    EXPECT_LT(us, 500000);
}

TEST(stopwatch, measures_monotonic_time_truncated_per_unit) {
    orv::stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    const auto us = watch.elapsed_microseconds();
    const auto ms = watch.elapsed_milliseconds();
    EXPECT_GE(us, 15000);
    EXPECT_GE(ms, 15);
    // The milliseconds are read second, so they may have ticked over since: 15990 us gives 15,
    // while the later reading may give 16.
    EXPECT_LE(ms, us / 1000 + 1);
    EXPECT_EQ(0, watch.elapsed_seconds());
    watch.reset();
    EXPECT_LT(watch.elapsed_milliseconds(), 15);
}

}  // namespace
