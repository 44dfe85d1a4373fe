#pragma once
// The fading start-up picture laid over the first seconds of frames: a black veil with the
// picture fitted inside the window, fading in, holding and fading out.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace orv {

class renderer_2d;
class texture;

// Opacity at fraction t of the duration: in over the first 18%, full until 70%, out over the
// last 30%; 0 outside [0, 1].
float splash_opacity(float t);

class splash {
public:
    // `seconds` <= 0, an empty renderer or a picture that throws while loading: nothing to show.
    splash(std::shared_ptr<renderer_2d> renderer, const std::string& path, float seconds);

    bool done() const;
    // Advances by `dt` seconds and draws; true when it drew.
    bool draw(const glm::vec2& window_size, float dt);

    float elapsed() const { return elapsed_; }
    float duration() const { return duration_; }
    std::int32_t image_width() const { return image_width_; }
    std::int32_t image_height() const { return image_height_; }
    // Opacity of the last drawn frame.
    float opacity() const { return opacity_; }

private:
    std::shared_ptr<renderer_2d> renderer_;
    std::shared_ptr<texture> image_;
    float elapsed_ = 0.0f;
    float duration_ = 0.0f;
    std::int32_t image_width_ = 0;
    std::int32_t image_height_ = 0;
    float opacity_ = 0.0f;
};

}  // namespace orv
