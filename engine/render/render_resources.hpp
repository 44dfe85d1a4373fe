#pragma once
// GL objects that the engine's built-in drawables share (the particle quad and programs, the
// sky program), owned by the renderer that draws them: one set per renderer and so per GL
// context, made on first use in the prepare step and deleted with the renderer.
#include <cstdint>
#include <memory>

namespace orv {

class shader;

// A unit quad (four corners of two floats at location 0, six 32-bit indices) for instanced
// billboards. Deletes its GL objects when the last user lets go.
class gl_quad {
public:
    gl_quad();
    ~gl_quad();
    gl_quad(const gl_quad&) = delete;
    gl_quad& operator=(const gl_quad&) = delete;

    std::uint32_t vertex_array() const { return vertex_array_; }
    std::uint32_t element_buffer() const { return index_buffer_; }

private:
    std::uint32_t vertex_array_ = 0;
    std::uint32_t vertex_buffer_ = 0;
    std::uint32_t index_buffer_ = 0;
};

class render_resources {
public:
    render_resources() = default;
    render_resources(const render_resources&) = delete;
    render_resources& operator=(const render_resources&) = delete;

    // Each is made on the first call, with the GL context current.
    const std::shared_ptr<shader>& particle_program();
    const std::shared_ptr<gl_quad>& particle_quad();
    const std::shared_ptr<shader>& sky_program();

private:
    std::shared_ptr<shader> particle_program_;
    std::shared_ptr<gl_quad> particle_quad_;
    std::shared_ptr<shader> sky_program_;
};

}  // namespace orv
