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

bool modifier_key(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

}  // namespace

input_device input_device::glfw() { return input_device{&glfwGetKey, &glfwGetMouseButton, &glfwGetCursorPos}; }

input_handler_glfw::input_handler_glfw(GLFWwindow* handle) : handle_(handle), device_(input_device::glfw()) {}

void input_handler_glfw::add_key(int key, bool down) {
    if (!defined_key(key)) return;
    add({input_event::kind::key, down, key, 0.0f, 0.0f});
}

void input_handler_glfw::add_character(unsigned int codepoint) {
    if (codepoint == 0 || codepoint > 0x10FFFF) return;
    add({input_event::kind::character, false, static_cast<int>(codepoint), 0.0f, 0.0f});
}

void input_handler_glfw::add_button(int button, bool down, double x, double y) {
    if (button < 0 || button >= button_count) return;
    add({input_event::kind::button, down, button, static_cast<float>(x), static_cast<float>(y)});
}

void input_handler_glfw::add(const input_event& event) {
    if (queued_ == most_queued) {
        const input_event oldest = queued_at(0);
        drop_first_queued();
        const auto code = static_cast<std::size_t>(oldest.code);
        if (oldest.what == input_event::kind::key) key_down_[code] = oldest.down ? 1 : 0;
        if (oldest.what == input_event::kind::button) button_down_[code] = oldest.down ? 1 : 0;
        if (oldest.what != input_event::kind::character && events_taken) events_taken(std::span(&oldest, 1));
    }
    queue_[(first_queued_ + queued_) % most_queued] = event;
    ++queued_;
}

void input_handler_glfw::drop_first_queued() {
    first_queued_ = (first_queued_ + 1) % most_queued;
    --queued_;
}

void input_handler_glfw::hold(bool (*ready)(), int most_passes) {
    hold_ready_ = most_passes > 0 ? ready : nullptr;
    hold_left_ = most_passes;
}

void input_handler_glfw::take_events() {
    frame_count_ = 0;
    frame_keys_polled_ = false;
    frame_buttons_polled_ = false;
    if (hold_ready_ && (hold_left_ <= 0 || hold_ready_())) hold_ready_ = nullptr;
    const bool held = hold_ready_ != nullptr;
    if (held) --hold_left_;
    std::bitset<key_count> keys;
    std::bitset<button_count> buttons;
    bool acted = false;           // a press of a key other than a modifier, or a button change
    bool its_characters = false;  // since then, only that key's characters
    while (queued_ > 0) {
        const input_event& next = queued_at(0);
        const auto code = static_cast<std::size_t>(next.code);
        if (held && (next.what != input_event::kind::key || next.down)) break;
        if (next.what == input_event::kind::character) {
            if (acted && !its_characters) break;
        } else {
            if (acted) break;
            const bool key = next.what == input_event::kind::key;
            if (key ? keys.test(code) : buttons.test(code)) break;
            if (key) {
                keys.set(code);
            } else {
                buttons.set(code);
            }
            if (!key || (next.down && !modifier_key(next.code))) {
                acted = true;
                its_characters = key;
            }
        }
        frame_[frame_count_++] = next;
        drop_first_queued();
    }
    if (events_taken) events_taken(frame_events());
}

bool input_handler_glfw::release_waiting(int key) const {
    for (std::size_t i = 0; i < queued_; ++i) {
        const input_event& e = queued_at(i);
        if (e.what == input_event::kind::key && e.code == key && !e.down) return true;
    }
    return false;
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

void input_handler_glfw::report_button(int button, bool down) {
    std::uint8_t& was = button_down_[static_cast<std::size_t>(button)];
    if (down == (was != 0)) return;
    was = down ? 1 : 0;
    call_all(mouse_button, button, down, cursor_x_, cursor_y_);
}

// The pass's changes of keys (or buttons) reported, once a pass however often the poll runs, and
// the codes whose state comes from the queue marked: the device is already past this pass's
// change, or past one still waiting.
void input_handler_glfw::report_taken(input_event::kind what, bool& reported, void (input_handler_glfw::*report)(int, bool),
                                      std::span<std::uint8_t> from_queue) {
    for (const input_event& e : frame_events()) {
        if (e.what != what) continue;
        from_queue[static_cast<std::size_t>(e.code)] = 1;
        if (!reported) (this->*report)(e.code, e.down);
    }
    reported = true;
    for (std::size_t i = 0; i < queued_; ++i) {
        if (queued_at(i).what == what) from_queue[static_cast<std::size_t>(queued_at(i).code)] = 1;
    }
}

void input_handler_glfw::poll_keyboard() {
    if (!handle_) {
        return;
    }
    std::array<std::uint8_t, key_count> from_queue{};
    report_taken(input_event::kind::key, frame_keys_polled_, &input_handler_glfw::report_key, from_queue);
    for (const key_range& range : defined_keys) {
        for (int k = range.first; k <= range.last; ++k) {
            if (from_queue[static_cast<std::size_t>(k)]) continue;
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
    std::array<std::uint8_t, button_count> from_queue{};
    report_taken(input_event::kind::button, frame_buttons_polled_, &input_handler_glfw::report_button, from_queue);
    for (int b = 0; b < button_count; ++b) {
        if (from_queue[static_cast<std::size_t>(b)]) continue;
        report_button(b, device_.mouse_button(handle_, b) != GLFW_RELEASE);
    }
}

}  // namespace orv
