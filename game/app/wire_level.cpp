#include "game/app/wire_level.hpp"

#include <algorithm>

#include "engine/scene/camera.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

bool camera_obstacle(const level_scene& builder, const orv::ray& ray, float max_distance, float& distance) {
    float hit = 0.0f;
    if (!builder.ray_hits_blocker(ray, max_distance, hit)) return false;
    distance = std::max(0.0f, hit - camera_blocker_margin);
    return true;
}

void wire_level(game_seams& seams, level_scene& builder) {
    seams.level.build = [&builder](const level& lv, const progress_callback& progress) {
        builder.build(lv, progress);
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

}  // namespace quillmere
