/*
 * Turns light nodes into flat records: each record is a snapshot with the colour already
 * multiplied by the intensity, so a later setter call shows only in the next one built. A point
 * light's falloff comes from its range through set_range, which both of its constructors run; a
 * coefficient set by hand lasts until the next set_range.
 */
#include "engine/scene/light.hpp"

namespace orv {

light::light() : object_3d("") {}

light::light(const glm::vec3& ambient, const glm::vec3& diffuse, const glm::vec3& specular)
    : object_3d(""), ambient_(ambient), diffuse_(diffuse), specular_(specular) {}

light::~light() = default;

directional_light_data light::directional_data() const {
    directional_light_data data;
    data.direction = forward();
    data.color = color_ * intensity_;
    data.ambient = ambient_;
    data.diffuse = diffuse_;
    data.specular = specular_;
    data.enabled = enabled_;
    return data;
}

bool light::is_point_light() const { return false; }

// A range of 50 gives linear 4.5 / 50 = 0.09 and quadratic 75 / 2500 = 0.03, matching the field
// defaults.
point_light::point_light() : light(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec3(1.0f)) { set_range(50.0f); }

point_light::point_light(const glm::vec3& color, float range)
    : light(glm::vec3(0.0f), glm::vec3(1.0f), glm::vec3(1.0f)) {
    set_color(color);
    set_range(range);
}

point_light::~point_light() = default;

void point_light::set_range(float r) {
    constant_ = 1.0f;
    // Also catches NaN, which would otherwise poison every light sum in the shader.
    range_ = r >= 0.0001f ? r : 0.0001f;
    linear_ = 4.5f / range_;
    quadratic_ = 75.0f / (range_ * range_);
}

float point_light::attenuation(float distance) const {
    const float k = constant_ + linear_ * distance + quadratic_ * distance * distance;
    // The coefficients have free setters, so the sum can be zero, negative or NaN; the test fails
    // for all three and nothing is divided.
    return k > 0.0f ? 1.0f / k : 0.0f;
}

point_light_data point_light::point_data() const {
    point_light_data data;
    data.position = position();
    data.color = color() * intensity();
    data.ambient = ambient();
    data.diffuse = diffuse();
    data.specular = specular();
    data.constant = constant_;
    data.linear = linear_;
    data.quadratic = quadratic_;
    data.range = range_;
    return data;
}

bool point_light::is_point_light() const { return true; }

}  // namespace orv
