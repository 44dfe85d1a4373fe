#pragma once
// One invisible yawed box of a built level; an all-zero box blocks nothing.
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

}  // namespace quillmere
