#pragma once
// Key and mouse button events as the X server hands a keyboard's and a mouse's to a window: sent
// to a GLFW window on the display GLFW reads (XSendEvent, on a connection of the hand's own), so
// they wait on GLFW's connection until its next read, then pass through GLFW's own event handling
// to its callbacks. And the keyboard focus moving away from a window, as another program's window
// opening moves it.
//
//   qm_test::send_x_keys(window, {{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}});
//   qm_test::send_x_buttons(window, {{120, 80, true, 5000}, {120, 80, false, 5040}});
//   qm_test::x_focus_taker taker;
//   taker.take_from(window);
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace qm_test {

struct x_key {
    unsigned long keysym;  // an X keysym, e.g. XK_BackSpace
    bool down;
    std::optional<unsigned long> time{};  // the X server's; none: the hand's next
};

// Sends the events in order and waits until the X server has handed them all to the window's
// connection, so the next glfwPollEvents takes every one of them. They carry the X server's time, as a quick hand's
// would, 21 ms apart from when they are sent; the last goes out once its time has come. False when
// the window is not on X or a keysym has no key on the display.
bool send_x_keys(GLFWwindow* window, const std::vector<x_key>& keys);
// The next keys sent are the same hand's going on without a pause: they carry times 21 ms apart
// from its last key, however long the test took to send them (a loaded machine's slow frames).
void x_hand_goes_on();
// The next keys sent are the hand's from `time` on (X's milliseconds), 21 ms apart, whenever they
// are sent: a hand that pressed them then, read late.
void x_hand_from(unsigned long time);
// The time of the hand's next event, as its keys are stamped: for a click of the same hand.
unsigned long x_hand_time();
// The X server's time of a moment of GLFW's clock (both are the system's monotonic clock).
unsigned long x_time_of(double glfw_seconds);
// The X server's time `ms` milliseconds from now (before now when negative).
unsigned long x_time_from_now(int ms);
// The hand lets go of its connection to that display (":N"), which is to go before the process ends.
void x_hand_leaves(const std::string& display_name);

// A button (X's numbering: 1 left, 2 middle, 3 right) going down or up with the pointer at (x, y)
// of the window, at `time` milliseconds of the X server's clock, as the X server stamps a mouse's
// events.
struct x_button {
    int x, y;
    bool down;
    unsigned long time;
    unsigned int button = 1;
};

// The pointer moved to each event's place, then its button event, in order; the last goes out once
// its time has come, and the call returns when the X server has handed them all to the window's
// connection. False when the window is not on X.
bool send_x_buttons(GLFWwindow* window, const std::vector<x_button>& events);

// The same for a window of another program (an X window id, e.g. from x_window_of) on the
// display the test runs on (DISPLAY): a real program driven by a keyboard and a mouse.
bool send_x_keys_to(unsigned long x_window, const std::vector<x_key>& keys);
bool send_x_buttons_to(unsigned long x_window, const std::vector<x_button>& events);

// A small window of the test's own on the display, on a connection of its own.
class x_focus_taker {
public:
    x_focus_taker();
    ~x_focus_taker();
    x_focus_taker(const x_focus_taker&) = delete;
    x_focus_taker& operator=(const x_focus_taker&) = delete;

    // Its window is on screen and can take the focus.
    bool ready() const { return ready_; }
    // Gives the keyboard focus to `window`, then takes it to its own, and waits until the X server
    // has done both: `window` surely loses the focus. False when `window` still holds it.
    bool take_from(GLFWwindow* window);

private:
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    bool ready_ = false;
};

}  // namespace qm_test
