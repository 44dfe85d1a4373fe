/*
 * Answers read-only questions about the scene: which ray leaves the camera through the mouse,
 * which townsperson is close enough or pointed at, and which model to outline for a unit. The
 * functions keep no changing state; callers hand in the level, terrain and avatars each time. The
 * townsfolk queries walk the built list and return a pointer to one of its elements, or null for
 * no match, so a result must not be kept once that list changes.
 */
#include "game/app/world_queries.hpp"

#include <array>

#include <glm/geometric.hpp>

#include "engine/render/gltf_instance_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/content/shops.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/unit.hpp"

namespace quillmere {

// The record owns its holders through unique_ptr; their types are whole only here.
avatar::avatar() = default;
avatar::~avatar() = default;
avatar::avatar(avatar&&) noexcept = default;
avatar& avatar::operator=(avatar&&) noexcept = default;

namespace {

constexpr float npc_pick_width = 1.1f;

}  // namespace

orv::ray mouse_ray(const orv::scene_3d& scene, const orv::orv& engine, const orv::input_handler_glfw& input) {
    const glm::vec2 pixel{static_cast<float>(input.cursor_x()), static_cast<float>(input.cursor_y())};
    const auto camera = scene.camera();
    if (!camera) return {};
    return camera->screen_ray(pixel, window_size(engine));
}

glm::vec2 window_size(const orv::orv& engine) {
    const auto window = engine.window();
    return {static_cast<float>(window->width()), static_cast<float>(window->height())};
}

float distance(const glm::vec3& a, const glm::vec3& b) { return glm::distance(a, b); }

bool offers_service(const std::string& role) {
    static const std::array<const char*, 7> services = {"market", "respec", "upgrade", "guild",
                                                        "bulletin", "quest", "appearance"};
    for (const char* service : services) {
        if (role == service) return true;
    }
    // An empty role is ruled out before the lookup; any other unlisted role counts only if a shop
    // exists under that name.
    return !role.empty() && find_shop(role) != nullptr;
}

bool within_reach(const glm::vec3& from, const level_npc& npc) {
    const float dx = npc.position.x - from.x;
    const float dz = npc.position.z - from.z;
    // Comparing squares spares a square root: with a reach of 5, offsets of 3 and 4 give 25 <= 25,
    // which is inside.
    return dx * dx + dz * dz <= npc.reach * npc.reach;
}

const level_npc* nearest_npc_with_role(const player* hero, const level& lv, const std::string& role) {
    return hero ? nearest_npc_with_role(lv, role, hero->position()) : nullptr;
}

const level_npc* nearest_npc_with_role(const level& lv, const std::string& role, const glm::vec3& at) {
    const level_npc* nearest = nullptr;
    float best = 0.0f;
    for (const level_npc& npc : built_townsfolk(lv)) {
        if (npc.role != role) continue;
        const float d = ground_distance(at, npc.position);
        if (d > npc.reach) continue;
        // Testing for null first lets best start at 0 without that 0 beating a real distance.
        if (!nearest || d < best) {
            nearest = &npc;
            best = d;
        }
    }
    return nearest;
}

const level_npc* npc_under_ray(const level& lv, const std::shared_ptr<orv::terrain_3d>& terrain, const orv::ray& ray) {
    const level_npc* found = nullptr;
    float best = 0.0f;
    for (const level_npc& npc : built_townsfolk(lv)) {
        if (!offers_service(npc.role)) continue;
        glm::vec3 aim = npc.position;
        if (terrain) aim.y = terrain->height_at(aim.x, aim.z);
        aim.y += 1.0f;
        // With a unit direction, t is how far along the ray the point closest to the aim lies.
        // From the origin along +z, an aim of (0.5, 0, 10) gives t = 10 and a miss of 0.5, inside
        // the pick width.
        const float t = glm::dot(aim - ray.origin, ray.direction);
        if (t < 0.0f) continue;
        if (glm::length(aim - ray.origin - t * ray.direction) > npc_pick_width) continue;
        if (!found || t < best) {
            found = &npc;
            best = t;
        }
    }
    return found;
}

std::shared_ptr<orv::gltf_instance_3d> outline_instance_for(const player* hero, const avatar_map& avatars,
                                                            const std::shared_ptr<unit>& which) {
    if (!which || which.get() == hero) return nullptr;
    if (const auto creature = std::dynamic_pointer_cast<monster>(which)) return creature->model_instance();
    for (const auto& [id, shown] : avatars) {
        // Avatars are matched by the identity of the unit object, not by the map's id.
        if (shown.unit && shown.unit.get() == which.get()) return shown.model;
    }
    return nullptr;
}

}  // namespace quillmere
