/*
 * Fades a picture by a clock that only `draw` moves. A constructor that finds nothing to show
 * leaves the duration at zero, which `done` reads as already over.
 */
#include "engine/core/splash.hpp"

#include <algorithm>
#include <exception>

#include "engine/core/log.hpp"
#include "engine/render/renderer_2d.hpp"
#include "engine/render/texture.hpp"

namespace orv {

float splash_opacity(float t) {
    if (t < 0.0f || t > 1.0f) {
        return 0.0f;
    }
    if (t < 0.18f) {
        return t / 0.18f;
    }
    if (t > 0.7f) {
        // Falls from 1 at 0.7 to 0 at 1: t = 0.85 gives 0.15 / 0.3 = 0.5.
        return (1.0f - t) / 0.3f;
    }
    return 1.0f;
}

splash::splash(std::shared_ptr<renderer_2d> renderer, const std::string& path, float seconds)
    : renderer_(std::move(renderer)) {
    if (seconds <= 0.0f) {
        return;
    }
    duration_ = seconds;
    if (!renderer_) {
        duration_ = 0.0f;
        return;
    }
    try {
        image_ = std::make_shared<texture>(path, false);
    } catch (const std::exception& e) {
        log_error("splash: could not load", path, ":", e.what());
        image_.reset();
        duration_ = 0.0f;
        return;
    }
    image_width_ = image_->width();
    image_height_ = image_->height();
}

bool splash::done() const { return elapsed_ >= duration_ || !image_; }

bool splash::draw(const glm::vec2& window_size, float dt) {
    if (done()) {
        // Keeps the division below from a zero duration and the drawing from an empty renderer or
        // picture.
        return false;
    }
    elapsed_ += dt;
    // The last step may pass the end; the fraction is then over 1 and that frame gets opacity 0.
    opacity_ = splash_opacity(elapsed_ / duration_);
    const float a = opacity_;
    renderer_->begin(window_size);
    renderer_->fill_rect(glm::vec2(0.0f), window_size, glm::vec4(0.0f, 0.0f, 0.0f, a));
    if (image_width_ > 0 && image_height_ > 0) {
        // The smaller ratio keeps the whole picture inside: 1000 x 1000 in a 1920 x 1080 window
        // gives min(1.92, 1.08) = 1.08, so 1080 x 1080 at (420, 0).
        const float scale = std::min(window_size.x / static_cast<float>(image_width_),
                                     window_size.y / static_cast<float>(image_height_));
        const glm::vec2 size(static_cast<float>(image_width_) * scale, static_cast<float>(image_height_) * scale);
        const glm::vec2 position = (window_size - size) * 0.5f;
        renderer_->draw_texture(position, size, image_, glm::vec4(1.0f, 1.0f, 1.0f, a), glm::vec2(0.0f),
                                glm::vec2(1.0f));
    }
    renderer_->end();
    return true;
}

}  // namespace orv
