#include "tests/support/x_keys.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/wait_until.hpp"

namespace qm_test {

namespace {

// The hand's clock in milliseconds, which stamps its keys: from the time they are sent, each 21 ms
// after the key before (a release followed within GLFW's 20 ms by a press of the same key would pass
// for the key's own repeat and be dropped); or, for a hand going on, from its last key whenever the
// keys are sent.
std::int64_t hand_clock = 0;
bool hand_goes_on = false;
// The modifiers the hand holds, from one sending to the next.
unsigned int hand_modifiers = 0;

std::int64_t sent_at() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The X server stamps an event with the time it happened, never a later one (its clock and the
// steady clock are both the system's monotonic clock): the hand's last event goes out once its
// time has come.
void wait_for_x_time(unsigned long time) {
    const auto ahead = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(sent_at()));
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
}

// The hand's own connection to a display, held for the process's life: its events wait unread on
// the window's connection, as a keyboard's do, until the program next reads it. Sent on the
// program's own connection, the sending would read them there at once.
struct hand_connections {
    std::map<std::string, Display*> open;
    ~hand_connections() {
        for (const auto& [name, display] : open) {
            if (display) XCloseDisplay(display);
        }
    }
};
hand_connections hands;

Display* hand_display(const std::string& name) {
    const auto [at, opened] = hands.open.try_emplace(name, nullptr);
    if (opened) at->second = XOpenDisplay(name.c_str());
    return at->second;
}

// The hand's display and the window's number there; none when the window is not on X.
std::optional<std::pair<Display*, Window>> hand_and_target(GLFWwindow* window) {
    Display* program = window ? glfwGetX11Display() : nullptr;
    if (!program) return std::nullopt;
    Display* display = hand_display(DisplayString(program));
    const Window target = glfwGetX11Window(window);
    if (!display || target == None) return std::nullopt;
    return std::make_pair(display, target);
}

}  // namespace

void x_hand_goes_on() { hand_goes_on = true; }

void x_hand_leaves(const std::string& display_name) {
    const auto found = hands.open.find(display_name);
    if (found == hands.open.end()) return;
    if (found->second) XCloseDisplay(found->second);
    hands.open.erase(found);
}

unsigned long x_hand_time() {
    if (!std::exchange(hand_goes_on, false)) hand_clock = std::max(hand_clock, sent_at());
    return static_cast<unsigned long>((hand_clock += 21) & 0xFFFFFFFF);
}

void x_hand_from(unsigned long time) {
    const std::int64_t now = sent_at();
    hand_clock = now + static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(now)) - 21;
    hand_goes_on = true;
}

unsigned long x_time_from_now(int ms) { return static_cast<unsigned long>((sent_at() + ms) & 0xFFFFFFFF); }

unsigned long x_time_of(double glfw_seconds) {
    return x_time_from_now(static_cast<int>(std::lround((glfw_seconds - glfwGetTime()) * 1000.0)));
}

namespace {

// Another program's window on the test's own display.
std::optional<std::pair<Display*, Window>> hand_and_window(unsigned long x_window) {
    const char* name = XDisplayName(nullptr);
    Display* display = name && *name ? hand_display(name) : nullptr;
    if (!display || x_window == None) return std::nullopt;
    return std::make_pair(display, static_cast<Window>(x_window));
}

bool send_keys(const std::optional<std::pair<Display*, Window>>& to, const std::vector<x_key>& keys);
bool send_buttons(const std::optional<std::pair<Display*, Window>>& to, const std::vector<x_button>& events);

}  // namespace

bool send_x_keys(GLFWwindow* window, const std::vector<x_key>& keys) { return send_keys(hand_and_target(window), keys); }
bool send_x_keys_to(unsigned long x_window, const std::vector<x_key>& keys) { return send_keys(hand_and_window(x_window), keys); }
bool send_x_buttons(GLFWwindow* window, const std::vector<x_button>& events) {
    return send_buttons(hand_and_target(window), events);
}
bool send_x_buttons_to(unsigned long x_window, const std::vector<x_button>& events) {
    return send_buttons(hand_and_window(x_window), events);
}

