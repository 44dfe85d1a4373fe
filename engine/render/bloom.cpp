/*
 * Draws the scene offscreen, extracts its bright parts at half size, blurs them and adds them to
 * the image in the window. Each frame is bracketed by begin(), which prepares and binds the scene
 * target, and end(), which runs the passes; active_ links the two, so end() does nothing unless
 * begin() returned true. Programs are made on first use and targets whenever the frame size
 * changes. A failed target sets given_up_, after which begin() keeps refusing.
 */
#include "engine/render/bloom.hpp"

#include <algorithm>

#include <GL/glew.h>

#include "engine/core/log.hpp"
#include "engine/render/shader.hpp"

namespace orv {

namespace {

// One triangle over the whole viewport, uv 0..1 across it; needs no vertex buffer.
constexpr const char* fullscreen_vertex = R"(#version 330 core
out vec2 io_uv;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    io_uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Perceived luminance with a soft knee, so pixels crossing the threshold fade in.
constexpr const char* bright_pass = R"(#version 330 core
in vec2 io_uv;
out vec4 io_color;
uniform sampler2D u_source;
uniform float u_threshold;
uniform float u_softness;
void main() {
    vec3 colour = texture(u_source, io_uv).rgb;
    float brightness = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    float amount = smoothstep(u_threshold, u_threshold + max(u_softness, 0.0001), brightness);
    io_color = vec4(colour * amount, 1.0);
}
)";

// Nine taps along one axis: the centre plus four mirrored pairs. The weights add up to about 1
// (0.227 + 2 * 0.3865), so repeated passes spread the light without brightening or dimming it.
constexpr const char* blur = R"(#version 330 core
in vec2 io_uv;
out vec4 io_color;
uniform sampler2D u_source;
uniform vec2 u_direction;
const float weights[5] = float[](0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162);
void main() {
    vec3 sum = texture(u_source, io_uv).rgb * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = u_direction * float(i);
        sum += texture(u_source, io_uv + offset).rgb * weights[i];
        sum += texture(u_source, io_uv - offset).rgb * weights[i];
    }
    io_color = vec4(sum, 1.0);
}
)";

constexpr const char* combine = R"(#version 330 core
in vec2 io_uv;
out vec4 io_color;
uniform sampler2D u_scene;
uniform sampler2D u_glow;
uniform float u_intensity;
void main() {
    vec3 scene = texture(u_scene, io_uv).rgb;
    vec3 glow = texture(u_glow, io_uv).rgb;
    io_color = vec4(scene + glow * u_intensity, 1.0);
}
)";

// glUniform calls act on the program in use, so use() must come before this and its siblings. A
// location of -1, such as for a uniform the GLSL compiler dropped, is skipped.
void set_float(shader& program, const char* name, float value) {
    const std::int32_t at = program.uniform_location(name);
    if (at != -1) {
        glUniform1f(at, value);
    }
}

void set_int(shader& program, const char* name, std::int32_t value) {
    const std::int32_t at = program.uniform_location(name);
    if (at != -1) {
        glUniform1i(at, value);
    }
}

void set_vec2(shader& program, const char* name, float x, float y) {
    const std::int32_t at = program.uniform_location(name);
    if (at != -1) {
        glUniform2f(at, x, y);
    }
}

}  // namespace

const char* bloom::fullscreen_vertex_source() { return fullscreen_vertex; }
const char* bloom::bright_pass_source() { return bright_pass; }
const char* bloom::blur_source() { return blur; }
const char* bloom::combine_source() { return combine; }

// Deletes GL objects, so the context that made them has to be current here.
bloom::~bloom() {
    delete_target(scene_);
    delete_target(half_a_);
    delete_target(half_b_);
    if (vertex_array_ != 0) {
        glDeleteVertexArrays(1, &vertex_array_);
        vertex_array_ = 0;
    }
}

void bloom::set_threshold(float value) { threshold_ = std::max(value, 0.0f); }
void bloom::set_softness(float value) { softness_ = std::max(value, 0.0f); }
void bloom::set_intensity(float value) { intensity_ = std::max(value, 0.0f); }
// At least one pass runs: 0 becomes 1, and 40 becomes 16.
void bloom::set_passes(std::int32_t value) { passes_ = std::clamp(value, 1, max_passes); }

void bloom::make_programs() {
    auto make = [](const char* fragment) {
        auto program = std::make_shared<shader>(fullscreen_vertex, fragment, shader::source_text);
        program->compile();
        return program;
    };
    bright_pass_ = make(bright_pass);
    blur_ = make(blur);
    combine_ = make(combine);
    // A core profile refuses to draw without a bound vertex array, even though the vertex shader
    // reads no attributes.
    if (vertex_array_ == 0) {
        glGenVertexArrays(1, &vertex_array_);
    }
}

void bloom::delete_target(target& t) {
    if (t.depth_stencil != 0) {
        glDeleteRenderbuffers(1, &t.depth_stencil);
    }
    if (t.colour != 0) {
        glDeleteTextures(1, &t.colour);
    }
    if (t.framebuffer != 0) {
        glDeleteFramebuffers(1, &t.framebuffer);
    }
    // Zeroed handles make a second delete harmless, and a zero framebuffer is what tells begin()
    // to build the targets again.
    t = target{};
}

