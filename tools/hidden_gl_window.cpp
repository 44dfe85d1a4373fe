/*
 * Creates one invisible window with an OpenGL 3.3 core context on first use and returns that same
 * window on later calls.
 */
#include "tools/hidden_gl_window.hpp"

#include <stdexcept>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace qm_tools {

GLFWwindow* hidden_gl_window() {
    // A throw leaves the static uninitialised, so the next call tries again; after success, later
    // calls don't make the context current on their own thread.
    static GLFWwindow* window = [] {
        if (!glfwInit()) throw std::runtime_error("no GLFW (is a display available?)");
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow* w = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if (!w) throw std::runtime_error("no OpenGL 3.3 window");
        glfwMakeContextCurrent(w);
        // glewInit needs the context made current above.
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) throw std::runtime_error("no GLEW");
        return w;
    }();
    return window;
}

}  // namespace qm_tools
