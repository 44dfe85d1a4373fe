/*
 * Stands in for the real canvas by turning each drawing call into a plain record that a test can
 * read back. A test hands it to HUD code as a hud_canvas, then looks through the shapes or asks
 * within() for those in one area. begin() drops the shapes of the frame before, so read them
 * before the next frame starts.
 */
#pragma once
// A HUD canvas that keeps every shape it is asked for, in order, for checks without GL.
#include <memory>
#include <string>
#include <vector>

#include "game/ui/hud_canvas.hpp"

namespace qm_test {

// One drawing call. Fields that do not belong to its kind keep their defaults, so check the kind
// before reading thickness, fraction or radius.
struct recorded_shape {
    std::string kind;  // "fill", "texture", "outline", "rounded", "rounded_outline", "fraction"
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
    glm::vec4 colour{0.0f};
    float thickness = 0.0f;  // outlines
    float fraction = 0.0f;   // fraction fills
    float radius = 0.0f;     // rounded shapes
    // Not owned: good for comparing with a texture the test still holds, but it does not keep the
    // texture alive.
    const orv::texture* texture = nullptr;
};

class recording_canvas : public quillmere::hud_canvas {
public:
    void begin(const glm::vec2& frame_size) override {
        shapes.clear();
        frame = frame_size;
        ++begun;
    }
    void end() override { ++ended; }
    void fill_rect(const glm::vec2& p, const glm::vec2& s, const glm::vec4& c) override { add({"fill", p, s, c}); }
    void draw_texture(const glm::vec2& p, const glm::vec2& s, const std::shared_ptr<orv::texture>& image,
                      const glm::vec4& tint) override {
        recorded_shape shape{"texture", p, s, tint};
        shape.texture = image.get();
        add(shape);
    }
    void draw_rect_outline(const glm::vec2& p, const glm::vec2& s, float thickness, const glm::vec4& c) override {
        recorded_shape shape{"outline", p, s, c};
        shape.thickness = thickness;
        add(shape);
    }
    void fill_rounded_rect(const glm::vec2& p, const glm::vec2& s, const glm::vec4& c, float radius) override {
        recorded_shape shape{"rounded", p, s, c};
        shape.radius = radius;
        add(shape);
    }
    void draw_rounded_rect_outline(const glm::vec2& p, const glm::vec2& s, float thickness, const glm::vec4& c,
                                   float radius) override {
        recorded_shape shape{"rounded_outline", p, s, c};
        shape.thickness = thickness;
        shape.radius = radius;
        add(shape);
    }
    void fill_rect_fraction(const glm::vec2& p, const glm::vec2& s, float fraction, const glm::vec4& c) override {
        recorded_shape shape{"fraction", p, s, c};
        // The size is kept as passed, not scaled by the fraction.
        shape.fraction = fraction;
        add(shape);
    }

    // Shapes whose top-left lies inside the rectangle at `p` of size `s`, edges included.
    std::vector<recorded_shape> within(glm::vec2 p, glm::vec2 s) const {
        std::vector<recorded_shape> found;
        for (const auto& shape : shapes) {
            // The 0.01 of slack absorbs float rounding. Only the top-left corner counts, so a
            // shape reaching out of the rectangle is still found: for p = (10, 10) and s = (100,
            // 20), one at (110, 30) is in whatever its size.
            if (shape.position.x >= p.x - 0.01f && shape.position.y >= p.y - 0.01f &&
                shape.position.x <= p.x + s.x + 0.01f && shape.position.y <= p.y + s.y + 0.01f) {
                found.push_back(shape);
            }
        }
        return found;
    }

    std::vector<recorded_shape> shapes;
    glm::vec2 frame{0.0f};
    // Unlike the shapes, these two counts are not reset by begin(), so they cover the canvas's
    // whole life.
    int begun = 0;
    int ended = 0;

private:
    void add(const recorded_shape& shape) { shapes.push_back(shape); }
};

}  // namespace qm_test
