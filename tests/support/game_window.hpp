#pragma once
// Waiting for the real game's window, as the tests that run it from a folder of their own do:
// given up at once when the game ends, or when it says a second time that it restarts into its
// folder's program (a game restarting in a loop never opens one, and keeps its process).
//
//   EXPECT_TRUE(qm_test::opens_its_window(game, log));
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/release_fixture.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_windows.hpp"

namespace qm_test {

inline constexpr const char* restarting_said = "restarting into it";

// How many times the game's log says it restarts into its folder's program.
inline std::size_t restarts_in(const std::filesystem::path& log) {
    const std::string text = file_text(log);
    std::size_t n = 0;
    for (auto at = text.find(restarting_said); at != std::string::npos; at = text.find(restarting_said, at + 1)) ++n;
    return n;
}

template <typename Program>
::testing::AssertionResult opens_its_window(Program& game, const std::filesystem::path& log,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    const auto restarts = [&] { return restarts_in(log); };
    bool shown = false;
    wait_until([&] {
        shown = x_windows_of(game.pid()) > 0;
        return shown || game.ended() || restarts() >= 2;
    }, timeout, std::chrono::milliseconds(20));
    if (shown) return ::testing::AssertionSuccess();
    if (restarts() >= 2) return ::testing::AssertionFailure() << "the game restarted a second time: " << file_text(log);
    return ::testing::AssertionFailure() << (game.ended() ? "the game ended: " : "no window in time: ") << file_text(log);
}

}  // namespace qm_test
