/*
 * Re-exports capture_cout and gives colour codes for expected output; reset also ends the line.
 */
#pragma once
#include <string>

#include "tests/support/capture_cout.hpp"

namespace scene_test {

using qm_test::capture_cout;

inline const std::string yellow = "\033[33m";
inline const std::string reset = "\033[0m\n";

}  // namespace scene_test
