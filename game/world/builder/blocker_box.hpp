#pragma once
// One invisible yawed box of a built level; an all-zero box blocks nothing.
#include <vector>

#include <glm/glm.hpp>

namespace orv {
struct ray;
}

namespace quillmere {

struct blocker_box {
    float centre_x = 0.0f;
    float centre_y = 0.0f;  // not read by the queries
    float centre_z = 0.0f;
    float yaw = 0.0f;  // degrees
    float push_half_x = 0.0f;  // circles are pushed out only when both are above 0
    float push_half_z = 0.0f;
    float ray_half_x = 0.0f;  // rays hit only when both are above 0
    float ray_half_z = 0.0f;
    float base_y = 0.0f;
    float height = 0.0f;
    float ray_offset_x = 0.0f;  // world-space shift of the ray box's centre
    float ray_offset_z = 0.0f;
};

// Moves a ground circle out of the boxes: up to 8 pushes, each out of the deepest overlap along
// the box axis with the smaller gap. A square around the circle is tested, not the circle.
glm::vec3 push_out_of_boxes(const std::vector<blocker_box>& boxes, glm::vec3 position, float radius);
// True when the ray enters the box at a distance above 0 and below `best`, which then becomes
// that distance. A ray that starts inside the box does not hit it.
bool ray_box_entry(const blocker_box& box, const orv::ray& ray, float& best);

}  // namespace quillmere
