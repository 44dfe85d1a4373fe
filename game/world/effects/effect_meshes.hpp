#pragma once
// Procedural meshes of the moving and rising effects: bolt strips, arrows, projectile eggs,
// crystal spikes and ice cubes, with the small vector and colour helpers they share. Vertex
// colours carry the whole look (lighting is baked in by shade_colour); every builder needs the
// GL context and gives its mesh a material of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "game/world/effects/effect_styles.hpp"

namespace orv {
class mesh_3d;
}

namespace quillmere {

using polyline = std::vector<glm::vec3>;

// u and v such that (u, v, d) are orthonormal, for any unit d.
void perpendicular_basis(const glm::vec3& d, glm::vec3& u, glm::vec3& v);
// The colour lit by a fixed light from above, then whitened by `whiten` (0..1); each channel 0..1.
glm::vec3 shade_colour(const glm::vec3& colour, const glm::vec3& normal, float whiten);
// 5 bits per channel (0..32767): colours that quantise alike share cached meshes.
std::int32_t colour_key(const glm::vec3& colour);
// Appends (a, b, c) and (a, c, b), so the triangle shows from both sides.
void add_two_sided_triangle(std::vector<std::uint32_t>& indices, std::uint32_t a, std::uint32_t b, std::uint32_t c);

// Two crossed strips along every polyline, bright on the line and black at the edges; the
// first polyline is the trunk, later ones thinner branches. Unlit, dissolve 1.
std::shared_ptr<orv::mesh_3d> make_bolt_mesh(const std::vector<polyline>& polylines, float width,
                                             const glm::vec3& colour);
// An arrow 1.1 long around the origin, its tip at 0.55 x d (21 vertices).
std::shared_ptr<orv::mesh_3d> make_arrow_mesh(const glm::vec3& d, const glm::vec3& colour);
// An egg around the origin along d, longer in front; the glow layer fades to black at both tips.
std::shared_ptr<orv::mesh_3d> make_projectile_mesh(const projectile_style& style, float scale, const glm::vec3& colour,
                                                   bool glow, const glm::vec3& d, const glm::vec3& u,
                                                   const glm::vec3& v);
// A tapering crystal, unit tall, on the origin; at least 6 segments.
std::shared_ptr<orv::mesh_3d> make_spike_mesh(std::int32_t segments, const glm::vec3& colour);
// A unit cube around the origin with bevelled, brighter edges (1014 vertices); dissolve 0.42.
std::shared_ptr<orv::mesh_3d> make_ice_cube_mesh(const glm::vec3& colour);

}  // namespace quillmere
