#pragma once
// Glow post-process: the frame is drawn into a half-float target, its bright parts are taken at
// half size, blurred and added back while writing to the window. If its targets cannot be made
// it says so once and the frame goes straight to the window from then on.
#include <cstdint>
#include <memory>

#include "engine/render/render_stages.hpp"

namespace orv {

class shader;

class bloom : public post_stage {
public:
    static constexpr std::int32_t max_passes = 16;

    // An offscreen colour target (and depth-stencil buffer for the full-size one).
    struct target {
        std::uint32_t framebuffer = 0;
        std::uint32_t colour = 0;
        std::uint32_t depth_stencil = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    bloom() = default;
    ~bloom() override;
    bloom(const bloom&) = delete;
    bloom& operator=(const bloom&) = delete;

    void set_enabled(bool value) { enabled_ = value; }
    bool enabled() const { return enabled_; }
    // The three below store negative values as 0.
    void set_threshold(float value);
    float threshold() const { return threshold_; }
    void set_softness(float value);
    float softness() const { return softness_; }
    void set_intensity(float value);
    float intensity() const { return intensity_; }
    // Clamped to 1..16.
    void set_passes(std::int32_t value);
    std::int32_t passes() const { return passes_; }

    bool begin(std::int32_t width, std::int32_t height) override;
    void end() override;

    bool active() const { return active_; }
    bool given_up() const { return given_up_; }
    std::int32_t frame_width() const { return frame_width_; }
    std::int32_t frame_height() const { return frame_height_; }
    const target& scene_target() const { return scene_; }
    const target& half_target_a() const { return half_a_; }
    const target& half_target_b() const { return half_b_; }

    // The GLSL of the four stages (all version 330).
    static const char* fullscreen_vertex_source();
    static const char* bright_pass_source();
    static const char* blur_source();
    static const char* combine_source();

private:
    void make_programs();
    bool make_target(target& t, std::int32_t width, std::int32_t height, bool with_depth);
    static void delete_target(target& t);
    void draw_fullscreen() const;

    bool enabled_ = true;
    float threshold_ = 1.0f;
    float softness_ = 0.6f;
    float intensity_ = 0.65f;
    std::int32_t passes_ = 4;
    bool active_ = false;
    bool given_up_ = false;
    std::int32_t frame_width_ = 0;
    std::int32_t frame_height_ = 0;
    target scene_;
    target half_a_;
    target half_b_;
    std::shared_ptr<shader> bright_pass_;
    std::shared_ptr<shader> blur_;
    std::shared_ptr<shader> combine_;
    std::uint32_t vertex_array_ = 0;
};

}  // namespace orv
