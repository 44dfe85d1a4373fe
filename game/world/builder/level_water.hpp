#pragma once
// Meshes of portal bands and water surfaces, as vertex lists first so their counts can be checked.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/mesh_3d.hpp"
#include "game/world/level/level.hpp"

namespace quillmere {

struct water_mesh_data {
    std::vector<orv::vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// `value` made at most `most`, then at least `least`, as a float; NaN gives `least`.
std::int32_t bounded_count(float value, float most, float least);
// Unit circle: rings from radius / 5 (4..200), segments from the circumference / 8 (32..192).
water_mesh_data wavy_circle_mesh(float radius, const glm::vec3& colour);
// -1..1 grid of cells from the larger side / 5 (1..200).
water_mesh_data wavy_rectangle_mesh(const glm::vec2& size, const glm::vec3& colour);
// 40 segments, bright at the foot, a quarter of the colour at the top, no caps.
water_mesh_data portal_band(float radius, float height, const glm::vec3& colour);
std::shared_ptr<orv::mesh_3d> make_portal_mesh(float radius, float height, const glm::vec3& colour);

// An area's unit surface in its kind's colour: a wavy circle or rectangle for kinds with waves,
// else the flat 64-segment disc or a single quad.
water_mesh_data water_surface(const level_water& area);
// The bands and surfaces of a level, in its order, as many as the builder makes (held at
// max_level_portals and max_level_water, with one yellow line each). Built on the CPU.
std::vector<water_mesh_data> portal_bands(const std::vector<level_portal>& portals);
std::vector<water_mesh_data> water_surfaces(const std::vector<level_water>& areas);

}  // namespace quillmere
