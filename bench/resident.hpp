#pragma once
// The process's resident set size in MB, as the kernel counts it (the GL driver's copies
// included): what a benchmark reports as the memory a step adds.
#include <fstream>
#include <string>

namespace qm_bench {

namespace detail {

inline double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    }
    return 0.0;
}

}  // namespace detail

inline double resident_mb() { return detail::status_mb("VmRSS"); }

// The highest resident set since the last reset_peak_resident (or the start).
inline double peak_resident_mb() { return detail::status_mb("VmHWM"); }

// Starts the peak over from the resident set now (Linux 4.0 and later).
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qm_bench
