#pragma once
// Screen-space quads in window pixels (origin top left, y down), batched per texture into as
// few draw calls as possible.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace orv {

class shader;
class texture;

// The layout the 2D shader files read: locations 0, 1, 2.
struct vertex_2d {
    glm::vec2 position;  // window pixels
    glm::vec2 uv;
    glm::vec4 colour;  // multiplies the texture
};
static_assert(sizeof(vertex_2d) == 32);

class renderer_2d {
public:
    static constexpr std::size_t max_quads = 512;

    // Loads and compiles the program from two shader files (read through the engine file layer).
    renderer_2d(const std::string& vertex_path, const std::string& fragment_path);
    // Uses a ready program as it is.
    explicit renderer_2d(std::shared_ptr<::orv::shader> program);
    ~renderer_2d();
    renderer_2d(const renderer_2d&) = delete;
    renderer_2d& operator=(const renderer_2d&) = delete;

    void begin(const glm::vec2& frame_size);
    void end();

    void fill_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour);
    void draw_texture(const glm::vec2& position, const glm::vec2& size, const std::shared_ptr<texture>& image,
                      const glm::vec4& tint = glm::vec4(1.0f), const glm::vec2& uv0 = glm::vec2(0.0f),
                      const glm::vec2& uv1 = glm::vec2(1.0f));
    void draw_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness, const glm::vec4& colour);
    void fill_rounded_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour, float radius);
    void draw_rounded_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                                   const glm::vec4& colour, float radius);
    // Full width, height size.y x fraction, anchored at the top.
    void fill_rect_fraction(const glm::vec2& position, const glm::vec2& size, float fraction, const glm::vec4& colour);
    void draw_bar(const glm::vec2& position, const glm::vec2& size, float fraction, const glm::vec4& fill,
                  const glm::vec4& background, const glm::vec4& border, float border_thickness);
    // A quad with whatever texture the batch has.
    void draw_quad(const glm::vec2& position, const glm::vec2& size, const glm::vec2& uv0, const glm::vec2& uv1,
                   const glm::vec4& colour);
    // Selects the batch texture directly; empty means white.
    void set_texture(const std::shared_ptr<texture>& image);

    glm::vec2 frame_size() const { return frame_size_; }
    // Draw calls of the last finished frame.
    std::uint64_t draw_calls() const { return last_frame_draws_; }
    bool in_frame() const { return in_frame_; }
    const std::shared_ptr<::orv::shader>& program() const { return shader_; }

private:
    void make_buffers();
    void switch_texture(const std::shared_ptr<texture>& wanted);
    bool drawable(const glm::vec2& size, const glm::vec4& colour) const;
    void append_quad(const glm::vec2& position, const glm::vec2& size, const glm::vec2& uv0, const glm::vec2& uv1,
                     const glm::vec4& colour);
    void flush();

    std::shared_ptr<::orv::shader> shader_;
    std::shared_ptr<texture> white_;
    std::shared_ptr<texture> batch_texture_;
    std::vector<vertex_2d> vertices_;
    std::uint32_t vertex_array_ = 0;
    std::uint32_t vertex_buffer_ = 0;
    std::uint32_t index_buffer_ = 0;
    glm::vec2 frame_size_{1.0f, 1.0f};
    bool in_frame_ = false;
    std::uint64_t last_frame_draws_ = 0;
    std::uint64_t frame_draws_ = 0;
};

}  // namespace orv
