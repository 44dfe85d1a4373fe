#include "engine/core/input.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/core/log.hpp"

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

// A key or button whose press was let go of with a screen that went: the device's word on it waits
// for its release.
template <std::size_t count>
bool unseen_until_let_go(std::bitset<count>& aside_down, std::size_t code, bool down) {
    if (!aside_down.test(code)) return false;
    if (!down) aside_down.reset(code);
    return true;
}

}  // namespace

input_device input_device::glfw() { return input_device{&glfwGetKey, &glfwGetMouseButton, &glfwGetCursorPos, &glfwGetTime}; }

input_handler_glfw::input_handler_glfw(GLFWwindow* handle)
    : handle_(handle), device_(input_device::glfw()), queue_(256) {
    frame_.reserve(queue_.size());
}

double input_handler_glfw::now() const { return device_.now ? device_.now() : glfwGetTime(); }

void input_handler_glfw::add_key(int key, bool down, std::optional<double> time) {
    if (!defined_key(key)) return;
    add({input_event::kind::key, down, key, 0.0f, 0.0f, time.value_or(now())});
}

void input_handler_glfw::add_character(unsigned int codepoint) {
    if (codepoint == 0 || codepoint > 0x10FFFF) return;
    // Typed by the key pressed just before it; text without a key (an input method's, a script's) now.
    const input_event* last = queued_ > 0 ? &queued_at(queued_ - 1) : nullptr;
    const bool after_its_key = last && last->what != input_event::kind::button && (last->down || last->what == input_event::kind::character);
    add({input_event::kind::character, false, static_cast<int>(codepoint), 0.0f, 0.0f, after_its_key ? last->time : now()});
}

void input_handler_glfw::add_button(int button, bool down, double x, double y, std::optional<double> time) {
    if (button < 0 || button >= button_count) return;
    add({input_event::kind::button, down, button, static_cast<float>(x), static_cast<float>(y), time.value_or(now())});
}

void input_handler_glfw::add(const input_event& event) {
    if (queued_ == most_queued) {
        if (!std::exchange(told_full_, true))
            log_warning("input:", most_queued, "events wait unread; the window's further input is refused");
        return;
    }
    if (queued_ == queue_.size()) {
        // Doubled, oldest first from the start.
        std::vector<input_event> larger(queue_.size() * 2);
        for (std::size_t i = 0; i < queued_; ++i) larger[i] = queued_at(i);
        queue_ = std::move(larger);
        first_queued_ = 0;
    }
    queue_[(first_queued_ + queued_) & (queue_.size() - 1)] = event;
    ++queued_;
}

void input_handler_glfw::drop_first_queued() {
    first_queued_ = (first_queued_ + 1) & (queue_.size() - 1);
    --queued_;
    if (queued_ == 0) told_full_ = false;
}

void input_handler_glfw::hold(bool (*ready)(), int most_passes) {
    hold_ready_ = most_passes > 0 ? ready : nullptr;
    hold_left_ = most_passes;
}

void input_handler_glfw::set_aside(bool line_goes_on) {
    // A second change before the first settled: the newest screen is the one to be shown, and a
    // line the first let go of stays gone.
    // The hand's last press before the change counts, whichever screen took it: a hand typing on
    // across the change has not paused because its key before the change acted.
    // A change whose screen showed and whose hand has paused since is over, though no key came to
    // say so.
    if (aside_ && aside_shown_ && now() >= aside_until()) aside_ = false;
    // The screen the hand's last press asked for: that press was not typed on into it.
    if (std::exchange(asked_by_, std::nullopt) == aside_last_) aside_last_ = -std::numeric_limits<double>::infinity();
    aside_line_ = line_goes_on && (!aside_ || aside_line_);
    aside_ = true;
    aside_shown_ = false;
    if (!aside_line_) hold_ready_ = nullptr;
}

void input_handler_glfw::frame_shown(std::optional<double> at) {
    if (!new_screen_to_show()) return;
    aside_shown_ = true;
    aside_shown_at_ = at.value_or(now());
}

double input_handler_glfw::aside_until() const {
    return std::max(aside_shown_at_ + unseen_seconds, aside_last_ + settle_seconds);
}

bool input_handler_glfw::setting_aside() const { return aside_ && (!aside_shown_ || now() < aside_until()); }

bool input_handler_glfw::press_waiting(int key) const {
    for (std::size_t i = 0; i < queued_; ++i) {
        const input_event& e = queued_at(i);
        if (e.what == input_event::kind::key && e.down && e.code == key) return true;
    }
    return false;
}

bool input_handler_glfw::release_of_an_unseen_press(const input_event& next) {
    if (next.down || next.what == input_event::kind::character) return false;
    const auto code = static_cast<std::size_t>(next.code);
    if (next.what == input_event::kind::key) {
        if (!aside_keys_down_.test(code)) return false;
        aside_keys_down_.reset(code);
    } else {
        if (!aside_buttons_down_.test(code)) return false;
        aside_buttons_down_.reset(code);
    }
    drop_first_queued();
    return true;
}