namespace {

bool send_keys(const std::optional<std::pair<Display*, Window>>& to, const std::vector<x_key>& keys) {
    if (!to) return false;
    const auto [display, target] = *to;
    unsigned int& state = hand_modifiers;
    if (!std::exchange(hand_goes_on, false)) hand_clock = std::max(hand_clock, sent_at());
    for (const x_key& k : keys) {
        const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(k.keysym));
        if (code == 0) return false;
        XEvent event{};
        XKeyEvent& key = event.xkey;
        key.type = k.down ? KeyPress : KeyRelease;
        key.display = display;
        key.window = target;
        key.root = DefaultRootWindow(display);
        key.subwindow = None;
        key.time = static_cast<Time>(k.time ? *k.time : (hand_clock += 21) & 0xFFFFFFFF);
        key.x = key.y = key.x_root = key.y_root = 1;
        key.state = state;  // the modifiers held before this key
        key.keycode = code;
        key.same_screen = True;
        if (!XSendEvent(display, target, False, k.down ? KeyPressMask : KeyReleaseMask, &event)) return false;
        unsigned int mask = 0;
        if (k.keysym == XK_Control_L || k.keysym == XK_Control_R) mask = ControlMask;
        if (k.keysym == XK_Shift_L || k.keysym == XK_Shift_R) mask = ShiftMask;
        state = k.down ? (state | mask) : (state & ~mask);
    }
    if (!keys.empty()) wait_for_x_time(keys.back().time.value_or(static_cast<unsigned long>(hand_clock & 0xFFFFFFFF)));
    XSync(display, False);
    return true;
}

// The fields a pointer's motion and its button events share, as the X server fills them.
template <typename Event>
void at_pointer(Event& e, int type, Display* display, Window target, const x_button& b) {
    e.type = type;
    e.display = display;
    e.window = target;
    e.root = DefaultRootWindow(display);
    e.time = b.time;
    e.x = e.x_root = b.x;
    e.y = e.y_root = b.y;
    e.same_screen = True;
}

bool send_buttons(const std::optional<std::pair<Display*, Window>>& to, const std::vector<x_button>& events) {
    if (!to) return false;
    const auto [display, target] = *to;
    for (const x_button& b : events) {
        XEvent motion{};
        at_pointer(motion.xmotion, MotionNotify, display, target, b);
        if (!XSendEvent(display, target, False, PointerMotionMask, &motion)) return false;
        XEvent event{};
        at_pointer(event.xbutton, b.down ? ButtonPress : ButtonRelease, display, target, b);
        event.xbutton.state = b.down ? 0 : (Button1Mask << (b.button - 1));  // the buttons held before this event
        event.xbutton.button = b.button;
        if (!XSendEvent(display, target, False, b.down ? ButtonPressMask : ButtonReleaseMask, &event)) return false;
    }
    if (!events.empty()) wait_for_x_time(events.back().time);
    XSync(display, False);
    return true;
}

}  // namespace

x_focus_taker::x_focus_taker() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    display_ = display;
    const Window root = DefaultRootWindow(display);
    window_ = XCreateSimpleWindow(display, root, 0, 0, 8, 8, 0, 0, 0);
    XMapWindow(display, window_);
    // Only a window on screen can take the focus.
    ready_ = wait_until(
        [&] {
            XWindowAttributes seen{};
            return XGetWindowAttributes(display, window_, &seen) != 0 && seen.map_state == IsViewable;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
}

x_focus_taker::~x_focus_taker() {
    if (!display_) return;
    Display* display = static_cast<Display*>(display_);
    if (window_) XDestroyWindow(display, window_);
    XCloseDisplay(display);
}

bool x_focus_taker::take_from(GLFWwindow* window) {
    if (!ready_ || !window) return false;
    const Window from = glfwGetX11Window(window);
    if (from == None) return false;
    Display* display = static_cast<Display*>(display_);
    XSetInputFocus(display, from, RevertToParent, CurrentTime);
    XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    XSync(display, False);
    Window holder = None;
    int revert = 0;
    XGetInputFocus(display, &holder, &revert);
    // Another test's window may have taken it since: all that counts is that `window` lost it.
    return holder != from;
}

}  // namespace qm_test
