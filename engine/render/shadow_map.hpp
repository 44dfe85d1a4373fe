#pragma once
// The single directional-light shadow map: an orthographic depth box along the sun, centred on
// the point the renderer gives (the eye), drawn by the casters' own programs and sampled by the
// main pass with hardware comparisons.
#include <cstdint>

#include <glm/glm.hpp>

#include "engine/render/render_stages.hpp"

namespace orv {

class shadow_map : public shadow_stage {
public:
    static constexpr std::int32_t min_resolution = 256;
    static constexpr std::int32_t max_resolution = 4096;
    static constexpr float min_distance = 10.0f;

    shadow_map() = default;
    ~shadow_map() override;
    shadow_map(const shadow_map&) = delete;
    shadow_map& operator=(const shadow_map&) = delete;

    // Switching off frees the GL objects at once; switching on makes nothing before `begin`.
    void set_enabled(bool value);
    bool enabled() const override { return enabled_; }
    // Clamped to 256..4096; a new value drops the GL objects (made again by `begin`).
    void set_resolution(std::int32_t value);
    std::int32_t resolution() const { return resolution_; }
    // Half-width of the box; at least 10.
    void set_distance(float value);
    float distance() const override { return distance_; }

    glm::mat4 light_space_matrix(const glm::vec3& centre, const glm::vec3& light_direction) const override;
    bool begin() override;
    void end(std::int32_t width, std::int32_t height) override;
    void bind(std::int32_t unit) override;

    std::uint32_t depth_texture() const { return depth_texture_; }
    std::uint32_t framebuffer() const { return framebuffer_; }
    std::int32_t built_resolution() const { return built_resolution_; }
    void release();

private:
    bool make_target();

    bool enabled_ = false;
    std::int32_t resolution_ = 1024;
    float distance_ = 120.0f;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t depth_texture_ = 0;
    std::uint32_t previous_framebuffer_ = 0;
    std::int32_t built_resolution_ = 0;
};

}  // namespace orv
