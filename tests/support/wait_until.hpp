#pragma once
// Waits on a condition with a deadline, polling: for tests that watch another thread or process.
#include <chrono>
#include <functional>
#include <thread>

namespace qm_test {

// `poll` is the pause between looks: longer for a condition that is costly to test, such as
// reading a growing log file, so the waiting does not take the CPU from what it waits on.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// As wait_until, and stops as soon as the program waited on (anything with `ended()`: a child
// process, a scripted program, a launcher run) has ended, however: nothing more will come from
// it. True only when `done` holds, looked at once more after the program ended.
template <typename Program>
bool wait_while_running(Program& program, const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5),
                        std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    bool holds = false;
    wait_until([&] {
        const bool gone = program.ended();
        holds = done();
        return holds || gone;
    }, timeout, poll);
    return holds;
}

}  // namespace qm_test
