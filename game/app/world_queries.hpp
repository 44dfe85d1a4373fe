#pragma once
// Small questions the update, the UI frame and the input handlers share: the ray under the
// mouse, the window's size, distances, and the townsfolk or unit the player points at.
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/core/orv.hpp"
#include "engine/scene/camera.hpp"
#include "game/app/avatar.hpp"
#include "game/world/level/level.hpp"

namespace orv {
class gltf_instance_3d;
class scene_3d;
class terrain_3d;
}  // namespace orv

namespace quillmere {

// How far along the mouse ray a unit can be picked.
inline constexpr float pick_distance = 1000.0f;

class player;
class unit;

// From the scene's camera through the input handler's last cursor position.
orv::ray mouse_ray(const orv::scene_3d& scene, const orv::orv& engine, const orv::input_handler_glfw& input);
glm::vec2 window_size(const orv::orv& engine);
float distance(const glm::vec3& a, const glm::vec3& b);

// Whether talking to a townsperson of this role does anything.
bool offers_service(const std::string& role);
// Within reach on the ground plane, the edge included.
bool within_reach(const glm::vec3& from, const level_npc& npc);

// The nearest townsperson of the role whose reach includes the point on the ground plane; the
// first of equals; null when none.
const level_npc* nearest_npc_with_role(const level& lv, const std::string& role, const glm::vec3& point);
// The same around the player; null without one.
const level_npc* nearest_npc_with_role(const player* hero, const level& lv, const std::string& role);
// The townsperson offering a service whose aim point (a unit above its ground) lies within 1.1
// of the ray and nearest along it; none behind the ray's origin.
const level_npc* npc_under_ray(const level& lv, const std::shared_ptr<orv::terrain_3d>& terrain, const orv::ray& ray);
// The body to outline for a unit: a creature's own, another player's avatar's; none for the hero.
std::shared_ptr<orv::gltf_instance_3d> outline_instance_for(const player* hero, const avatar_map& avatars,
                                                            const std::shared_ptr<unit>& which);

}  // namespace quillmere
