/*
 * Creates GL objects on first request and hands the same shared pointer to later callers, so
 * drawables share one quad and one copy of each program. The quad uploads its geometry when
 * constructed and frees it when destroyed, both of which need the GL context current.
 */
#include "engine/render/render_resources.hpp"

#include <GL/glew.h>

#include "engine/render/particle_emitter.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/sky.hpp"

namespace orv {

gl_quad::gl_quad() {
    const float corners[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    const std::uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
    // The caller may have its own vertex array bound, so it is remembered here and bound again
    // below.
    GLint previous_array = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_array);
    glGenVertexArrays(1, &vertex_array_);
    glBindVertexArray(vertex_array_);
    glGenBuffers(1, &vertex_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glGenBuffers(1, &index_buffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    // The element buffer binding belongs to the vertex array, so that array is left with the index
    // buffer still attached.
    glBindVertexArray(static_cast<GLuint>(previous_array));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

gl_quad::~gl_quad() {
    glDeleteBuffers(1, &index_buffer_);
    glDeleteBuffers(1, &vertex_buffer_);
    glDeleteVertexArrays(1, &vertex_array_);
}

namespace {

// Fills the slot by reference, so compile() runs once per slot and later calls ignore the source
// arguments.
const std::shared_ptr<shader>& built(std::shared_ptr<shader>& slot, const char* vertex, const char* fragment) {
    if (!slot) {
        slot = std::make_shared<shader>(vertex, fragment, shader::source_text);
        slot->compile();
    }
    return slot;
}

}  // namespace

const std::shared_ptr<shader>& render_resources::particle_program() {
    return built(particle_program_, particle_emitter::vertex_source(), particle_emitter::fragment_source());
}

const std::shared_ptr<gl_quad>& render_resources::particle_quad() {
    if (!particle_quad_) {
        particle_quad_ = std::make_shared<gl_quad>();
    }
    return particle_quad_;
}

const std::shared_ptr<shader>& render_resources::sky_program() {
    return built(sky_program_, sky::vertex_source(), sky::fragment_source());
}

}  // namespace orv
