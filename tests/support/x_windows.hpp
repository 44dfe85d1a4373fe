#pragma once
// The windows a process has on the test display, found by the process id it writes on each
// (_NET_WM_PID, which GLFW sets on every window it makes).
//
//   EXPECT_EQ(qm_test::x_windows_of(game.pid()), 0) << "the game opened no window yet";
#include <sys/types.h>

namespace qm_test {

// How many windows on the display carry `pid`; -1 when the display refuses a connection past
// the display deadline.
int x_windows_of(pid_t pid);

}  // namespace qm_test
