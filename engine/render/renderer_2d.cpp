/*
 * Collects screen-space quads on the CPU and sends them to GL in batches that share one texture.
 * begin() sets the blend state, program and projection; the fill and draw calls then append
 * vertices, and end() sends what is left. A batch goes out early when the texture changes or the
 * buffer is full, so quads still reach the screen in call order. Outlines, bars and rounded shapes
 * are all built from plain rectangles, which use a white texture so that solid and textured quads
 * share one program.
 */
#include "engine/render/renderer_2d.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <GL/glew.h>

#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"

namespace orv {

namespace {

// White multiplied by the vertex colour leaves that colour unchanged, which is how solid fills
// work.
constexpr std::uint8_t white_pixel[4] = {255, 255, 255, 255};

}  // namespace

renderer_2d::renderer_2d(const std::string& vertex_path, const std::string& fragment_path)
    : shader_(std::make_shared<::orv::shader>(vertex_path, fragment_path, shader::source_files)) {
    shader_->compile();
    make_buffers();
}

renderer_2d::renderer_2d(std::shared_ptr<::orv::shader> program) : shader_(std::move(program)) { make_buffers(); }

// Both constructors end here; it needs the GL context current.
void renderer_2d::make_buffers() {
    white_ = std::make_shared<texture>(white_pixel, 1, 1, 4, false, texture::filter_nearest);
    batch_texture_ = white_;
    vertices_.reserve(max_quads * 4);

    std::vector<std::uint32_t> indices;
    indices.reserve(max_quads * 6);
    for (std::uint32_t q = 0; q < max_quads; ++q) {
        const std::uint32_t v = 4 * q;
        // Two triangles per quad over its four corners: quad 1 starts at vertex 4 and gets 4, 5,
        // 6, 4, 6, 7. The pattern never changes, so the indices are uploaded once for the largest
        // batch.
        indices.insert(indices.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
    }

    glGenVertexArrays(1, &vertex_array_);
    glGenBuffers(1, &vertex_buffer_);
    glGenBuffers(1, &index_buffer_);
    glBindVertexArray(vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    // Only reserves room for a full batch; flush() writes the vertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(max_quads * 4 * sizeof(vertex_2d)), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(vertex_2d));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(vertex_2d, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(vertex_2d, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(vertex_2d, colour)));
    // The vertex array is released before the array buffer and keeps its own index buffer binding.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

renderer_2d::~renderer_2d() {
    if (index_buffer_ != 0) {
        glDeleteBuffers(1, &index_buffer_);
    }
    if (vertex_buffer_ != 0) {
        glDeleteBuffers(1, &vertex_buffer_);
    }
    if (vertex_array_ != 0) {
        glDeleteVertexArrays(1, &vertex_array_);
    }
}

// Opens a frame. Quads are accepted only between this call and end(), and any left over from an
// unfinished frame are dropped.
void renderer_2d::begin(const glm::vec2& frame_size) {
    in_frame_ = true;
    frame_draws_ = 0;
    // At least one pixel each way, so the projection below never divides by a zero window size.
    frame_size_ = glm::vec2(std::max(frame_size.x, 1.0f), std::max(frame_size.y, 1.0f));
    vertices_.clear();
    batch_texture_ = white_;

    // Quads cover each other purely in call order, so depth must not reject later ones.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // Without a program the frame is still open, but no uniforms are set.
    if (!shader_) {
        return;
    }
    shader_->use();
    // Pixel (0, 0) is the top-left corner.
    glm::mat4 projection(0.0f);
    // In an 800 x 600 frame, pixel (400, 300) lands on clip (0, 0) and (800, 600) on (1, -1). The
    // negative y scale makes y run downwards.
    projection[0][0] = 2.0f / frame_size_.x;
    projection[1][1] = -2.0f / frame_size_.y;
    projection[2][2] = -1.0f;
    projection[3][0] = -1.0f;
    projection[3][1] = 1.0f;
    projection[3][3] = 1.0f;
    if (const GLint loc = shader_->uniform_location("u_projection"); loc != -1) {
        glUniformMatrix4fv(loc, 1, GL_FALSE, &projection[0][0]);
    }
    if (const GLint loc = shader_->uniform_location("u_texture_0"); loc != -1) {
        glUniform1i(loc, 0);
    }
}

// The last batch must go out before the count is published, since flush() adds to it. Depth
// testing is switched back on for the 3D drawing.
void renderer_2d::end() {
    flush();
    glEnable(GL_DEPTH_TEST);
    last_frame_draws_ = frame_draws_;
    in_frame_ = false;
}

// Pending quads were meant for the old texture, so they are drawn before the change. Asking for
// the texture already in use costs nothing, and an empty pointer selects white.
void renderer_2d::switch_texture(const std::shared_ptr<texture>& wanted) {
    const std::shared_ptr<texture>& target = wanted ? wanted : white_;
    if (target != batch_texture_) {
        flush();
        batch_texture_ = target;
    }
}

// Rejects quads outside a frame and those with no area or no opacity. NaN fails these comparisons
// too, and the shape helpers rely on this to drop empty pieces.
bool renderer_2d::drawable(const glm::vec2& size, const glm::vec4& colour) const {
    return in_frame_ && size.x > 0.0f && size.y > 0.0f && colour.a > 0.0f;
}

void renderer_2d::append_quad(const glm::vec2& position, const glm::vec2& size, const glm::vec2& uv0,
                              const glm::vec2& uv1, const glm::vec4& colour) {
    // The GL buffer holds 512 quads, or 2048 vertices; a full batch is sent before the next quad
    // is added.
    if (vertices_.size() >= max_quads * 4) {
        flush();
    }
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    // Corners go top left, top right, bottom right, bottom left, the order the index pattern
    // expects.
    vertices_.push_back({{x, y}, {uv0.x, uv0.y}, colour});
    vertices_.push_back({{x + w, y}, {uv1.x, uv0.y}, colour});
    vertices_.push_back({{x + w, y + h}, {uv1.x, uv1.y}, colour});
    vertices_.push_back({{x, y + h}, {uv0.x, uv1.y}, colour});
}

// Draws the pending vertices and empties the list, keeping the texture for the next batch. It
// relies on begin() having made the program current.
void renderer_2d::flush() {
    if (vertices_.empty()) {
        return;
    }
    glBindVertexArray(vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices_.size() * sizeof(vertex_2d)),
                    vertices_.data());
    if (batch_texture_) {
        batch_texture_->bind(0);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    const auto quads = vertices_.size() / 4;
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    ++frame_draws_;
    vertices_.clear();
}

void renderer_2d::fill_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour) {
    // The texture changes even when the quad is then rejected, which matters to a draw_quad() that
    // follows.
    switch_texture(white_);
    if (drawable(size, colour)) {
        append_quad(position, size, glm::vec2(0.0f), glm::vec2(1.0f), colour);
    }
}

void renderer_2d::draw_texture(const glm::vec2& position, const glm::vec2& size, const std::shared_ptr<texture>& image,
                               const glm::vec4& tint, const glm::vec2& uv0, const glm::vec2& uv1) {
    switch_texture(image);
    if (drawable(size, tint)) {
        append_quad(position, size, uv0, uv1, tint);
    }
}

// Select the texture with set_texture() just before, because fill_rect() and draw_texture() leave
// their own texture selected.
void renderer_2d::draw_quad(const glm::vec2& position, const glm::vec2& size, const glm::vec2& uv0,
                            const glm::vec2& uv1, const glm::vec4& colour) {
    if (drawable(size, colour)) {
        append_quad(position, size, uv0, uv1, colour);
    }
}

void renderer_2d::set_texture(const std::shared_ptr<texture>& image) { switch_texture(image); }

void renderer_2d::draw_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                                    const glm::vec4& colour) {
    // Written this way round so that a NaN thickness also draws nothing.
    if (!(thickness > 0.0f)) {
        return;
    }
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    // Limited to half the shorter side so opposite edges meet but never overlap: a 10 x 4 box with
    // thickness 3 gets 2.
    const float t = std::min(thickness, std::min(w, h) * 0.5f);
    fill_rect({x, y}, {w, t}, colour);
    fill_rect({x, y + h - t}, {w, t}, colour);
    // The sides start below the top strip and stop above the bottom one, so a translucent colour
    // is not blended twice at the corners.
    fill_rect({x, y + t}, {t, h - 2 * t}, colour);
    fill_rect({x + w - t, y + t}, {t, h - 2 * t}, colour);
}

namespace {

// Whole-pixel corner radius of a rounded shape; below 1 means square corners.
float corner_size(const glm::vec2& size, float radius) {
    if (!(radius >= 0.0f)) {
        return 0.0f;
    }
    // A 20 x 9 box with radius 6 gives min(4.5, 6) = 4.5, rounded down to 4 pixel rows per corner.
    const float d = std::floor(std::min(std::min(size.x, size.y) * 0.5f, radius));
    // An unbounded or undefined size would never finish its rows.
    return std::isfinite(d) ? d : 0.0f;
}

// How far row i of a corner of radius d starts in from the side, measured at the row's middle.
// With d = 4, row 0 has k = 3.5 and s = 3.75, giving about 2.06; row 3 has k = 0.5 and s = 15.75,
// giving about 0.03.
float row_inset(float d, float i) {
    const float k = d - (i + 0.5f);
    const float s = d * d - k * k;
    return s > 0.0f ? d - std::sqrt(s) : d;
}

}  // namespace

void renderer_2d::fill_rounded_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour,
                                    float radius) {
    const float d = corner_size(size, radius);
    if (d < 1.0f) {
        fill_rect(position, size, colour);
        return;
    }
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    // The full-width middle band; when the corners use up the whole height its height is 0 and the
    // quad is dropped.
    fill_rect({x, y + d}, {w, h - 2 * d}, colour);
    for (float i = 0; i < d; i += 1.0f) {
        const float inset = row_inset(d, i);
        // Each step fills one row at the top and its mirror at the bottom, spanning both corners,
        // so no pieces overlap.
        fill_rect({x + inset, y + i}, {w - 2 * inset, 1.0f}, colour);
        fill_rect({x + inset, y + h - 1 - i}, {w - 2 * inset, 1.0f}, colour);
    }
}

void renderer_2d::draw_rounded_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                                            const glm::vec4& colour, float radius) {
    const float d = corner_size(size, radius);
    if (d < 1.0f || !(thickness > 0.0f)) {
        draw_rect_outline(position, size, thickness, colour);
        return;
    }
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    // A border thicker than the corner is cut to the corner radius, which leaves the corners
    // solid.
    const float tt = std::min(d, thickness);
    // Straight edges stop where the corners begin; the loop below fills the corners row by row.
    fill_rect({x + d, y}, {w - 2 * d, tt}, colour);
    fill_rect({x + d, y + h - tt}, {w - 2 * d, tt}, colour);
    fill_rect({x, y + d}, {tt, h - 2 * d}, colour);
    fill_rect({x + w - tt, y + d}, {tt, h - 2 * d}, colour);
    // Radius of the inner edge, an arc with the same centre as the outer one.
    const float q = d - tt;
    for (float i = 0; i < d; i += 1.0f) {
        const float outer = row_inset(d, i);
        // Rows above the inner arc are solid up to the end of the corner. With d = 4 and tt = 1,
        // row 0 runs from about 2.06 to 4, while row 1 runs from about 0.88 to 2.34.
        float inner = d;
        if (i >= tt) {
            const float k = q - (i - tt + 0.5f);
            const float s = q * q - k * k;
            inner = s > 0.0f ? std::min(d, tt + (q - std::sqrt(s))) : std::min(d, tt + q);
        }
        const float strip = inner - outer;
        if (strip > 0.0f) {
            // Each strip is drawn four times, mirrored left to right and top to bottom.
            for (const float row : {y + i, y + h - 1 - i}) {
                fill_rect({x + outer, row}, {strip, 1.0f}, colour);
                fill_rect({x + w - outer - strip, row}, {strip, 1.0f}, colour);
            }
        }
    }
}

void renderer_2d::fill_rect_fraction(const glm::vec2& position, const glm::vec2& size, float fraction,
                                     const glm::vec4& colour) {
    if (!(fraction > 0.0f)) {
        return;
    }
    fill_rect(position, {size.x, size.y * std::min(fraction, 1.0f)}, colour);
}

void renderer_2d::draw_bar(const glm::vec2& position, const glm::vec2& size, float fraction, const glm::vec4& fill,
                           const glm::vec4& background, const glm::vec4& border, float border_thickness) {
    // NaN and negative fractions count as empty, and values above 1 as full.
    const float f = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    fill_rect(position, size, background);
    // The fill is measured inside the border: a 100 x 10 bar with border 2 has 96 x 6 inside, so a
    // fraction of 0.5 fills 48 pixels.
    const glm::vec2 inner(size.x - 2 * border_thickness, size.y - 2 * border_thickness);
    if (inner.x > 0.0f && inner.y > 0.0f) {
        fill_rect(position + glm::vec2(border_thickness), {inner.x * f, inner.y}, fill);
    }
    // Drawn last so that it lies over the background's edge.
    if (border_thickness > 0.0f) {
        draw_rect_outline(position, size, border_thickness, border);
    }
}

}  // namespace orv
