#pragma once
// Checks on what loading a catalogue file wrote to the console.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace qm_test {

// One red line beginning "TOPIC: " when `red_line`, else nothing at all.
inline ::testing::AssertionResult one_red_line_or_nothing(const std::string& out, const std::string& topic,
                                                          bool red_line) {
    if (!red_line) {
        if (out.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected no output, got: " << out;
    }
    if (out.rfind("\033[31m" + topic + ": ", 0) != 0)
        return ::testing::AssertionFailure() << "expected a red \"" << topic << ": \" line, got: " << out;
    if (std::count(out.begin(), out.end(), '\n') != 1)
        return ::testing::AssertionFailure() << "expected one line, got: " << out;
    return ::testing::AssertionSuccess();
}

}  // namespace qm_test
