// Every test of the launcher's process tests holds a connection to the test display from its start
// to its end: the real launcher and game they run come and go, and a display left without a
// client between them may reset and refuse the next one a connection in the middle of its start.
#include <gtest/gtest.h>

#include "tests/support/x_windows.hpp"

namespace {

struct kept_display : ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(qm_test::keep_the_display()) << "no test display"; }
};

[[maybe_unused]] const auto* const kept = ::testing::AddGlobalTestEnvironment(new kept_display);

}  // namespace
