#pragma once
// How a surface is lit and blended. push_material_uniforms is the one place where material
// values reach the shaders, so its uniform names are a contract with the shader files.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace orv {

class command_list;
struct render_context;
class texture;

class material {
public:
    material() = default;
    virtual ~material() = default;

    void set_ambient(const glm::vec3& value) { ambient_ = value; }
    glm::vec3 ambient() const { return ambient_; }
    void set_diffuse(const glm::vec3& value) { diffuse_ = value; }
    glm::vec3 diffuse() const { return diffuse_; }
    void set_specular(const glm::vec3& value) { specular_ = value; }
    glm::vec3 specular() const { return specular_; }
    void set_shininess(float value) { shininess_ = value; }
    float shininess() const { return shininess_; }
    // Below 1 the surface is see-through; not clamped.
    void set_dissolve(float value) { dissolve_ = value; }
    float dissolve() const { return dissolve_; }
    // Clamped to [0, 1]; NaN becomes 0.
    void set_fog_limit(float value);
    float fog_limit() const { return fog_limit_; }
    // Never negative; NaN becomes 0.
    void set_waves(float value);
    float waves() const { return waves_; }
    void set_accept_light(bool value) { accept_light_ = value; }
    bool accept_light() const { return accept_light_; }
    // 2 alpha blending, 1 additive; used while a surface with dissolve below 1 is drawn.
    void set_blend_mode(int value) { blend_mode_ = value; }
    int blend_mode() const { return blend_mode_; }
    void set_name(const std::string& value) { name_ = value; }
    std::string name() const { return name_; }

private:
    std::string name_;
    glm::vec3 ambient_{1.0f};
    glm::vec3 diffuse_{1.0f};
    glm::vec3 specular_{1.0f};
    float shininess_ = 4.0f;
    float dissolve_ = 1.0f;
    float fog_limit_ = 1.0f;
    float waves_ = 0.0f;
    bool accept_light_ = true;
    int blend_mode_ = 2;
};

// Records the surface state of one mesh draw: texture on unit 0, material values, lighting and
// shadow switches. Either pointer may be empty.
void push_material_uniforms(command_list& list, const render_context& context,
                            const std::shared_ptr<texture>& tex, const std::shared_ptr<material>& mat);

}  // namespace orv
