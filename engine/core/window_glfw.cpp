#include "engine/core/window.hpp"

#include <cmath>
#include <stdexcept>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "engine/core/event_times.hpp"
#include "engine/core/gl_driver_pin.hpp"
#include "engine/core/log.hpp"

namespace orv {

namespace {

std::string glfw_error_text() {
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    if (description && *description) {
        return description;
    }
    return "glfw error " + std::to_string(code);
}

const char* gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}  // namespace

window_glfw::window_glfw(int width, int height, const std::string& title) {
    if (glfwInit() != GLFW_TRUE) {
        // The window system's own words (no display, a refused connection), not glfwInit's false.
        throw std::runtime_error("fatal_error: could not initialize glfw: " + glfw_error_text());
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);

    handle_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!handle_) {
        const std::string reason = glfw_error_text();
        glfwTerminate();
        throw std::runtime_error("fatal_error: could not create window: " + reason);
    }
    glfwMakeContextCurrent(handle_);

    // The core profile hides extension strings from GLEW's classic lookup.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    if (glew != GLEW_OK) {
        glfwDestroyWindow(handle_);
        handle_ = nullptr;
        glfwTerminate();
        throw std::runtime_error("fatal_error: could not initialize glew. error code: " + std::to_string(glew));
    }
    // glewInit asks for GL_EXTENSIONS, which a core context refuses: drop that stray error.
    while (glGetError() != GL_NO_ERROR) {
    }
    keep_gl_driver_loaded();

    input_ = std::make_shared<input_handler_glfw>(handle_);
    event_times_ = std::make_unique<event_times>(handle_);
    clock_ = std::make_shared<system_frame_clock>();
    log_success(gl_string(GL_VENDOR));
    log_success(gl_string(GL_RENDERER));
    glfwSetWindowUserPointer(handle_, this);
    glfwSetKeyCallback(handle_, &on_key);
    glfwSetCharCallback(handle_, &on_character);
    glfwSetCursorPosCallback(handle_, &on_cursor);
    glfwSetMouseButtonCallback(handle_, &on_button);
    glfwSetWindowRefreshCallback(handle_, &on_refresh);
}

window_glfw::~window_glfw() {
    // Callbacks may own GL objects: let them go while the context still exists.
    on_render = nullptr;
    on_frame = nullptr;
    on_update = nullptr;
    input_.reset();
    // Its window goes while the display is still open.
    event_times_.reset();
    if (handle_) {
        glfwDestroyWindow(handle_);
        glfwTerminate();
    }
}

void window_glfw::run() {
    double prev = glfwGetTime();
    while (!glfwWindowShouldClose(handle_)) {
        const double now = glfwGetTime();
        pass(static_cast<float>(now - prev));
        limit_frame_rate(now);
        prev = now;
        if (wait_at_rest()) prev = glfwGetTime();
    }
}

bool window_glfw::wait_at_rest() {
    // ImGui settles a hover or a click over the frames after the event that brought it.
    constexpr int settling_passes = 2;
    if (!rest) return false;
    if (settling_ > 0) {
        --settling_;
        return false;
    }
    bool rested = false;
    while (!glfwWindowShouldClose(handle_)) {
        const double wait = rest();
        // The program may have closed the window as it was asked; what the hand gave is taken a
        // share a pass, so no rest begins while any of it waits (a quick double click, a burst of keys).
        if (!(wait > 0.0) || glfwWindowShouldClose(handle_) || input_->queued() > 0) break;
        rested = true;
        woken_ = false;
        const double start = glfwGetTime();
        if (std::isinf(wait)) glfwWaitEvents();
        else glfwWaitEventsTimeout(wait);
        // Over before its time (GLFW may cut a microsecond off it): something came. A key or a
        // button comes again as it is let go; the pointer at rest and an uncovered window do not,
        // so they say so themselves.
        if (woken_ || glfwGetTime() - start < wait - 0.001) {
            settling_ = settling_passes;
            break;
        }
    }
    return rested;
}

std::optional<std::uint32_t> window_glfw::window_time_of(double seconds) const { return event_times_->window_time(seconds); }

// Any thread may post GLFW an empty event; it ends the main thread's wait for events.
void window_glfw::wake() { glfwPostEmptyEvent(); }

void window_glfw::pass(float dt) {
    glfwGetWindowSize(handle_, &width_, &height_);
    if (on_update) {
        on_update(dt);
    }
    // After the update (which acts on what the last polls reported, and where a test's script
    // adds its input), before the frame's drawing and the polls, which see what is taken here.
    input_->take_events();
    if (on_render) {
        on_render();
    }
    if (on_frame) {
        on_frame();
    }
    input_->poll_keyboard();
    input_->poll_mouse();
    glfwSwapBuffers(handle_);
    // A new screen has shown once the window system has its first frame, which may still be on
    // its way when the swap returns (a display without shared memory, one over a network): a round
    // trip waits for it, and says when the window system had it, on the keys' own clock.
    if (input_->new_screen_to_show()) input_->frame_shown(event_times_->round_trip());
    glfwPollEvents();
}

