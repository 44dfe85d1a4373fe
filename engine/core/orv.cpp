#include "engine/core/orv.hpp"

#include <functional>

#include "engine/core/window.hpp"
#include "engine/render/renderer_2d.hpp"
#include "engine/render/renderer_3d.hpp"

namespace orv {

orv::orv(int width, int height, const std::string& title)
    : window_(std::make_shared<window_glfw>(width, height, title)),
      renderer_(std::make_shared<renderer_3d>(window_)) {}

orv::~orv() {
    // The splash first, then the renderer, then the window (the renderer holds it as well).
    splash_.reset();
    renderer_.reset();
    window_.reset();
}

void orv::set_splash(const std::string& path, float seconds) {
    splash_path_ = path;
    splash_seconds_ = seconds;
}

void orv::run() {
    if (splash_seconds_ <= 0.0f) {
        window_->run();
        return;
    }
    auto overlay = std::make_shared<renderer_2d>("shader/ui_vert.glsl", "shader/ui_frag.glsl");
    splash_ = std::make_unique<class splash>(overlay, splash_path_, splash_seconds_);
    // Holds this object by pointer: the loop runs inside `run`, so it cannot outlive it.
    window_->on_frame = [this, previous = std::move(window_->on_frame)] {
        if (previous) {
            previous();
        }
        if (splash_ && !splash_->done()) {
            splash_->draw(glm::vec2(static_cast<float>(window_->width()), static_cast<float>(window_->height())),
                          renderer_->delta_time());
        }
    };
    // The splash moves by the frames' time: the screen does not rest while it shows.
    window_->rest = [this, previous = std::move(window_->rest)] {
        if (splash_ && !splash_->done()) return 0.0;
        return previous ? previous() : 0.0;
    };
    window_->run();
}

}  // namespace orv
