/*
 * Catches console output, builds a 2D renderer from the project's UI shaders, clears the target
 * and compares pixels within a tolerance. Everything is inline, so several test sources can
 * include it.
 */
#pragma once
// Helpers shared by the GL tests of shaders, textures and the 2D renderer.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <glm/glm.hpp>

#include "engine/render/renderer_2d.hpp"
#include "tests/support/gl_context.hpp"

namespace draw_test {

// Captures std::cout (where the console log writes) while it lives.
class captured_log {
public:
    // Swaps the stream's buffer and keeps the old one in a single step, so output goes to buffer_
    // from here on.
    captured_log() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~captured_log() { std::cout.rdbuf(old_); }
    // A copy would put the old buffer back a second time, possibly while another capture is still
    // running.
    captured_log(const captured_log&) = delete;
    captured_log& operator=(const captured_log&) = delete;
    std::string text() const { return buffer_.str(); }

private:
    // Has to stay declared before old_: members are built in this order, and old_'s initialiser
    // already uses it.
    std::ostringstream buffer_;
    std::streambuf* old_;
};

inline const std::string ui_vert = std::string(QM_SOURCE_DIR) + "/shader/ui_vert.glsl";
inline const std::string ui_frag = std::string(QM_SOURCE_DIR) + "/shader/ui_frag.glsl";

inline std::shared_ptr<orv::renderer_2d> make_renderer_2d() {
    return std::make_shared<orv::renderer_2d>(ui_vert, ui_frag);
}

inline void clear(const glm::vec4& colour) {
    glClearColor(colour.r, colour.g, colour.b, colour.a);
    // The depth part takes effect only while depth writes are on.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Channel-wise closeness, for filtered or blended pixels.
inline ::testing::AssertionResult near(const qm_test::rgba& expected, const qm_test::rgba& actual, int tolerance = 2) {
    // At a tolerance of 2, 100 against 102 passes and 100 against 103 does not.
    const auto off = [&](int a, int b) { return a - b > tolerance || b - a > tolerance; };
    if (off(expected.r, actual.r) || off(expected.g, actual.g) || off(expected.b, actual.b) ||
        off(expected.a, actual.a)) {
        return ::testing::AssertionFailure()
               << "expected (" << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b) << ", "
               << int(expected.a) << ") got (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
               << ", " << int(actual.a) << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace draw_test
