/*
 * Owns a depth-only framebuffer and its texture, and supplies the light's matrix for drawing into
 * it and sampling from it. The GL objects are made lazily by begin(), so the setters only store
 * values or free a target that no longer fits. A pass runs begin(), the draws, then end(); bind()
 * afterwards offers the depth texture to the lit shaders.
 */
#include "engine/render/shadow_map.hpp"

#include <algorithm>
#include <cmath>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/log.hpp"

namespace orv {

// Deletes GL objects if a target was built, so the GL context must still be current then.
shadow_map::~shadow_map() { release(); }

void shadow_map::set_enabled(bool value) {
    enabled_ = value;
    if (!value) {
        release();
    }
}

void shadow_map::set_resolution(std::int32_t value) {
    const std::int32_t clamped = std::clamp(value, min_resolution, max_resolution);
    // Compares the clamped value, so repeating an out-of-range request does not throw the target
    // away each time.
    if (clamped == resolution_) {
        return;
    }
    resolution_ = clamped;
    release();
}

void shadow_map::set_distance(float value) { distance_ = std::max(value, min_distance); }

// Builds an orthographic box around `centre`, seen from distance e against the light. With e = 50
// and light (0, -1, 0) the eye sits 50 above the centre, the box reaches 50 to each side, and the
// far plane at 125 still covers 75 below the centre.
glm::mat4 shadow_map::light_space_matrix(const glm::vec3& centre, const glm::vec3& light_direction) const {
    const float e = distance_;
    glm::vec3 eye;
    glm::vec3 up(0.0f, 1.0f, 0.0f);
    const float length = glm::length(light_direction);
    // Too short to normalise; the light is taken to shine straight down.
    if (length < 0.0001f) {
        eye = centre + glm::vec3(0.0f, e, 0.0f);
        up = glm::vec3(0.0f, 0.0f, 1.0f);
    } else {
        const glm::vec3 n = light_direction / length;
        eye = centre - n * e;
        // Within about 8 degrees of vertical the usual up vector is nearly parallel to the view,
        // and lookAt would degenerate.
        if (std::fabs(n.y) > 0.99f) {
            up = glm::vec3(0.0f, 0.0f, 1.0f);
        }
    }
    const glm::mat4 view = glm::lookAtRH(eye, centre, up);
    const glm::mat4 projection = glm::orthoRH_NO(-e, e, -e, e, 0.1f, 2.5f * e);
    return projection * view;
}

bool shadow_map::make_target() {
    if (framebuffer_ != 0 && built_resolution_ == resolution_) {
        return true;
    }
    release();
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &depth_texture_);

    GLint previous_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    glBindTexture(GL_TEXTURE_2D, depth_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, resolution_, resolution_, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // Outside the map counts as lit.
    const GLfloat border[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // Makes lookups return a comparison, not a depth: lit where the reference is at most the
    // stored value. The border of 1.0 passes it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));

    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_texture_, 0);
    // There is no colour attachment, so drawing and reading colour are switched off for this
    // framebuffer.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log_error("shadow_map: incomplete framebuffer");
        release();
        return false;
    }
    built_resolution_ = resolution_;
    return true;
}

// Returns false with the caller's framebuffer and viewport untouched; end() belongs only after
// true, since the framebuffer it restores is saved here.
bool shadow_map::begin() {
    if (!enabled_ || !make_target()) {
        return false;
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    previous_framebuffer_ = static_cast<std::uint32_t>(previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, resolution_, resolution_);
    // Clears only if depth writes are on, which is left to the caller.
    glClear(GL_DEPTH_BUFFER_BIT);
    // Back faces into the map: lit surfaces do not shadow themselves.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    return true;
}

// The size is the caller's viewport, which begin() does not save. Culling ends up off, whatever it
// was before.
void shadow_map::end(std::int32_t width, std::int32_t height) {
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    glBindFramebuffer(GL_FRAMEBUFFER, previous_framebuffer_);
    glViewport(0, 0, width, height);
}

void shadow_map::bind(std::int32_t unit) {
    if (depth_texture_ == 0) {
        return;
    }
    // Leaves `unit` as the active texture unit.
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, depth_texture_);
}

// Can be called repeatedly; zeroed ids make the next begin() build anew.
void shadow_map::release() {
    if (depth_texture_ != 0) {
        glDeleteTextures(1, &depth_texture_);
        depth_texture_ = 0;
    }
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
    built_resolution_ = 0;
}

}  // namespace orv
