#pragma once
// Elapsed-time measurement for frame times. Uses the monotonic clock so that a change of the
// system time cannot make frames look negative or minutes long.
#include <chrono>
#include <cstdint>

namespace orv {

class stopwatch {
public:
    stopwatch() : start_(now_ns()) {}

    void reset() { start_ = now_ns(); }

    std::int64_t elapsed_seconds() const { return elapsed_ns() / 1'000'000'000; }
    std::int64_t elapsed_milliseconds() const { return elapsed_ns() / 1'000'000; }
    std::int64_t elapsed_microseconds() const { return elapsed_ns() / 1'000; }

    // Nanoseconds of the monotonic clock at construction or at the last reset.
    std::int64_t start() const { return start_; }

private:
    static std::int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t elapsed_ns() const { return now_ns() - start_; }

    std::int64_t start_;
};

}  // namespace orv
