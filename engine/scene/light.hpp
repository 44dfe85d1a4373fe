#pragma once
// The directional light shines along the node's forward vector; a point light shines from the
// node's position and fades with distance. Each flattens into a record for the frame.
#include <memory>

#include "engine/scene/light_data.hpp"
#include "engine/scene/object_3d.hpp"

namespace orv {

class light : public object_3d {
public:
    light();
    light(const glm::vec3& ambient, const glm::vec3& diffuse, const glm::vec3& specular);
    ~light() override;

    void set_color(const glm::vec3& value) { color_ = value; }
    glm::vec3 color() const { return color_; }
    void set_ambient(const glm::vec3& value) { ambient_ = value; }
    glm::vec3 ambient() const { return ambient_; }
    void set_diffuse(const glm::vec3& value) { diffuse_ = value; }
    glm::vec3 diffuse() const { return diffuse_; }
    void set_specular(const glm::vec3& value) { specular_ = value; }
    glm::vec3 specular() const { return specular_; }
    void set_enabled(bool value) { enabled_ = value; }
    bool enabled() const { return enabled_; }
    void set_intensity(float value) { intensity_ = value; }
    float intensity() const { return intensity_; }

    directional_light_data directional_data() const;
    virtual bool is_point_light() const;

private:
    glm::vec3 color_{1.0f};
    glm::vec3 ambient_{1.0f};
    glm::vec3 diffuse_{1.0f};
    glm::vec3 specular_{1.0f};
    bool enabled_ = true;
    float intensity_ = 1.0f;
};

class point_light : public light {
public:
    point_light();
    // Ambient (0, 0, 0); attenuation derived from the range as set_range does.
    point_light(const glm::vec3& color, float range);
    ~point_light() override;

    // Sets the range (at least 0.0001) and derives the attenuation: constant 1, linear 4.5 / r,
    // quadratic 75 / r^2, so a light fades to about 1/80 at its range.
    void set_range(float r);
    float range() const { return range_; }
    void set_constant(float value) { constant_ = value; }
    float constant() const { return constant_; }
    void set_linear(float value) { linear_ = value; }
    float linear() const { return linear_; }
    void set_quadratic(float value) { quadratic_ = value; }
    float quadratic() const { return quadratic_; }

    // 1 / (constant + linear d + quadratic d^2), or 0 when that sum is not positive.
    float attenuation(float distance) const;
    point_light_data point_data() const;
    bool is_point_light() const override;

private:
    float range_ = 50.0f;
    float constant_ = 1.0f;
    float linear_ = 0.09f;
    float quadratic_ = 0.03f;
};

}  // namespace orv
