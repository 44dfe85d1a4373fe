/*
 * Chooses how long a pass of the loop should last and waits out the rest of it, through a
 * frame_clock that can be replaced.
 */
#include "engine/core/frame_limiter.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>

#include <GLFW/glfw3.h>

namespace orv {

double frame_period(bool iconified, bool focused, int max_fps, int background_max_fps) {
    if (iconified) {
        return 0.2;
    }
    const auto focused_period = [&] { return max_fps <= 0 ? 0.0 : 1.0 / max_fps; };
    if (focused || background_max_fps <= 0) {
        return focused_period();
    }
    // With caps of 30 and 60 the unfocused window keeps 1/30 s; with 0 (no focused cap) and 60 it
    // gets 1/60 s.
    if (max_fps > 0 && max_fps <= background_max_fps) {
        return 1.0 / max_fps;
    }
    return 1.0 / background_max_fps;
}

double system_frame_clock::now() { return glfwGetTime(); }

void system_frame_clock::sleep(double seconds) {
    if (!(seconds > 0)) {
        return;
    }
    timespec request{};
    request.tv_sec = static_cast<std::time_t>(seconds);
    request.tv_nsec = static_cast<long>((seconds - static_cast<double>(request.tv_sec)) * 1e9);
    // The product can round up to a full second, which nanosleep refuses as invalid.
    if (request.tv_nsec >= 1'000'000'000L) {
        request.tv_nsec = 999'999'999L;
    }
    while (nanosleep(&request, nullptr) == -1 && errno == EINTR) {
    }
}

void system_frame_clock::yield() {
    timespec none{};
    nanosleep(&none, nullptr);
}

void wait_for_period(frame_clock& clock, double period, double pass_start) {
    if (!(period > 0)) {
        return;
    }
    for (;;) {
        const double remaining = period - (clock.now() - pass_start);
        if (!(remaining > 0)) {
            return;
        }
        // With 8 ms left it sleeps 6.5 ms; a sleep that overruns by less than 1.5 ms still ends in
        // time, and yields fill the rest.
        if (remaining > 0.002) {
            clock.sleep(remaining - 0.0015);
        } else {
            clock.yield();
        }
    }
}

}  // namespace orv
