/*
 * Runs a private Xvfb server without MIT-SHM and can freeze it for other clients by grabbing it
 * over a second connection. The constructor tries display numbers until one answers. A thread ends
 * each hold, and both a new hold and the destructor join it first, so two holds never overlap.
 */
#include "tests/support/display_without_shm.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/on_display.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_keys.hpp"
#include "tools/child_process.hpp"

namespace qm_test {

namespace {

// The display answers a connection.
bool answers(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

display_without_shm::display_without_shm(const std::filesystem::path& log_folder) {
    // A number no other test's server is likely to take; a taken one makes the server end at once.
    const int first = 300 + static_cast<int>(::getpid() % 400);
    // With pid 1234, first is 334, so :334 to :353 are tried; if none answers, server_ stays
    // empty.
    for (int n = first; n < first + 20; ++n) {
        const std::string name = ":" + std::to_string(n);
        auto server = std::make_unique<quillmere::tools::child_process>(
            std::vector<std::string>{"/usr/bin/Xvfb", name, "-screen", "0", "320x240x24", "+extension", "GLX", "-extension", "MIT-SHM",
                                     "-nolisten", "tcp", "-noreset"},
            log_folder / ("xvfb" + name.substr(1) + ".log"));
        if (!server->started()) return;
        if (wait_while_running(*server, [&] { return answers(name); }, display_deadline, std::chrono::milliseconds(20))) {
            server_ = std::move(server);
            name_ = name;
            return;
        }
    }
}

display_without_shm::~display_without_shm() {
    // Joined first, so the grab is gone before the server stops and holder_ is not destroyed while
    // joinable, which would terminate the process.
    wait_until_let_go();
    x_hand_leaves(name_);
    if (server_) server_->stop();
}

std::optional<unsigned long> display_without_shm::hold(double seconds) {
    wait_until_let_go();
    Display* other = started() ? XOpenDisplay(name_.c_str()) : nullptr;
    if (!other) return std::nullopt;
    XGrabServer(other);
    // Xlib buffers the grab request; this round trip makes the server act on it before held_at is
    // taken.
    XSync(other, False);
    const unsigned long held_at = x_time_from_now(0);
    holder_ = std::thread([other, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        XUngrabServer(other);
        // Closing also flushes the buffered ungrab.
        XCloseDisplay(other);
    });
    return held_at;
}

void display_without_shm::wait_until_let_go() {
    if (holder_.joinable()) holder_.join();
}

}  // namespace qm_test
