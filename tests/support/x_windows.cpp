#include "tests/support/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/support/on_display.hpp"

namespace qm_test {

namespace {

// Windows come and go while the tree is walked: one that is gone by the time it is asked about
// is no error.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool carries_pid(Display* display, Window window, Atom pid_atom, pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) == Success;
    // Xlib hands 32-bit properties back as longs.
    const bool match = read && data && type == XA_CARDINAL && format == 32 && count == 1 && *reinterpret_cast<long*>(data) == pid;
    if (data) XFree(data);
    return match;
}

// One connection for the whole test process, kept: a connection opened and closed at every look
// left the display with no client between looks whenever the test's programs had none open, and
// a display that resets then (Xvfb without -noreset) refused the game a connection in the middle
// of its start ("X11: Failed to open display").
Display* test_display() {
    static Display* display = nullptr;
    // A display starved of the CPU refuses a connection for a moment.
    if (!display) wait_until([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }, display_deadline, std::chrono::milliseconds(200));
    return display;
}

// The windows on the display that carry `pid`.
std::vector<Window> windows_of(Display* display, pid_t pid) {
    const auto previous = XSetErrorHandler(ignore_x_error);
    std::vector<Window> found;
    // Only_if_exists: no window carries the atom before some program has made it.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    std::vector<Window> to_visit{DefaultRootWindow(display)};
    while (pid_atom != None && !to_visit.empty()) {
        const Window w = to_visit.back();
        to_visit.pop_back();
        if (carries_pid(display, w, pid_atom, pid)) found.push_back(w);
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &n) && children) {
            to_visit.insert(to_visit.end(), children, children + n);
            XFree(children);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

}  // namespace

bool keep_the_display() { return test_display() != nullptr; }

int x_windows_of(pid_t pid) {
    Display* display = test_display();
    return display ? static_cast<int>(windows_of(display, pid).size()) : -1;
}

unsigned long x_window_of(pid_t pid) {
    Display* display = test_display();
    if (!display) return 0;
    const std::vector<Window> windows = windows_of(display, pid);
    return windows.empty() ? 0 : windows.front();
}

bool x_focus_on(pid_t pid) {
    Display* display = test_display();
    if (!display) return false;
    const std::vector<Window> windows = windows_of(display, pid);
    if (windows.empty()) return false;
    const auto previous = XSetErrorHandler(ignore_x_error);
    XSetInputFocus(display, windows.front(), RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
    return x_has_focus(pid);
}

bool x_has_focus(pid_t pid) {
    Display* display = test_display();
    if (!display) return false;
    Window holder = None;
    int revert = 0;
    XGetInputFocus(display, &holder, &revert);
    const std::vector<Window> windows = windows_of(display, pid);
    return std::find(windows.begin(), windows.end(), holder) != windows.end();
}

}  // namespace qm_test
