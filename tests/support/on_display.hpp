#pragma once
// Makes what needs the test display (an engine window), again until the display takes it: a
// virtual display starved of the CPU by a loaded machine refuses a connection for a moment.
//
//   window = qm_test::on_display([] { return std::make_shared<orv::window_glfw>(320, 240, "test"); });
#include <chrono>
#include <exception>
#include <stdexcept>

#include "tests/support/wait_until.hpp"

namespace qm_test {

// Generous: a display on a loaded two-core machine answers late.
inline constexpr std::chrono::seconds display_deadline{120};

// `make` throws std::runtime_error while the display refuses it; past the deadline its last error
// goes on to the caller.
template <typename Make>
auto on_display(Make make) -> decltype(make()) {
    decltype(make()) made{};
    std::exception_ptr refused;
    const bool took = wait_until(
        [&] {
            try {
                made = make();
                return true;
            } catch (const std::runtime_error&) {
                refused = std::current_exception();
                return false;
            }
        },
        display_deadline, std::chrono::milliseconds(200));
    if (!took && refused) std::rethrow_exception(refused);
    return made;
}

}  // namespace qm_test
