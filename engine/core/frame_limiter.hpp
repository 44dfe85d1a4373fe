#pragma once
// The frame limiter's rules, apart from the window so that they can be driven by a test clock.
#include <cstdint>

namespace orv {

// Seconds one pass of the loop should last; 0 means no pacing at all.
// Iconified: 0.2 s whatever the caps. Focused: the focused cap. Unfocused: the smaller of the two
// positive caps (an unfocused cap of 0 behaves as focused).
double frame_period(bool iconified, bool focused, int max_fps, int background_max_fps);

// Time source and waits of the limiter.
class frame_clock {
public:
    virtual ~frame_clock() = default;
    virtual double now() = 0;                 // seconds, monotonic
    virtual void sleep(double seconds) = 0;   // high-resolution sleep
    virtual void yield() = 0;                 // give up the processor briefly
};

// GLFW's timer with nanosleep (repeated when a signal interrupts it) and a zero-length sleep.
class system_frame_clock final : public frame_clock {
public:
    double now() override;
    void sleep(double seconds) override;
    void yield() override;
};

// Waits until `period` seconds have passed since `pass_start` (both on `clock`): sleeps while more
// than 2 ms remain, waking 1.5 ms early, then yields until the period is over.
void wait_for_period(frame_clock& clock, double period, double pass_start);

}  // namespace orv
