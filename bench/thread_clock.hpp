#pragma once
// A std::chrono clock over the calling thread's CPU time. On the shared machine the wall clock
// also counts the time other programs hold the cores, so a ratio of two wall times drifts with
// the load; two single-threaded halves compare fairly in their own CPU time.
#include <chrono>
#include <ctime>

namespace qm_bench {

struct thread_cpu_clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<thread_cpu_clock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1'000'000'000 + t.tv_nsec));
    }
};

}  // namespace qm_bench
