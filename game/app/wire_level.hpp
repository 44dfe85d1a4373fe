#pragma once
// The level seams answered by the world builder: the whole build, the map picture, the camera's
// obstacle test, the hero's collision resolver and the level's own animation; and the ground cover
// around the hero.
#include "game/app/seams.hpp"

namespace orv {
struct ray;
}

namespace quillmere {

class level_scene;
class ground_cover;
struct game_context;

// How far in front of a blocker the camera's eye stays.
inline constexpr float camera_blocker_margin = 0.35f;

// On a blocker hit within max_distance: distance = the hit less the margin, never below 0, and
// true. On a miss distance is left as it was.
bool camera_obstacle(const level_scene& builder, const orv::ray& ray, float max_distance, float& distance);

// Fills the seams that the builder can answer; the builder outlives them.
void wire_level(game_seams& seams, level_scene& builder);

// Level entry hands the cover each new terrain; every world frame grows it around the hero.
void wire_ground_cover(game_context& game, ground_cover& cover);

}  // namespace quillmere
