#pragma once
// Creatures the server announces, built from the model catalogue and their level slot.
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "game/world/level/level.hpp"

namespace orv {
class scene_3d;
class terrain_3d;
}  // namespace orv

namespace quillmere {

class level_scene;
class monster;
class world;

// What the spawner refers to; it owns none of it.
struct monster_spawner {
    level_scene* models = nullptr;  // loads rigged models through its cache
    const std::shared_ptr<orv::terrain_3d>* terrain = nullptr;
    orv::scene_3d* scene = nullptr;
    quillmere::world* world = nullptr;
};

// The given name and health win over the slot's, the slot's over the catalogue's. Empty when the
// catalogue does not know the kind or its model is no rigged glTF model.
std::shared_ptr<monster> spawn_monster(const monster_spawner& spawner, const std::string& kind, const glm::vec3& position,
                                       const level_monster_slot* slot, const std::string& name, float max_health);
// The level's slot for a reported creature: same kind and slot name, else the first of the kind;
// among the first max_level_monster_slots only.
const level_monster_slot* find_monster_slot(const level& lv, const std::string& kind, const std::string& slot_name);

}  // namespace quillmere
