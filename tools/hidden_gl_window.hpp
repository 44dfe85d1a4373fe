#pragma once
// One hidden window with a current OpenGL 3.3 core context, for benchmarks that need GL.

struct GLFWwindow;

namespace qm_tools {

// Made on the first call and kept for the whole run; throws std::runtime_error when GLFW, the
// window or GLEW cannot be had (as without a display).
GLFWwindow* hidden_gl_window();

}  // namespace qm_tools
