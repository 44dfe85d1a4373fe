#include "engine/core/event_times.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlibint.h>

namespace orv {

namespace {

struct event_time {
    unsigned int code;  // X's button, or the key's keycode
    bool down;
    double seconds;
};

// Xlib's converters take no data of ours: the one watch of the program, and what it put aside.
std::mutex watching;
event_times::watch* current = nullptr;
using wire_to_event = Bool (*)(Display*, XEvent*, xEvent*);
std::array<wire_to_event, LASTEvent> xlib_converters{};

constexpr std::array<int, 4> watched_types{KeyPress, KeyRelease, ButtonPress, ButtonRelease};

// GLFW's numbering of X's buttons: 4 to 7 are the wheel, and the buttons after them close the gap.
unsigned int x_button_of(int button) {
    if (button == GLFW_MOUSE_BUTTON_RIGHT) return Button3;
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) return Button2;
    if (button == GLFW_MOUSE_BUTTON_LEFT) return Button1;
    return static_cast<unsigned int>(button) + 5;
}

// One kind of event (keys, buttons): what was read and not yet taken, and X's clock set against
// GLFW's. Each kind keeps its own clock: a test's hand may stamp keys and clicks apart.
struct event_line {
    std::deque<event_time> unread;
    bool clock_set = false;
    std::uint32_t last_x = 0;  // X's clock: milliseconds, wrapping
    double last_seconds = 0.0;

    void note(unsigned int code, bool down, std::uint32_t x) {
        if (!clock_set) {
            // X's clock counts from its own start: set against GLFW's where the first event is read.
            clock_set = true;
            last_seconds = glfwGetTime();
        } else {
            last_seconds += static_cast<double>(static_cast<std::int32_t>(x - last_x)) / 1000.0;
        }
        last_x = x;
        // Wheel turns come as buttons too, and nobody takes them; nor the releases GLFW takes for
        // a held key's repeats: the oldest go.
        if (unread.size() == 256) unread.pop_front();
        unread.push_back({code, down, last_seconds});
    }

    std::optional<double> take(unsigned int code, bool down) {
        for (auto it = unread.begin(); it != unread.end(); ++it) {
            if (it->code != code || it->down != down) continue;
            const double seconds = it->seconds;
            // Those before it were read and never reported (wheel turns, repeats' releases).
            unread.erase(unread.begin(), it + 1);
            return seconds;
        }
        return std::nullopt;
    }
};

}  // namespace

struct event_times::watch {
    Display* display = nullptr;
    event_line keys;
    event_line buttons;

    void note(const XEvent& e) {
        switch (e.type) {
            case KeyPress:
            case KeyRelease: keys.note(e.xkey.keycode, e.type == KeyPress, static_cast<std::uint32_t>(e.xkey.time)); break;
            case ButtonPress:
            case ButtonRelease:
                buttons.note(e.xbutton.button, e.type == ButtonPress, static_cast<std::uint32_t>(e.xbutton.time));
                break;
            default: break;
        }
    }
};

namespace {

Bool on_wire(Display* display, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    const wire_to_event xlib = type >= 0 && type < LASTEvent ? xlib_converters[static_cast<std::size_t>(type)] : nullptr;
    const Bool kept = xlib ? xlib(display, event, wire) : False;
    std::lock_guard lock(watching);
    if (kept && current && current->display == display) current->note(*event);
    return kept;
}

}  // namespace

event_times::event_times(GLFWwindow* window) : watch_(std::make_unique<watch>()) {
    Display* display = window ? glfwGetX11Display() : nullptr;
    if (!display) return;
    watch_->display = display;
    std::lock_guard lock(watching);
    current = watch_.get();
    // GLFW opens a display of its own at each start: each gets the watch once.
    for (const int type : watched_types) {
        const wire_to_event xlib = XESetWireToEvent(display, type, &on_wire);
        if (xlib != &on_wire) xlib_converters[static_cast<std::size_t>(type)] = xlib;
    }
}

// The display is gone with GLFW by now (the window closes it first); only the watch goes.
event_times::~event_times() {
    std::lock_guard lock(watching);
    if (current == watch_.get()) current = nullptr;
}

std::optional<double> event_times::take_button(int button, bool down) {
    std::lock_guard lock(watching);
    return watch_->buttons.take(x_button_of(button), down);
}

std::optional<double> event_times::take_key(int scancode, bool down) {
    if (scancode <= 0) return std::nullopt;
    std::lock_guard lock(watching);
    return watch_->keys.take(static_cast<unsigned int>(scancode), down);
}

}  // namespace orv
