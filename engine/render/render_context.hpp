#pragma once
// Per-frame values shared by every stage of drawing a frame: the render context the renderer
// fills, the scene's fog record and the view frustum used for culling.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/light_data.hpp"

namespace orv {

struct scene_fog {
    bool distance_fog_enabled = false;
    float distance_fog_near = 0.0f;
    float distance_fog_far = 1000.0f;
    glm::vec3 distance_fog_color{1.0f, 1.0f, 1.0f};
    bool fog_bank_enabled = false;
    glm::vec3 fog_bank_centre{0.0f, 0.0f, 0.0f};
    float fog_bank_radius = 100.0f;
    float fog_bank_bottom = 0.0f;
    float fog_bank_top = 10.0f;
    float fog_bank_density = 0.02f;
    glm::vec3 fog_bank_color{0.8f, 0.8f, 0.8f};
};

// Six planes (a, b, c, d) in the order left, right, bottom, top, near, far; a point p is on the
// inner side when a*p.x + b*p.y + c*p.z + d >= 0, which after normalising is its signed distance.
struct frustum {
    enum plane_index : std::size_t { left = 0, right, bottom, top, near_plane, far_plane };

    std::array<glm::vec4, 6> planes{};  // all zero: rejects nothing

    frustum() = default;
    // From projection x view (column-major, as glm stores it).
    explicit frustum(const glm::mat4& m);

    // False only when the sphere lies wholly outside one plane; touching counts as visible.
    bool sphere_visible(const glm::vec3& centre, float radius) const;
};

struct render_context {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec3 eye_position{0.0f};
    glm::vec2 viewport_size{1.0f, 1.0f};
    float time = 0.0f;
    float delta_time = 0.0f;
    directional_light_data light{};  // light.enabled is the lighting flag
    glm::mat4 light_space{1.0f};
    bool shadows_enabled = false;
    std::int32_t shadow_map_unit = 12;
    float shadow_softness = 1.0f;
    std::vector<point_light_data> point_lights;  // at most eight, nearest first
    scene_fog fog{};
    ::orv::frustum frustum{};
    // `time` unrounded, for clocks that must stay precise in long sessions: what tells one frame
    // from the next and what the shaders' phases are worked out from. Last, so brace
    // initialisers written for the fields above keep their meaning.
    double clock = 0.0;
};

// The surface programs' clock, as phases worked out in double and wrapped to one turn (radians):
// the water's two waves (1.3 t and 1.1 t) and the sheen's shimmer (3 t). A float clock would step
// by tens of milliseconds after a few days and the waves would judder; these stay as fine as on
// the first frame. Sent to the shaders as "u_wave_phases".
glm::vec3 wave_phases(double seconds);

}  // namespace orv
