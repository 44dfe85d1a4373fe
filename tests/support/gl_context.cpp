/*
 * Opens a GLFW window with an OpenGL 3.3 core context, loads the GL functions through GLEW, and
 * reads pixels back with the rows turned top to bottom. A constructor that fails undoes what it
 * had started and leaves `window_` null, which is what `ok()` reports and what tells the
 * destructor to do nothing. The fixture makes a context in SetUp and deletes it in TearDown.
 */
#include "tests/support/gl_context.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/core/gl_driver_pin.hpp"
#include "tests/support/on_display.hpp"

namespace qm_test {

gl_context::gl_context(int width, int height, bool visible) : width_(width), height_(height) {
    // Under a loaded virtual display the X connection can be refused for a moment; try again.
    bool told = false;
    // `told` lives outside the lambda, so only the first failed attempt is printed, however many
    // follow.
    const bool initialised = wait_until(
        [&told] {
            if (glfwInit() == GLFW_TRUE) return true;
            const char* description = nullptr;
            glfwGetError(&description);
            if (!std::exchange(told, true))
                std::fprintf(stderr, "gl_context: glfwInit failed: %s\n", description ? description : "?");
            return false;
        },
        display_deadline, std::chrono::milliseconds(200));
    if (!initialised) {
        return;
    }
    // GLFW keeps window hints from one window to the next, so hints set earlier in the process are
    // cleared first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    window_ = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if (!window_) {
        const char* description = nullptr;
        glfwGetError(&description);
        std::fprintf(stderr, "gl_context: no window: %s\n", description ? description : "?");
        glfwTerminate();
        return;
    }
    glfwMakeContextCurrent(window_);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        glfwDestroyWindow(window_);
        window_ = nullptr;
        glfwTerminate();
        return;
    }
    // glewInit can leave a GL error behind in a core profile; the queue is emptied so that a
    // test's own glGetError starts from none.
    while (glGetError() != GL_NO_ERROR) {
    }
    orv::keep_gl_driver_loaded();
    glViewport(0, 0, width, height);
}

gl_context::~gl_context() {
    if (window_) {
        glfwDestroyWindow(window_);
        glfwTerminate();
    }
}

rgba gl_context::pixel(int x, int y) const {
    rgba out;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom: at height 256, y = 0 reads GL row 255 and y = 255 reads row
    // 0.
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
    return out;
}

std::vector<rgba> gl_context::pixels() const {
    std::vector<rgba> raw(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    std::vector<rgba> rows(raw.size());
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            rows[static_cast<std::size_t>(y * width_ + x)] = raw[static_cast<std::size_t>((height_ - 1 - y) * width_ + x)];
        }
    }
    return rows;
}

void gl_test::SetUp() {
    context_ = new gl_context();
    // A fatal failure in SetUp keeps the test body from running, but googletest still calls
    // TearDown, which deletes the failed context.
    if (!context_->ok()) {
        // The test command always provides a virtual display; failing here is real.
        FAIL() << "no OpenGL 3.3 context (is a display available?)";
    }
}

void gl_test::TearDown() {
    delete context_;
    context_ = nullptr;
}

}  // namespace qm_test
