#pragma once
// Keyframe clips: curves of vec4 keys, their bindings to joints, and the sampling rules.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace orv {

namespace interpolation {
inline constexpr int32_t linear = 0;
inline constexpr int32_t step = 1;
inline constexpr int32_t cubic_spline = 2;  // three values per key: in-tangent, value, out-tangent
}  // namespace interpolation

namespace animation_path {
inline constexpr int32_t translation = 0;
inline constexpr int32_t rotation = 1;
inline constexpr int32_t scale = 2;
}  // namespace animation_path

struct animation_channel {
    std::vector<float> times;       // seconds, ascending
    std::vector<glm::vec4> values;  // xyz for vectors; x, y, z, w for rotations
    int32_t interpolation = interpolation::linear;

    struct key {
        size_t index = 0;
        float fraction = 0.0f;
    };
    // The key pair around `t`: index of the earlier key and how far `t` lies towards the next.
    key find_key(float t) const;

    glm::vec3 sample_vec3(float t) const;
    glm::quat sample_rotation(float t) const;  // always normalised
    glm::vec4 sample_vec4(float t) const;
};

struct animation_target {
    int32_t joint = -1;
    int32_t path = animation_path::translation;
    int32_t channel = -1;
};

struct animation_clip {
    std::vector<animation_channel> channels;
    std::vector<animation_target> targets;
    std::string name;
    float duration = 0.0f;

    explicit animation_clip(std::string clip_name = {}) : name(std::move(clip_name)) {}

    // The largest last key time over all channels, 0 when there is none above 0.
    void update_duration();
};

// The names of a clip list in order; an empty name for an empty entry.
std::vector<std::string> clip_names(const std::vector<std::shared_ptr<animation_clip>>& clips);

}  // namespace orv
