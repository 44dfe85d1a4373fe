#pragma once
// The process's resident set size in MB, as the kernel counts it (the GL driver's copies
// included): what a benchmark reports as the memory a step adds.
#include <fstream>
#include <string>

namespace qm_bench {

inline double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

}  // namespace qm_bench
