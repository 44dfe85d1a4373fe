#include "tests/soak/window_watcher.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>

namespace qm_test {

namespace {

// The window may go while it is read (the game ending): no error of that kind ends the watcher.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

window_watcher::window_watcher(unsigned long x_window) {
    // Xlib's error handler is the process's: set here, before the thread, so that no other part
    // of the test, setting its own and putting back the one before, leaves Xlib's fatal one.
    XSetErrorHandler(ignore_x_error);
    thread_ = std::thread([this, x_window] { watch(x_window); });
}

window_watcher::~window_watcher() {
    stop_ = true;
    thread_.join();
}

void window_watcher::watch(unsigned long x_window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const Window window = x_window;
    XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    while (!stop_) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        for (const Atom property : {net_name, static_cast<Atom>(XA_WM_NAME), static_cast<Atom>(XA_WM_HINTS)}) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, property, 0, 256, False, property == net_name ? utf8 : AnyPropertyType,
                               &type, &format, &count, &left, &data);
            if (data) XFree(data);
        }
        XWindowAttributes seen{};
        XGetWindowAttributes(display, window, &seen);
        ++looks_;
        // A watcher's own pace, not a wait on the game.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(display);
}

}  // namespace qm_test
