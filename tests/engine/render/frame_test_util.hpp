/*
 * Sets up a window, a renderer, a scene and two shader programs for each test, then renders one
 * pass of the window's loop at a time and hands back its pixels. A test changes the scene or
 * renderer, calls frame() and looks at single pixels with at().
 */
#pragma once
// Whole frames through the engine window: the renderer needs the window's size, which the
// window learns at the start of each pass of its loop, so each frame here is one pass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/core/window.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/on_display.hpp"
#include "tools/render_fixtures.hpp"

namespace frame_test {

// The members share the window's GL context, so they are made after the window and released before
// it.
class window_frames : public ::testing::Test {
protected:
    static constexpr int width = 192;
    static constexpr int height = 128;

    void SetUp() override {
        window = qm_test::on_display([] { return std::make_shared<orv::window_glfw>(width, height, "frame test"); });
        window->set_fps_limits(0, 0);
        renderer = std::make_shared<orv::renderer_3d>(window);
        default_program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                                     std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
        depth_program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/depth_vert.glsl",
                                                   std::string(QM_SOURCE_DIR) + "/shader/depth_frag.glsl");
        scene = std::make_shared<orv::scene_3d>();
        scene->set_shader(default_program);
        renderer->set_scene(scene);
        renderer->set_clear_colour(glm::vec3(0.0f));
    }

    void TearDown() override {
        scene.reset();
        renderer.reset();
        default_program.reset();
        depth_program.reset();
        // Last of all, since the context goes with the window and the objects above may still need
        // it to delete what they hold.
        window.reset();
    }

    // One pass of the window's loop; returns the window's pixels (rows top to bottom) as they
    // were before the buffer swap.
    std::vector<qm_test::rgba> frame() {
        std::vector<qm_test::rgba> rows;
        // Runs inside the loop's pass, with the picture drawn but not yet swapped, when the back
        // buffer's content is still defined.
        window->on_frame = [&] {
            int w = 0, h = 0;
            glfwGetFramebufferSize(window->handle(), &w, &h);
            std::vector<qm_test::rgba> raw(static_cast<std::size_t>(w * h));
            // Rendering may have left another framebuffer bound for reading; 0 is the window's
            // own.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
            rows.resize(raw.size());
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // GL returns the bottom row first, so in a window 128 high, row 0 of the
                    // result comes from row 127.
                    rows[static_cast<std::size_t>(y * w + x)] = raw[static_cast<std::size_t>((h - 1 - y) * w + x)];
                }
            }
            // Ends the loop after this one pass.
            window->close();
        };
        // Withdraws the close request that an earlier frame() made, so the loop can run again.
        glfwSetWindowShouldClose(window->handle(), GLFW_FALSE);
        window->run();
        // The callback refers to the local rows, so it must not outlive this call.
        window->on_frame = nullptr;
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        return rows;
    }

    // Takes an image `width` pixels wide with y counted from the top: (10, 2) is element 2 x 192 +
    // 10 = 394. The coordinates are not checked.
    static qm_test::rgba at(const std::vector<qm_test::rgba>& image, int x, int y) {
        return image[static_cast<std::size_t>(y * width + x)];
    }

    std::shared_ptr<orv::window_glfw> window;
    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> default_program;
    std::shared_ptr<orv::shader> depth_program;
    std::shared_ptr<orv::scene_3d> scene;
};

}  // namespace frame_test
