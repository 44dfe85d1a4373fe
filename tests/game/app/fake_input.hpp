#pragma once
// A keyboard and mouse for tests, behind a window's input handler: the handler polls these instead
// of GLFW's.
#include <GLFW/glfw3.h>

#include <set>

#include "engine/core/input.hpp"

namespace app_test {

// What the fake input device reports; one set of it for the whole program.
struct fake_input {
    std::set<int> keys;
    std::set<int> buttons;
    double x = 0.0;
    double y = 0.0;

    static fake_input& now() {
        static fake_input state;
        return state;
    }
    static orv::input_device device() {
        return {[](GLFWwindow*, int key) { return now().keys.count(key) ? GLFW_PRESS : GLFW_RELEASE; },
                [](GLFWwindow*, int button) { return now().buttons.count(button) ? GLFW_PRESS : GLFW_RELEASE; },
                [](GLFWwindow*, double* x, double* y) {
                    *x = now().x;
                    *y = now().y;
                }};
    }
};

}  // namespace app_test
