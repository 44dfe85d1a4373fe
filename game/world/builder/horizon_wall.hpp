#pragma once
// The wall that may close a level in: a square ring set in from the terrain's border in the
// "stone" or "palisade" style, towers at regular spacing and an optional gate, as one lit and one
// glowing mesh per side; and the levelling of the ground it stands on.
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "game/world/builder/wall_toolkit.hpp"
#include "game/world/level/level.hpp"

namespace orv {
class mesh_3d;
class terrain_3d;
}  // namespace orv

namespace quillmere {

struct wall_piece {
    std::shared_ptr<orv::mesh_3d> mesh;
    glm::vec3 origin{0.0f};  // world position of the mesh's local origin
};

struct horizon_wall_meshes {
    std::vector<wall_piece> lit;   // at most one per side, in side order
    std::vector<wall_piece> glow;  // the palisade's beacon flames
};

// One side of the wall before it becomes meshes.
struct wall_side_geometry {
    glm::vec3 origin{0.0f};  // on the ground at the middle of the side
    flat_mesh_builder lit;
    flat_mesh_builder glow;
};

// The ring's half extent: half the terrain less the inset, held within max_wall_half_extent.
float horizon_wall_half_extent(const level_horizon_wall& settings, float terrain_size);
// Every side's faces, built on the CPU; empty when the wall is off or too small (half <= 10). A
// ring held at its bound says so in one yellow line.
std::vector<wall_side_geometry> horizon_wall_geometry(const level_horizon_wall& settings, orv::terrain_3d& terrain,
                                                      float terrain_size);
// The geometry as meshes: needs the GL context.
horizon_wall_meshes build_horizon_wall(const level_horizon_wall& settings, orv::terrain_3d& terrain, float terrain_size);

// One side of each style, written into the side's builders.
void build_stone_wall_side(const level_horizon_wall& settings, orv::terrain_3d& terrain, const wall_side& side,
                           const glm::vec3& origin, flat_mesh_builder& builder);
void build_palisade_side(const level_horizon_wall& settings, orv::terrain_3d& terrain, const wall_side& side,
                         const glm::vec3& origin, flat_mesh_builder& lit, flat_mesh_builder& glow);

// World height of the wall's foot: the fixed ground, else the 70th percentile along the ring.
float horizon_wall_base_height(const level_horizon_wall& settings, orv::terrain_3d& terrain);
// Flattens the grid to the base height up to 30 inside the wall line, easing back over 70 more.
void level_ground_under_wall(const level_horizon_wall& settings, orv::terrain_3d& terrain);

// At a distance s along a side: the point p, the unit direction d, the inward normal n and the
// ground height g there.
struct wall_frame {
    glm::vec3 p{0.0f};
    glm::vec3 d{1.0f, 0.0f, 0.0f};
    glm::vec3 n{0.0f};
    float g = 0.0f;
};
wall_frame wall_frame_at(const wall_side& side, const orv::terrain_3d& terrain, float s);

}  // namespace quillmere
