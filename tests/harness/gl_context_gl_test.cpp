#include "tests/support/gl_context.hpp"

namespace {

using context = qm_test::gl_test;

// The virtual display must give a 3.3 core context with depth and stencil: every pixel test relies on it.
TEST_F(context, clears_and_reads_back_top_left_origin) {
    GLint major = 0, minor = 0, stencil = 0, depth = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_GE(stencil, 8);
    EXPECT_GE(depth, 16);

    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, gl().height() - 10, 10, 10);  // top-left 10x10 in window coordinates
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ((qm_test::rgba{255, 0, 0, 255}), gl().pixel(0, 0));
    EXPECT_EQ((qm_test::rgba{255, 0, 0, 255}), gl().pixel(9, 9));
    EXPECT_EQ((qm_test::rgba{0, 0, 255, 255}), gl().pixel(10, 10));
    EXPECT_EQ((qm_test::rgba{0, 0, 255, 255}), gl().pixel(0, gl().height() - 1));
}

}  // namespace
