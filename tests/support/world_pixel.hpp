#pragma once
// The pixel of a square render target where a world point lands, seen through a camera.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "tests/support/gl_context.hpp"

namespace qm_test {

inline rgba world_pixel(const orv::camera& eye, const orv::render_texture& target, int size, const glm::vec3& world) {
    glm::vec2 at(0.0f);
    EXPECT_TRUE(eye.world_to_screen(world, glm::vec2(static_cast<float>(size)), at));
    rgba out;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(static_cast<int>(at.x), size - 1 - static_cast<int>(at.y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

}  // namespace qm_test
