#pragma once
// Flat meshes that lie on the ground: the glow disc under area spells and the aiming circle,
// the unit disc (target-ring fill, water) and the thin ring around a target. Angles run from
// +x towards +z; every builder needs the GL context.
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace orv {
class mesh_3d;
struct vertex;
}

namespace quillmere {

// World height of the ground at (x, z).
using ground_height_fn = std::function<float(float x, float z)>;

// Brightness across a ground disc, t from 0 at the centre to 1 at the rim:
// style 0 an even glow with a soft edge, 1 a dim centre with a bright band near the rim,
// any other a bright centre fading out.
float ring_profile(std::int32_t style, float t);

// Centre vertex plus 20 rings of 72; the instance goes at `centre`. Every vertex sits 0.08
// above the ground under it (above the centre when `ground` is empty). Additive, dissolve 1.
inline constexpr int ground_disc_rings = 20;
inline constexpr int ground_disc_segments = 72;
std::shared_ptr<orv::mesh_3d> make_ground_disc_mesh(const glm::vec3& centre, float radius, const glm::vec3& colour,
                                                    std::int32_t style, const ground_height_fn& ground);

// A vertex of a flat ground mesh: normal up, no joints.
orv::vertex flat_vertex(const glm::vec3& position, const glm::vec3& colour, const glm::vec2& uv);

// Unit disc in the xz plane, one colour; unlit, dissolve 0.15.
std::shared_ptr<orv::mesh_3d> make_disc_mesh(std::int32_t segments, const glm::vec3& colour);
// Its lists alone, for builders that make the mesh later (or never, on the CPU side).
void unit_disc(std::int32_t segments, const glm::vec3& colour, std::vector<orv::vertex>& vertices,
               std::vector<std::uint32_t>& indices);

// Ring from radius 1 - thickness (at least 0) to 1 with at least 8 segments; unlit.
std::shared_ptr<orv::mesh_3d> make_thin_ring_mesh(float thickness, std::int32_t segments, const glm::vec3& colour);

}  // namespace quillmere