// The window's key, character and button events, in the order they come, for the passes to take:
// a key pressed and let go between two passes is seen whole. A held key's repeats are presses in
// their place, so how long it was held decides what it does, however slow the frames.
window_glfw* window_glfw::of(GLFWwindow* handle) {
    auto* self = static_cast<window_glfw*>(glfwGetWindowUserPointer(handle));
    return self && self->input_ ? self : nullptr;
}

void window_glfw::on_key(GLFWwindow* handle, int key, int scancode, int action, int /*mods*/) {
    window_glfw* self = of(handle);
    if (!self) return;
    // When the key changed, not when it was read: which screen it was typed for is judged by it.
    const bool down = action != GLFW_RELEASE;
    self->input_->add_key(key, down, self->event_times_->take_key(scancode, down));
}

void window_glfw::on_character(GLFWwindow* handle, unsigned int codepoint) {
    if (window_glfw* self = of(handle)) self->input_->add_character(codepoint);
}

// A button event carries no position of its own: it is where the pointer was last reported.
void window_glfw::on_cursor(GLFWwindow* handle, double x, double y) {
    window_glfw* self = of(handle);
    if (!self) return;
    self->woken_ = true;
    self->have_pointer_ = true;
    self->pointer_x_ = x;
    self->pointer_y_ = y;
}

void window_glfw::on_button(GLFWwindow* handle, int button, int action, int /*mods*/) {
    window_glfw* self = of(handle);
    if (!self || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    if (!self->have_pointer_) {
        glfwGetCursorPos(handle, &self->pointer_x_, &self->pointer_y_);
        self->have_pointer_ = true;
    }
    // When the click happened, not when it was read: a double click is judged by it.
    const bool down = action == GLFW_PRESS;
    self->input_->add_button(button, down, self->pointer_x_, self->pointer_y_, self->event_times_->take_button(button, down));
}

// The window was uncovered: what it showed must be drawn again.
void window_glfw::on_refresh(GLFWwindow* handle) {
    if (window_glfw* self = of(handle)) self->woken_ = true;
}

void window_glfw::close() { glfwSetWindowShouldClose(handle_, GLFW_TRUE); }

void window_glfw::set_fps_limits(int focused, int unfocused) {
    max_fps_ = focused < 0 ? 0 : focused;
    background_max_fps_ = unfocused < 0 ? 0 : unfocused;
}

void window_glfw::set_frame_clock(std::shared_ptr<frame_clock> clock) {
    clock_ = clock ? std::move(clock) : std::make_shared<system_frame_clock>();
}

void window_glfw::limit_frame_rate(double pass_start) {
    const bool iconified = glfwGetWindowAttrib(handle_, GLFW_ICONIFIED) != 0;
    const bool focused = glfwGetWindowAttrib(handle_, GLFW_FOCUSED) != 0;
    wait_for_period(*clock_, frame_period(iconified, focused, max_fps_, background_max_fps_), pass_start);
}

void window_glfw::set_vsync(bool on) {
    glfwMakeContextCurrent(handle_);
    glfwSwapInterval(on ? 1 : 0);
}

GLFWmonitor* window_glfw::monitor_under_window() const {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(handle_, &x, &y);
    glfwGetWindowSize(handle_, &w, &h);
    const int cx = x + w / 2;
    const int cy = y + h / 2;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; monitors && i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (!mode) {
            continue;
        }
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        if (mx <= cx && cx < mx + mode->width && my <= cy && cy < my + mode->height) {
            return monitors[i];
        }
    }
    return glfwGetPrimaryMonitor();
}

GLFWmonitor* window_glfw::monitor() const {
    GLFWmonitor* current = glfwGetWindowMonitor(handle_);
    return current ? current : monitor_under_window();
}

int window_glfw::refresh_rate() const {
    GLFWmonitor* m = monitor();
    const GLFWvidmode* mode = m ? glfwGetVideoMode(m) : nullptr;
    return mode ? mode->refreshRate : 60;
}

void window_glfw::set_fullscreen(bool on) {
    GLFWmonitor* m = monitor();
    const GLFWvidmode* mode = m ? glfwGetVideoMode(m) : nullptr;
    if (on) {
        if (!mode) {
            // No monitor, or one without a mode: there is nothing to go full screen on.
            log_warning("window: no monitor mode for full screen; staying windowed");
            return;
        }
        fullscreen_ = true;
        glfwSetWindowMonitor(handle_, m, 0, 0, mode->width, mode->height, mode->refreshRate);
        return;
    }
    fullscreen_ = false;
    int mx = 0, my = 0;
    if (m) {
        glfwGetMonitorPos(m, &mx, &my);
    }
    int x = mx, y = my;
    if (mode) {
        x = mx + (mode->width - 480) / 2;
        y = my + (mode->height - 480) / 2;
    }
    glfwSetWindowMonitor(handle_, nullptr, x, y, 480, 480, 0);
}

void window_glfw::set_cursor_visible(bool visible) {
    cursor_visible_ = visible;
    glfwSetInputMode(handle_, GLFW_CURSOR, visible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_DISABLED);
}

}  // namespace orv
