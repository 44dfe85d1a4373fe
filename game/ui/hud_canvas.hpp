#pragma once
// The 2D calls the HUD makes, behind a small interface: the game hands it the engine's quad
// renderer, tests a recorder that keeps every shape.
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace orv {
class renderer_2d;
class texture;
}

namespace quillmere {

class hud_canvas {
public:
    virtual ~hud_canvas() = default;
    virtual void begin(const glm::vec2& frame_size) = 0;
    virtual void end() = 0;
    virtual void fill_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour) = 0;
    virtual void draw_texture(const glm::vec2& position, const glm::vec2& size,
                              const std::shared_ptr<orv::texture>& image, const glm::vec4& tint) = 0;
    virtual void draw_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                                   const glm::vec4& colour) = 0;
    virtual void fill_rounded_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour,
                                   float radius) = 0;
    virtual void draw_rounded_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                                           const glm::vec4& colour, float radius) = 0;
    virtual void fill_rect_fraction(const glm::vec2& position, const glm::vec2& size, float fraction,
                                    const glm::vec4& colour) = 0;
};

// Forwards every call to the engine's batched quad renderer, which it keeps alive.
std::shared_ptr<hud_canvas> renderer_canvas(std::shared_ptr<orv::renderer_2d> renderer);

}  // namespace quillmere
