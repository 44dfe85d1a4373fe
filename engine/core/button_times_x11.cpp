#include "engine/core/button_times.hpp"

#include <cstdint>
#include <deque>
#include <mutex>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlibint.h>

namespace orv {

namespace {

struct button_time {
    unsigned int x_button;
    bool down;
    double seconds;
};

// Xlib's converters take no data of ours: the one watch of the program, and what it put aside.
std::mutex watching;
button_times::watch* current = nullptr;
using wire_to_event = Bool (*)(Display*, XEvent*, xEvent*);
wire_to_event xlib_press = nullptr, xlib_release = nullptr;

// GLFW's numbering of X's buttons: 4 to 7 are the wheel, and the buttons after them close the gap.
unsigned int x_button_of(int button) {
    if (button == GLFW_MOUSE_BUTTON_RIGHT) return Button3;
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) return Button2;
    if (button == GLFW_MOUSE_BUTTON_LEFT) return Button1;
    return static_cast<unsigned int>(button) + 5;
}

}  // namespace

struct button_times::watch {
    Display* display = nullptr;
    std::deque<button_time> unread;
    bool clock_set = false;
    std::uint32_t last_x = 0;  // X's clock: milliseconds, wrapping
    double last_seconds = 0.0;

    void note(const XButtonEvent& e) {
        const auto x = static_cast<std::uint32_t>(e.time);
        if (!clock_set) {
            // X's clock counts from its own start: set against GLFW's where the first event is read.
            clock_set = true;
            last_seconds = glfwGetTime();
        } else {
            last_seconds += static_cast<double>(static_cast<std::int32_t>(x - last_x)) / 1000.0;
        }
        last_x = x;
        // Wheel turns come as buttons too, and nobody takes them: the oldest go.
        if (unread.size() == 256) unread.pop_front();
        unread.push_back({e.button, e.type == ButtonPress, last_seconds});
    }
};

namespace {

Bool on_wire(Display* display, XEvent* event, xEvent* wire) {
    const bool press = (wire->u.u.type & 0x7f) == ButtonPress;
    const wire_to_event xlib = press ? xlib_press : xlib_release;
    const Bool kept = xlib ? xlib(display, event, wire) : False;
    std::lock_guard lock(watching);
    if (kept && current && current->display == display) current->note(event->xbutton);
    return kept;
}

}  // namespace

button_times::button_times(GLFWwindow* window) : watch_(std::make_unique<watch>()) {
    Display* display = window ? glfwGetX11Display() : nullptr;
    if (!display) return;
    watch_->display = display;
    std::lock_guard lock(watching);
    current = watch_.get();
    // GLFW opens a display of its own at each start: each gets the watch once.
    const wire_to_event press = XESetWireToEvent(display, ButtonPress, &on_wire);
    const wire_to_event release = XESetWireToEvent(display, ButtonRelease, &on_wire);
    if (press != &on_wire) xlib_press = press;
    if (release != &on_wire) xlib_release = release;
}

// The display is gone with GLFW by now (the window closes it first); only the watch goes.
button_times::~button_times() {
    std::lock_guard lock(watching);
    if (current == watch_.get()) current = nullptr;
}

std::optional<double> button_times::take(int button, bool down) {
    const unsigned int x_button = x_button_of(button);
    std::lock_guard lock(watching);
    auto& unread = watch_->unread;
    for (auto it = unread.begin(); it != unread.end(); ++it) {
        if (it->x_button != x_button || it->down != down) continue;
        const double seconds = it->seconds;
        // Those before it were read and never reported (wheel turns).
        unread.erase(unread.begin(), it + 1);
        return seconds;
    }
    return std::nullopt;
}

}  // namespace orv
