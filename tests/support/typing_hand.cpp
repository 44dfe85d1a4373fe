/*
 * Turns a text of keys into key events and delivers them. The events from typing_hand can go to a
 * window's GLFW callbacks, be sent as X keys, or be reduced to signed key codes for comparison.
 * paced_strokes instead makes X keys directly, with explicit times and modifiers.
 */
#include "tests/support/typing_hand.hpp"

#include <GLFW/glfw3.h>
#include <X11/keysym.h>

#include <algorithm>

#include "tests/support/x_keys.hpp"

namespace qm_test {

namespace {

hand_event press_of(char c) {
    if (c == '\n') return {GLFW_KEY_ENTER, XK_Return, true, 0};
    if (c == '\b') return {GLFW_KEY_BACKSPACE, XK_BackSpace, true, 0};
    if (c == '\t') return {GLFW_KEY_TAB, XK_Tab, true, 0};
    if (c == ' ') return {GLFW_KEY_SPACE, XK_space, true, ' '};
    if (c >= '0' && c <= '9') return {c, static_cast<unsigned long>(XK_0 + (c - '0')), true, static_cast<unsigned>(c)};
    // GLFW letter codes are upper-case ASCII: 'b' gives 66 with keysym XK_b. Whatever matched
    // nothing above lands here, so callers must keep to the supported keys.
    return {c - 'a' + 'A', static_cast<unsigned long>(XK_a + (c - 'a')), true, static_cast<unsigned>(c)};
}

hand_event release_of(hand_event press) {
    press.down = false;
    press.character = 0;
    return press;
}

}  // namespace

// Rolling "ab" gives a down, b down, a up, b up; rolling "aa" gives a down, a up, a down, a up.
std::vector<hand_event> typing_hand(std::string_view keys, hand_style style) {
    std::vector<hand_event> out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A key still down is let go of before it is pressed again.
        const bool again = style == hand_style::rolling && i > 0 && keys[i] == keys[i - 1];
        if (again) out.push_back(release_of(press_of(keys[i - 1])));
        out.push_back(press_of(keys[i]));
        if (style == hand_style::taps) {
            out.push_back(release_of(press_of(keys[i])));
        } else if (i > 0 && !again) {
            // Skipped after a repeat, whose earlier press was already released above.
            out.push_back(release_of(press_of(keys[i - 1])));
        }
    }
    // In the rolling style each release waits for the next key, so the last one is still down
    // here.
    if (style == hand_style::rolling && !keys.empty()) out.push_back(release_of(press_of(keys.back())));
    return out;
}

void through_callbacks(GLFWwindow* window, std::span<const hand_event> events) {
    // GLFW has no getter for callbacks: setting one returns the previous, which is put straight
    // back.
    const GLFWkeyfun key = glfwSetKeyCallback(window, nullptr);
    glfwSetKeyCallback(window, key);
    const GLFWcharfun character = glfwSetCharCallback(window, nullptr);
    glfwSetCharCallback(window, character);
    for (const hand_event& e : events) {
        if (key) key(window, e.key, 0, e.down ? GLFW_PRESS : GLFW_RELEASE, 0);
        if (e.character && character) character(window, e.character);
    }
}

bool as_x_keys(GLFWwindow* window, std::span<const hand_event> events) {
    std::vector<x_key> keys;
    for (const hand_event& e : events) keys.push_back({e.keysym, e.down});
    return send_x_keys(window, keys);
}

// With from 1000 and pace 100, "^a" gives Ctrl down at 1000, a down at 1001, a up at 1050 and Ctrl
// up at 1051; the next stroke starts at 1100.
std::vector<x_key> paced_strokes(std::string_view keys, unsigned long from, int pace_ms) {
    std::vector<x_key> out;
    unsigned long held = 0;
    unsigned long at = from;
    for (const char c : keys) {
        if (c == '^' || c == '~') {
            held = c == '^' ? XK_Control_L : XK_Shift_L;
            // A mark takes no time of its own, and a second mark before the key replaces the
            // first.
            continue;
        }
        const hand_event press = press_of(c);
        // The minimum of 4 keeps the release later than the press at +1, however small the pace.
        const unsigned long up = at + static_cast<unsigned long>(std::max(pace_ms / 2, 4));
        if (held) out.push_back({held, true, at});
        out.push_back({press.keysym, true, at + 1});
        out.push_back({press.keysym, false, up});
        if (held) out.push_back({held, false, up + 1});
        held = 0;
        at += static_cast<unsigned long>(pace_ms);
    }
    return out;
}

std::vector<int> key_changes(std::span<const hand_event> events) {
    std::vector<int> out;
    for (const hand_event& e : events) out.push_back(e.down ? e.key : -e.key);
    return out;
}

}  // namespace qm_test
