#pragma once
// Key events as the X server hands a keyboard's to a window: sent to a GLFW window on the display
// GLFW reads (XSendEvent), so they pass through GLFW's own event handling to its key callback.
//
//   qm_test::send_x_keys(window, {{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}});
#include <vector>

struct GLFWwindow;

namespace qm_test {

struct x_key {
    unsigned long keysym;  // an X keysym, e.g. XK_BackSpace
    bool down;
};

// Queues the events in order and waits until the X server has sent them all back, so the next
// glfwPollEvents takes every one of them. Each carries a later time than the one before, as a
// hand's would. False when the window is not on X or a keysym has no key on the display.
bool send_x_keys(GLFWwindow* window, const std::vector<x_key>& keys);

}  // namespace qm_test
