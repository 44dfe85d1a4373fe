#pragma once
#include <cmath>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tests/support/capture_cout.hpp"
#include "tests/support/memory_cap.hpp"

namespace model_test {

using qm_test::capture_cout;

inline ::testing::AssertionResult near(const glm::vec4& a, const glm::vec4& b, float eps = 1e-5f) {
    if (glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec4(eps)))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

inline glm::vec4 as_vec4(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

inline ::testing::AssertionResult near(const glm::quat& a, const glm::quat& b, float eps = 1e-5f) {
    return near(as_vec4(a), as_vec4(b), eps);
}

// The same rotation: q and -q both count.
inline ::testing::AssertionResult same_rotation(const glm::quat& a, const glm::quat& b, float eps = 1e-4f) {
    if (std::abs(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))) - 1.0f) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return near(a, b, 0.0f);
}

inline ::testing::AssertionResult near(const glm::mat4& a, const glm::mat4& b, float eps = 1e-4f) {
    for (int c = 0; c < 4; ++c) {
        auto r = near(a[c], b[c], eps);
        if (!r) return r << " in column " << c;
    }
    return ::testing::AssertionSuccess();
}

// How loading `path` with `load` ends, run where possible in a child that may map only `cap` more
// bytes: 0 when refused with `message`, 1 when refused with another, 2 when loaded, and
// qm_test::allocation_failed when the cap was reached first.
inline int refusal(const std::function<void(const std::string&)>& load, const std::string& path,
                   const std::string& message, std::size_t cap) {
    const auto body = [&] {
        capture_cout quiet;
        try {
            load(path);
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).find(message) != std::string::npos) return 0;
            std::cerr << e.what() << "\n";
            return 1;
        }
        return 2;
    };
    return qm_test::address_space_capped_runs ? qm_test::run_with_memory_cap(cap, body) : body();
}

}  // namespace model_test
