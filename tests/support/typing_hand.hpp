#pragma once
// A hand typing a row of keys, as a keyboard gives them: each key's press, the character it types
// right after it, and its release. Keys: lower-case letters, digits and space, '\n' for Enter,
// '\t' for Tab and '\b' for BackSpace. Tapping lets go of each key before the next; a rolling hand
// presses the next key before it lets go of the last, as quick typing does. The events reach a GLFW
// window through GLFW's own callbacks, as its event poll calls them, or as real X events (x_keys.hpp).
//
//   const auto hand = qm_test::typing_hand("hi\n1", qm_test::hand_style::rolling);
//   qm_test::through_callbacks(window, hand);
#include <span>
#include <string_view>
#include <vector>

struct GLFWwindow;

namespace qm_test {

struct x_key;

struct hand_event {
    int key;                // GLFW key code
    unsigned long keysym;   // X keysym
    bool down;
    unsigned character;     // typed by a press; 0: none
};

enum class hand_style { taps, rolling };

std::vector<hand_event> typing_hand(std::string_view keys, hand_style style);
// The window's key and character callbacks called with the events, as glfwPollEvents would.
void through_callbacks(GLFWwindow* window, std::span<const hand_event> events);
// The events as real X key events (GLFW makes the characters); false when not on X.
bool as_x_keys(GLFWwindow* window, std::span<const hand_event> events);
// A hand's strokes as X keys from X's time `from` on, each a key pressed `pace_ms` after the one
// before and let go of halfway to the next, Ctrl or Shift held around it where asked: lower-case
// letters, '\t' Tab, '\n' Return; '^' holds Ctrl and '~' Shift around the stroke after it ("^a" is
// Ctrl+A, "~\t" Shift+Tab).
std::vector<x_key> paced_strokes(std::string_view keys, unsigned long from, int pace_ms);
// The key changes a key poll should report, in order: the key pressed, or let go negated.
std::vector<int> key_changes(std::span<const hand_event> events);

}  // namespace qm_test