// Replaces whatever t held. On failure t ends up empty; on either result framebuffer 0 is left
// bound, so the caller must bind the target before drawing.
bool bloom::make_target(target& t, std::int32_t width, std::int32_t height, bool with_depth) {
    delete_target(t);
    t.width = std::max(width, 1);
    t.height = std::max(height, 1);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glGenTextures(1, &t.colour);
    glBindTexture(GL_TEXTURE_2D, t.colour);
    // Half-float storage keeps colours above 1, which the default threshold of 1 depends on; an
    // 8-bit format would clip them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, t.width, t.height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Blur taps near a border reach outside 0..1; clamping repeats the edge texel instead of
    // bringing in light from the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (with_depth) {
        glGenRenderbuffers(1, &t.depth_stencil);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth_stencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth_stencil);
    }
    // The check applies to the framebuffer bound now, so it has to come before the unbind.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        return true;
    }
    // Logged before the delete, which resets the width and height being printed.
    log_error("bloom: could not make a", t.width, "x", t.height, "target");
    delete_target(t);
    return false;
}

bool bloom::begin(std::int32_t width, std::int32_t height) {
    // Cleared first, so that after any early return below end() leaves the window alone.
    active_ = false;
    if (!enabled_ || given_up_ || width <= 0 || height <= 0) {
        return false;
    }
    if (!bright_pass_ || !blur_ || !combine_) {
        make_programs();
    }
    // Checking the scene size is enough, because the half targets are always rebuilt with it. A
    // 1921 x 1081 frame gets halves of 960 x 540, and a side of 1 stays 1.
    if (scene_.framebuffer == 0 || scene_.width != width || scene_.height != height) {
        const std::int32_t half_width = std::max(width / 2, 1);
        const std::int32_t half_height = std::max(height / 2, 1);
        const bool made = make_target(scene_, width, height, true) &&
                          make_target(half_a_, half_width, half_height, false) &&
                          make_target(half_b_, half_width, half_height, false);
        if (!made) {
            // The chain stops at the first failure, so earlier targets may exist and are released
            // along with the empty ones.
            delete_target(scene_);
            delete_target(half_a_);
            delete_target(half_b_);
            log_error("bloom: giving up and drawing straight to the window");
            given_up_ = true;
            return false;
        }
    }
    frame_width_ = width;
    frame_height_ = height;
    active_ = true;
    glBindFramebuffer(GL_FRAMEBUFFER, scene_.framebuffer);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

void bloom::draw_fullscreen() const {
    glBindVertexArray(vertex_array_);
    // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), one triangle that covers the
    // viewport after clipping.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

void bloom::end() {
    if (!active_) {
        return;
    }
    active_ = false;
    // With the depth test or blending on, the fullscreen triangles could be rejected or mixed with
    // what the targets already hold.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // A wireframe drawable recorded last would otherwise leave only the triangles' edges.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // Bright parts at half size.
    glBindFramebuffer(GL_FRAMEBUFFER, half_a_.framebuffer);
    glViewport(0, 0, half_a_.width, half_a_.height);
    bright_pass_->use();
    set_float(*bright_pass_, "u_threshold", threshold_);
    set_float(*bright_pass_, "u_softness", softness_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene_.colour);
    set_int(*bright_pass_, "u_source", 0);
    draw_fullscreen();

    // Ping-pong: each pass ends with the blurred image back in A.
    blur_->use();
    set_int(*blur_, "u_source", 0);
    // Each pass blurs A across into B, then B down into A. Two targets are needed because sampling
    // the texture being drawn to is undefined.
    for (std::int32_t pass = 0; pass < passes_; ++pass) {
        glBindFramebuffer(GL_FRAMEBUFFER, half_b_.framebuffer);
        glViewport(0, 0, half_b_.width, half_b_.height);
        // One texel of the source: at width 960 the taps sit 1/960 apart, reaching four texels
        // either way.
        set_vec2(*blur_, "u_direction", 1.0f / static_cast<float>(half_a_.width), 0.0f);
        glBindTexture(GL_TEXTURE_2D, half_a_.colour);
        draw_fullscreen();

        glBindFramebuffer(GL_FRAMEBUFFER, half_a_.framebuffer);
        set_vec2(*blur_, "u_direction", 0.0f, 1.0f / static_cast<float>(half_a_.height));
        glBindTexture(GL_TEXTURE_2D, half_b_.colour);
        draw_fullscreen();
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Back to the full frame size after the half-size viewport; linear filtering stretches the
    // glow to fit.
    glViewport(0, 0, frame_width_, frame_height_);
    combine_->use();
    set_float(*combine_, "u_intensity", intensity_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene_.colour);
    set_int(*combine_, "u_scene", 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, half_a_.colour);
    set_int(*combine_, "u_glow", 1);
    draw_fullscreen();

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Depth test and blending are switched on here whatever their state was before end().
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
}

}  // namespace orv
