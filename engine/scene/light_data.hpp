#pragma once
// Flat light records carried by the render context and sent to the shaders each frame.
#include <glm/glm.hpp>

namespace orv {

struct directional_light_data {
    glm::vec3 direction{0.0f, -1.0f, 0.0f};
    glm::vec3 color{1.0f};  // already multiplied by the intensity
    glm::vec3 ambient{1.0f};
    glm::vec3 diffuse{1.0f};
    glm::vec3 specular{1.0f};
    bool enabled = true;  // the frame's lighting flag
};

// Disabled point lights never become records, so there is no enabled flag here.
struct point_light_data {
    glm::vec3 position{0.0f};
    glm::vec3 color{1.0f};  // already multiplied by the intensity
    glm::vec3 ambient{0.0f};
    glm::vec3 diffuse{1.0f};
    glm::vec3 specular{1.0f};
    float constant = 1.0f;
    float linear = 0.09f;
    float quadratic = 0.03f;
    float range = 50.0f;
};

}  // namespace orv
