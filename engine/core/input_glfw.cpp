#include "engine/core/input.hpp"

#include <GLFW/glfw3.h>

namespace orv {

namespace {

// The key codes GLFW defines (GLFW_KEY_SPACE to GLFW_KEY_LAST with its gaps), as inclusive
// ranges in increasing order. Asking GLFW for any other code only raises an invalid-enum error,
// and such a code can never be down.
struct key_range {
    int first, last;
};
constexpr key_range defined_keys[] = {
    {32, 32},   {39, 39},   {44, 57},   {59, 59},   {61, 61},   {65, 93},   {96, 96},
    {161, 162}, {256, 269}, {280, 284}, {290, 314}, {320, 336}, {340, 348},
};
static_assert(GLFW_KEY_SPACE == 32 && GLFW_KEY_LAST == 348);
static_assert(GLFW_MOUSE_BUTTON_LAST + 1 == input_handler_glfw::button_count);

bool defined_key(int key) {
    for (const key_range& range : defined_keys) {
        if (key >= range.first && key <= range.last) return true;
    }
    return false;
}

template <typename List, typename... Args>
void call_all(const List& callbacks, const Args&... args) {
    for (const auto& callback : callbacks) {
        callback(args...);
    }
}

}  // namespace

input_device input_device::glfw() { return input_device{&glfwGetKey, &glfwGetMouseButton, &glfwGetCursorPos}; }

input_handler_glfw::input_handler_glfw(GLFWwindow* handle) : handle_(handle), device_(input_device::glfw()) {}

void input_handler_glfw::add_key(int key, bool down) {
    if (!defined_key(key)) return;
    if (queued_ == most_queued) {
        key_down_[static_cast<std::size_t>(queued_at(0).key)] = queued_at(0).down ? 1 : 0;
        drop_first_queued();
    }
    key_queue_[(first_queued_ + queued_) % most_queued] = {key, down};
    ++queued_;
}

void input_handler_glfw::drop_first_queued() {
    first_queued_ = (first_queued_ + 1) % most_queued;
    --queued_;
}

void input_handler_glfw::report_key(int key, bool down) {
    std::uint8_t& was = key_down_[static_cast<std::size_t>(key)];
    if (down && was) {
        call_all(key_held, key);
    } else if (down) {
        was = 1;
        call_all(key_pressed, key);
    } else if (was) {
        was = 0;
        call_all(key_released, key);
    }
}

void input_handler_glfw::poll_keyboard() {
    if (!handle_) {
        return;
    }
    // Keys whose state comes from the queue at this poll: the device is already past it.
    std::array<std::uint8_t, key_count> queued{};
    while (queued_ > 0) {
        const key_change next = queued_at(0);
        std::uint8_t& taken = queued[static_cast<std::size_t>(next.key)];
        // Its second change waits for the next poll, and so does everything after it.
        if (taken) break;
        drop_first_queued();
        taken = 1;
        report_key(next.key, next.down);
    }
    for (std::size_t i = 0; i < queued_; ++i) queued[static_cast<std::size_t>(queued_at(i).key)] = 1;
    for (const key_range& range : defined_keys) {
        for (int k = range.first; k <= range.last; ++k) {
            if (queued[static_cast<std::size_t>(k)]) continue;
            report_key(k, device_.key(handle_, k) != GLFW_RELEASE);
        }
    }
}

void input_handler_glfw::poll_mouse() {
    if (!handle_) {
        return;
    }
    double x = 0, y = 0;
    device_.cursor_pos(handle_, &x, &y);
    if (!have_cursor_) {
        have_cursor_ = true;
        cursor_x_ = x;
        cursor_y_ = y;
    } else {
        cursor_dx_ = x - cursor_x_;
        cursor_dy_ = cursor_y_ - y;  // upward motion is positive
        cursor_x_ = x;
        cursor_y_ = y;
        call_all(cursor_moved, cursor_dx_, cursor_dy_);
    }
    for (int b = 0; b < button_count; ++b) {
        const bool down = device_.mouse_button(handle_, b) != GLFW_RELEASE;
        std::uint8_t& was = button_down_[static_cast<std::size_t>(b)];
        if (down == (was != 0)) {
            continue;
        }
        was = down ? 1 : 0;
        call_all(mouse_button, b, down, cursor_x_, cursor_y_);
    }
}

}  // namespace orv
