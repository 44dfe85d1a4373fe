#include "game/world/builder/horizon_wall.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/log.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

horizon_wall_meshes build_horizon_wall(const level_horizon_wall& settings, orv::terrain_3d& terrain, float terrain_size) {
    horizon_wall_meshes result;
    if (!settings.enabled) return result;
    const float half = 0.5f * terrain_size - settings.inset;
    if (!wall_ring_walkable(half)) {
        orv::log_warning("level: the horizon wall would be", half * 2.0f, "long a side, so it has been left out");
        return result;
    }
    if (half <= 10.0f) return result;
    std::vector<wall_side> sides = horizon_wall_ring(half);

    glm::vec3 direction(0.0f);
    if (settings.gate == "north") direction = {0.0f, 0.0f, -1.0f};
    else if (settings.gate == "south") direction = {0.0f, 0.0f, 1.0f};
    else if (settings.gate == "east") direction = {1.0f, 0.0f, 0.0f};
    else if (settings.gate == "west") direction = {-1.0f, 0.0f, 0.0f};
    if (direction != glm::vec3(0.0f)) {
        float best = -2.0f;
        wall_side* chosen = nullptr;
        float chosen_at = -1.0f;
        for (auto& side : sides) {
            const float length = side.length();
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
    for (const auto& side : sides) {
        const float length = side.length();
        const glm::vec3 mid = point_along(side.points, 0.5f * length).point;
        const glm::vec3 origin(mid.x, terrain.height_at(mid.x, mid.z), mid.z);
        flat_mesh_builder lit(origin);
        flat_mesh_builder glow(origin);
        if (palisade) {
            build_palisade_side(settings, terrain, side, origin, lit, glow);
        } else {
            build_stone_wall_side(settings, terrain, side, origin, lit);
        }
        if (auto mesh = lit.make_mesh(settings.haze, true)) result.lit.push_back({std::move(mesh), origin});
        if (auto mesh = glow.make_mesh(0.5f * settings.haze, false)) result.glow.push_back({std::move(mesh), origin});
    }
    return result;
}

void level_scene::rebuild_horizon_wall() {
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
