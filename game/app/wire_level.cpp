/*
 * Hands the game's level seams over to the world builder and the ground cover, so that level entry
 * and the frame can use them without knowing either class. The lambdas hold plain references and
 * keep no state; what they return comes straight from the builder.
 */
#include "game/app/wire_level.hpp"

#include <algorithm>

#include "engine/scene/camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/game_context.hpp"
#include "game/world/builder/ground_cover.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/player.hpp"

namespace quillmere {

bool camera_obstacle(const level_scene& builder, const orv::ray& ray, float max_distance, float& distance) {
    // A separate local takes the builder's answer, so the caller's distance changes only on a hit.
    float hit = 0.0f;
    if (!builder.ray_hits_blocker(ray, max_distance, hit)) return false;
    // A hit at 2.0 gives 1.65; one at 0.2 would give -0.15 and becomes 0.
    distance = std::max(0.0f, hit - camera_blocker_margin);
    return true;
}

void wire_level(game_seams& seams, level_scene& builder) {
    seams.level.build = [&builder](const level& lv, const progress_callback& progress) {
        builder.build(lv, progress);
        // Read after the build, so the caller gets the terrain of the level just built.
        return builder.terrain();
    };
    seams.level.bake_map_image = [&builder](const level& lv, std::int32_t size) {
        return builder.bake_map_image(size, lv.water);
    };
    seams.level.animate = [&builder](float dt) { builder.animate(dt); };
    seams.camera_obstacle = [&builder](const orv::ray& ray, float max_distance, float& distance) {
        return camera_obstacle(builder, ray, max_distance, distance);
    };
    seams.push_out_of_blockers = [&builder](const glm::vec3& position, float radius) {
        return builder.push_out_of_blockers(position, radius);
    };
}

void wire_ground_cover(game_context& game, ground_cover& cover) {
    game.seams.level.set_ground_cover_terrain = [&cover](std::shared_ptr<orv::terrain_3d> terrain) {
        cover.set_terrain(std::move(terrain));
    };
    step(game.seams.world, world_step::ground_cover) = [&game, &cover](float) {
        // Without a hero there is no centre to grow around, so the cover stays as it was.
        if (game.player) cover.update(game.player->position());
    };
}

}  // namespace quillmere
