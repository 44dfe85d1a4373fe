#pragma once
// The median of a benchmark's per-iteration samples: one slow iteration on the shared machine
// moves it less than it moves the mean.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace qm_bench {

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace qm_bench
