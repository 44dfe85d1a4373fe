#include "engine/core/event_times.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlibint.h>

#include "engine/core/event_clock.hpp"

namespace orv {

namespace {

struct event_time {
    unsigned int code;  // X's button, or the key's keycode
    bool down;
    std::uint32_t x;  // X's time of it
    double read;      // GLFW's time when Xlib read it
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

// One kind of event (keys, buttons): what was read and not yet taken.
struct event_line {
    std::deque<event_time> unread;

    void note(unsigned int code, bool down, std::uint32_t x, double read) {
        // Wheel turns come as buttons too, and nobody takes them; nor the releases GLFW takes for
        // a held key's repeats: the oldest go.
        if (unread.size() == 256) unread.pop_front();
        unread.push_back({code, down, x, read});
    }

    std::optional<event_time> take(unsigned int code, bool down) {
        for (auto it = unread.begin(); it != unread.end(); ++it) {
            if (it->code != code || it->down != down) continue;
            const event_time found = *it;
            // Those before it were read and never reported (wheel turns, repeats' releases).
            unread.erase(unread.begin(), it + 1);
            return found;
        }
        return std::nullopt;
    }
};

}  // namespace

struct event_times::watch {
    Display* display = nullptr;
    // A window of ours, never shown, whose property changes the server stamps with its time: no
    // window manager and no GLFW handling looks at it.
    Window stamper = None;
    Atom stamp = None;
    event_line keys;
    event_line buttons;
    event_clock clock;  // X's, set against GLFW's

    void note(const XEvent& e) {
        const double read = glfwGetTime();
        switch (e.type) {
            case KeyPress:
            case KeyRelease: {
                const auto x = static_cast<std::uint32_t>(e.xkey.time);
                clock.read(x, read);
                keys.note(e.xkey.keycode, e.type == KeyPress, x, read);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                const auto x = static_cast<std::uint32_t>(e.xbutton.time);
                clock.read(x, read);
                buttons.note(e.xbutton.button, e.type == ButtonPress, x, read);
                break;
            }
            default: break;
        }
    }

    std::optional<double> seconds_of(const std::optional<event_time>& e) const {
        if (!e) return std::nullopt;
        return clock.seconds(e->x, e->read);
    }
};

namespace {

// Xlib calls this holding the display's lock, so `watching` is always taken after that lock and
// never held while calling into Xlib.
Bool on_wire(Display* display, XEvent* event, xEvent* wire) {
    const int type = wire->u.u.type & 0x7f;
    wire_to_event xlib = nullptr;
    if (type >= 0 && type < LASTEvent) {
        std::lock_guard lock(watching);
        xlib = xlib_converters[static_cast<std::size_t>(type)];
    }
    const Bool kept = xlib ? xlib(display, event, wire) : False;
    std::lock_guard lock(watching);
    if (kept && current && current->display == display) current->note(*event);
    return kept;
}

Bool is_stamp(Display*, XEvent* event, XPointer watch) {
    const auto* w = reinterpret_cast<const event_times::watch*>(watch);
    return event->type == PropertyNotify && event->xproperty.window == w->stamper && event->xproperty.atom == w->stamp;
}

}  // namespace

event_times::event_times(GLFWwindow* window) : watch_(std::make_unique<watch>()) {
    Display* display = window ? glfwGetX11Display() : nullptr;
    if (!display) return;
    watch_->display = display;
    {
        std::lock_guard lock(watching);
        current = watch_.get();
    }
    // GLFW opens a display of its own at each start: each gets the watch once. XESetWireToEvent
    // takes the display's lock, so `watching` is not held around it (on_wire takes the two the
    // other way round). Only this thread reads the display's events, so none comes between
    // setting on_wire and noting Xlib's own converter.
    for (const int type : watched_types) {
        const wire_to_event xlib = XESetWireToEvent(display, type, &on_wire);
        if (xlib == &on_wire) continue;
        std::lock_guard lock(watching);
        xlib_converters[static_cast<std::size_t>(type)] = xlib;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    watch_->stamper = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                                    nullptr /* the root's visual */, CWEventMask, &attributes);
    watch_->stamp = XInternAtom(display, "_ORV_TIME_STAMP", False);
    // Set now, before any key is read: the first may be read seconds after it was pressed.
    round_trip();
}

event_times::~event_times() {
    {
        std::lock_guard lock(watching);
        if (current == watch_.get()) current = nullptr;
    }
    if (watch_->display && watch_->stamper != None) XDestroyWindow(watch_->display, watch_->stamper);
}

std::optional<double> event_times::take_button(int button, bool down) {
    std::lock_guard lock(watching);
    return watch_->seconds_of(watch_->buttons.take(x_button_of(button), down));
}

std::optional<double> event_times::take_key(int scancode, bool down) {
    if (scancode <= 0) return std::nullopt;
    std::lock_guard lock(watching);
    return watch_->seconds_of(watch_->keys.take(static_cast<unsigned int>(scancode), down));
}

std::optional<double> event_times::round_trip() {
    Display* display = watch_->display;
    if (!display || watch_->stamper == None) return std::nullopt;
    // A property appended nothing is changed all the same: the server stamps its notice with the
    // time it did so, after all the requests before it. The wait reads the events that come
    // meanwhile into Xlib's queue, where GLFW's poll finds them in order; only the notice is taken.
    const double before = glfwGetTime();
    XChangeProperty(display, watch_->stamper, watch_->stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XSync(display, False);
    const double after = glfwGetTime();
    XEvent notice{};
    if (!XCheckIfEvent(display, &notice, &is_stamp, reinterpret_cast<XPointer>(watch_.get()))) return std::nullopt;
    const auto stamped = static_cast<std::uint32_t>(notice.xproperty.time);
    std::lock_guard lock(watching);
    watch_->clock.round_trip(stamped, before, after);
    return watch_->clock.seconds(stamped, after);
}

std::optional<std::uint32_t> event_times::window_time(double seconds) const {
    if (!watch_->display || watch_->stamper == None) return std::nullopt;
    std::lock_guard lock(watching);
    return watch_->clock.window_time(seconds);
}

}  // namespace orv
