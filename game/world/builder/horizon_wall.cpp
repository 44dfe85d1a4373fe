/*
 * Builds the wall round a level and puts it into the scene. The settings give a square ring of
 * sides, one of which may receive a gate; each side's faces are then built in the chosen style,
 * turned into meshes and placed as instances. Geometry and meshes are separate steps, so the faces
 * can be had without making a mesh. Both meshes of a side share one origin, which has to be the
 * instance's position for the faces to land where they were built.
 */
#include "game/world/builder/horizon_wall.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/log.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

// A terrain of 200 with an inset of 20 gives 80. NaN fails both comparisons and comes back as it
// is, for the caller to refuse.
float horizon_wall_half_extent(const level_horizon_wall& settings, float terrain_size) {
    const float half = 0.5f * terrain_size - settings.inset;
    // Held both ways: an inset past the middle still puts a ring around it for the ground's height.
    if (half > max_wall_half_extent) return max_wall_half_extent;
    return half < -max_wall_half_extent ? -max_wall_half_extent : half;
}

std::vector<wall_side_geometry> horizon_wall_geometry(const level_horizon_wall& settings, orv::terrain_3d& terrain,
                                                      float terrain_size) {
    std::vector<wall_side_geometry> result;
    if (!settings.enabled) return result;
    const float half = horizon_wall_half_extent(settings, terrain_size);
    // Not a number, or too small: no wall.
    if (!(half > 10.0f)) return result;
    // True only when the bound cut the ring down, as otherwise both sides are the same sum.
    if (half < 0.5f * terrain_size - settings.inset) {
        orv::log_warning("level: a horizon wall of", 2.0f * (0.5f * terrain_size - settings.inset),
                         "a side is more than this game builds; held at", 2.0f * half);
    }
    std::vector<wall_side> sides = horizon_wall_ring(half);

    glm::vec3 direction(0.0f);
    if (settings.gate == "north") direction = {0.0f, 0.0f, -1.0f};
    else if (settings.gate == "south") direction = {0.0f, 0.0f, 1.0f};
    else if (settings.gate == "east") direction = {1.0f, 0.0f, 0.0f};
    else if (settings.gate == "west") direction = {-1.0f, 0.0f, 0.0f};
    if (direction != glm::vec3(0.0f)) {
        // Below -1, the least a cosine can be, so the first point measured is taken.
        float best = -2.0f;
        wall_side* chosen = nullptr;
        float chosen_at = -1.0f;
        for (auto& side : sides) {
            const float length = side.length();
            // Tries a point every 4 units along each side and keeps the one whose direction from
            // the world origin is closest to the gate's. Ties stay with the earlier point, and
            // gate_at is a multiple of 4.
            for (float s = 0.0f; s <= length; s += 4.0f) {
                const glm::vec3 p = point_along(side.points, s).point;
                const float score = glm::dot(p / glm::length(p), direction);
                if (score > best) {
                    best = score;
                    chosen = &side;
                    chosen_at = s;
                }
            }
        }
        if (chosen) chosen->gate_at = chosen_at;
    }

    const bool palisade = settings.style == "palisade";
    result.reserve(sides.size());
    for (const auto& side : sides) {
        const float length = side.length();
        const glm::vec3 mid = point_along(side.points, 0.5f * length).point;
        const glm::vec3 origin(mid.x, terrain.height_at(mid.x, mid.z), mid.z);
        wall_side_geometry built{origin, flat_mesh_builder(origin), flat_mesh_builder(origin)};
        // Any style but "palisade" is built in stone, and a stone side leaves glow without faces.
        if (palisade) {
            build_palisade_side(settings, terrain, side, origin, built.lit, built.glow);
        } else {
            build_stone_wall_side(settings, terrain, side, origin, built.lit);
        }
        result.push_back(std::move(built));
    }
    return result;
}

horizon_wall_meshes build_horizon_wall(const level_horizon_wall& settings, orv::terrain_3d& terrain, float terrain_size) {
    horizon_wall_meshes result;
    for (const wall_side_geometry& side : horizon_wall_geometry(settings, terrain, terrain_size)) {
        // A side whose builder yields no mesh is left out, so positions in these lists need not
        // match side numbers.
        if (auto mesh = side.lit.make_mesh(settings.haze, true)) result.lit.push_back({std::move(mesh), side.origin});
        if (auto mesh = side.glow.make_mesh(0.5f * settings.haze, false)) result.glow.push_back({std::move(mesh), side.origin});
    }
    return result;
}

void level_scene::rebuild_horizon_wall() {
    // Comes before the check, so that switching the wall off or losing the terrain also removes
    // the old one.
    clear_horizon_wall();
    if (!terrain_ || !horizon_wall_.enabled) return;
    const horizon_wall_meshes meshes = build_horizon_wall(horizon_wall_, *terrain_, terrain_size_);
    for (const auto* list : {&meshes.lit, &meshes.glow}) {
        for (const auto& piece : *list) {
            auto instance = std::make_shared<orv::mesh_instance_3d>(piece.mesh);
            instance->set_position(piece.origin);
            scene_->add_child(instance);
            wall_pieces_.push_back(std::move(instance));
        }
    }
}

}  // namespace quillmere