bool input_handler_glfw::typed_for_the_last_screen(const input_event& next) {
    if (aside_shown_ && next.time >= aside_until()) {
        aside_ = false;  // the hand paused with the new screen before it: what comes is its own
        return false;
    }
    const auto code = static_cast<std::size_t>(next.code);
    const bool key = next.what == input_event::kind::key;
    const bool button = next.what == input_event::kind::button;
    if (!next.down && (key || button)) return false;  // the release of a press that acted: no key stays down
    const bool held = key ? key_down_[code] != 0 : button && button_down_[code] != 0;
    if (key && aside_line_ && !held && (next.code == GLFW_KEY_ENTER || next.code == GLFW_KEY_KP_ENTER)) {
        // An Enter that opens the line, where the line goes on: the line's, like what follows it.
        aside_last_ = std::max(aside_last_, next.time);
        return false;
    }
    // A held key's repeat is no new press of the hand; a character goes with its press. The hand
    // has not paused: what it presses next without a pause is set aside too (the second click of
    // a double click among it).
    if (next.what == input_event::kind::character || (key && next.down && !modifier_key(next.code))) ++typing_set_aside_;
    if (key && !held && !aside_keys_down_.test(code)) {
        aside_keys_down_.set(code);
        aside_last_ = std::max(aside_last_, next.time);
    } else if (button && !held && !aside_buttons_down_.test(code)) {
        aside_buttons_down_.set(code);
        aside_last_ = std::max(aside_last_, next.time);
    }
    drop_first_queued();
    return true;
}

bool input_handler_glfw::typed(const input_event& key) const {
    if (key.code == GLFW_KEY_LEFT_SHIFT || key.code == GLFW_KEY_RIGHT_SHIFT) return true;
    if (!key.down) return !modifier_key(key.code);
    return queued_ > 1 && queued_at(1).what == input_event::kind::character;
}

void input_handler_glfw::take_events() {
    frame_.clear();
    frame_keys_polled_ = false;
    frame_buttons_polled_ = false;
    if (hold_ready_ && (hold_left_ <= 0 || hold_ready_())) hold_ready_ = nullptr;
    const bool held = hold_ready_ != nullptr;
    if (held) --hold_left_;
    const bool into_field = !held && typing && typing();
    // The line going on through a change takes what is typed into it: it was typed for the line.
    const bool into_the_line = aside_line_ && (held || into_field);
    // A set-aside ends with a key stamped past it, never by the clock alone: a key the hand pressed
    // before it may still be on its way from the display.
    std::bitset<key_count> keys;        // changed in this pass
    std::bitset<key_count> typed_keys;  // changed in this pass only as typing
    std::bitset<key_count> down;        // of those, down as the pass left them
    std::bitset<button_count> buttons;
    bool acted = false;           // a press of a key that acts, or a button change
    bool its_characters = false;  // since then, only that key's characters
    bool letters = false;         // characters taken before anything acted
    while (queued_ > 0) {
        const input_event& next = queued_at(0);
        if (release_of_an_unseen_press(next)) continue;
        if (aside_ && !into_the_line && typed_for_the_last_screen(next)) continue;
        // The hand typing on into the line it kept has not paused.
        if (aside_ && next.down && next.what != input_event::kind::character) aside_last_ = std::max(aside_last_, next.time);
        const auto code = static_cast<std::size_t>(next.code);
        if (held && (next.what != input_event::kind::key || next.down)) break;
        // A press of the hand's, not a held key's repeat; a click.
        const bool pressed = next.down && (next.what == input_event::kind::button ||
                                           (next.what == input_event::kind::key && !(keys.test(code) ? down.test(code) : key_down_[code] != 0)));
        if (next.what == input_event::kind::character) {
            if (acted && !its_characters) break;
            letters = letters || !acted;
        } else if (acted) {
            break;
        } else if (next.what == input_event::kind::button) {
            // A click waits for the letters before it to reach their field.
            if (letters || buttons.test(code)) break;
            buttons.set(code);
            acted = true;
            its_characters = false;
        } else if (into_field && typed(next)) {
            if (keys.test(code) && !typed_keys.test(code)) break;
            keys.set(code);
            typed_keys.set(code);
            down.set(code, next.down);
        } else if (next.down && (keys.test(code) ? down.test(code) : key_down_[code] != 0) && !into_field) {
            // A held key's repeat outside a text field changes nothing: the game acts on presses
            // alone. Taken as it comes, however many, it never keeps the keys after it waiting.
        } else {
            if (keys.test(code)) break;
            const bool acts = next.down && !modifier_key(next.code);
            // ImGui reads a frame's keys as they stand at its end: Ctrl held there would turn the
            // frame's letters away, and a key that acts would see the letters typed after it.
            if (letters && next.down) break;
            keys.set(code);
            down.set(code, next.down);
            if (acts) {
                acted = true;
                its_characters = true;
            }
        }
        if (pressed) aside_last_ = std::max(aside_last_, next.time);
        frame_.push_back(next);
        drop_first_queued();
    }
    if (events_taken) events_taken(frame_events());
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
            const auto code = static_cast<std::size_t>(k);
            if (from_queue[code]) continue;
            const bool down = device_.key(handle_, k) != GLFW_RELEASE;
            if (!unseen_until_let_go(aside_keys_down_, code, down)) report_key(k, down);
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
        const auto code = static_cast<std::size_t>(b);
        if (from_queue[code]) continue;
        const bool down = device_.mouse_button(handle_, b) != GLFW_RELEASE;
        if (!unseen_until_let_go(aside_buttons_down_, code, down)) report_button(b, down);
    }
}

}  // namespace orv
