#pragma once

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

namespace qm_test {

// Each component of `actual` within `tolerance` of `expected`'s, reported axis by axis.
inline void expect_vec3(const glm::vec3& expected, const glm::vec3& actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

}  // namespace qm_test
