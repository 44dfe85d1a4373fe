/*
 * Adapts the engine's 2D renderer to the interface the HUD draws through. Callers get the adapter
 * only as a hud_canvas from renderer_canvas; its class stays private here. Each call goes straight
 * on with its arguments unchanged and no state is kept besides the renderer, so the order that
 * begin, the shapes and end must follow is whatever the renderer asks for.
 */
#include "game/ui/hud_canvas.hpp"

#include "engine/render/renderer_2d.hpp"

namespace quillmere {

namespace {

class forwarding_canvas final : public hud_canvas {
public:
    explicit forwarding_canvas(std::shared_ptr<orv::renderer_2d> renderer) : renderer_(std::move(renderer)) {}

    void begin(const glm::vec2& frame_size) override { renderer_->begin(frame_size); }
    void end() override { renderer_->end(); }
    void fill_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour) override {
        renderer_->fill_rect(position, size, colour);
    }
    void draw_texture(const glm::vec2& position, const glm::vec2& size, const std::shared_ptr<orv::texture>& image,
                      const glm::vec4& tint) override {
        renderer_->draw_texture(position, size, image, tint);
    }
    void draw_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                           const glm::vec4& colour) override {
        renderer_->draw_rect_outline(position, size, thickness, colour);
    }
    void fill_rounded_rect(const glm::vec2& position, const glm::vec2& size, const glm::vec4& colour,
                           float radius) override {
        renderer_->fill_rounded_rect(position, size, colour, radius);
    }
    // Thickness and radius are both floats on either side of the colour, so the compiler would
    // accept them swapped; keep this order in step with the interface.
    void draw_rounded_rect_outline(const glm::vec2& position, const glm::vec2& size, float thickness,
                                   const glm::vec4& colour, float radius) override {
        renderer_->draw_rounded_rect_outline(position, size, thickness, colour, radius);
    }
    void fill_rect_fraction(const glm::vec2& position, const glm::vec2& size, float fraction,
                            const glm::vec4& colour) override {
        renderer_->fill_rect_fraction(position, size, fraction, colour);
    }

private:
    // Shared ownership, and never checked for null: each call dereferences it, so the canvas needs
    // a real renderer.
    std::shared_ptr<orv::renderer_2d> renderer_;
};

}  // namespace

// A null renderer is not noticed here, only at the first call made through the canvas.
std::shared_ptr<hud_canvas> renderer_canvas(std::shared_ptr<orv::renderer_2d> renderer) {
    return std::make_shared<forwarding_canvas>(std::move(renderer));
}

}  // namespace quillmere
