#pragma once
// A hidden GLFW window with an OpenGL 3.3 core context, for tests that draw and read back.
#include <cstdint>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace qm_test {

struct rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const rgba&) const = default;
};

class gl_context {
public:
    // Creates the window and makes its context current. `ok()` tells whether it worked.
    explicit gl_context(int width = 256, int height = 256, bool visible = false);
    ~gl_context();
    gl_context(const gl_context&) = delete;
    gl_context& operator=(const gl_context&) = delete;

    bool ok() const { return window_ != nullptr; }
    GLFWwindow* window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Pixel at window coordinates (origin top left, y down) of the bound read framebuffer.
    rgba pixel(int x, int y) const;
    // Whole bound read framebuffer, rows top to bottom.
    std::vector<rgba> pixels() const;

private:
    GLFWwindow* window_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Fixture: one context per test; skips (loudly) when no display is available.
class gl_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    gl_context& gl() { return *context_; }

private:
    gl_context* context_ = nullptr;
};

}  // namespace qm_test
