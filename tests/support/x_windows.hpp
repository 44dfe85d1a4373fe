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

// The X window id of the first window carrying `pid`; 0 when it has none.
unsigned long x_window_of(pid_t pid);

// Gives the keyboard focus to the window carrying `pid`, as a click on it does where no window
// manager runs; false when it has none. Another program's window may take it again at any time.
bool x_focus_on(pid_t pid);
// Whether the window carrying `pid` holds the keyboard focus now.
bool x_has_focus(pid_t pid);

// Opens the test process's connection to the display now (x_windows_of keeps it until the process
// ends): with it the display always has a client while a test's programs come and go, so a
// display that resets when its last client leaves (Xvfb without -noreset) never refuses one of
// them in the middle of its start. False when no display takes it.
bool keep_the_display();

}  // namespace qm_test
