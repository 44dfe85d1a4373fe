#pragma once
// Three per-unit looks kept in step with the units' statuses once a frame: the aura around a
// warded or guarded unit, the stars over a stunned head and the body material of the hero while
// hidden or changed by a status. The visuals belong to the effects library; this only chooses.
#include <cstdint>
#include <map>
#include <memory>

#include <glm/vec3.hpp>

#include "game/app/startup.hpp"

namespace orv {
class material;
class scene_3d;
}  // namespace orv

namespace quillmere {

class aura_visual;
class status_list;
class unit;
struct status_effect;

using aura_map = std::map<std::uint32_t, std::unique_ptr<aura_visual>>;
using stun_map = std::map<std::int32_t, glm::vec3>;

// The aura's element: "fire_..." 0, "ice_..." 1, "lightning_..." 2, anything else 3.
std::int32_t aura_element_kind(const std::string& status_id);
// The aura colour of a ward or guarded effect: a ward named after a known skill takes its colour.
glm::vec3 aura_colour(const status_effect& effect);

// Creates, refreshes or removes the unit's aura: the first ward or guarded effect in list order
// decides; none removes the entry and takes its shields out of the scene.
void update_status_aura(aura_map& auras, const std::shared_ptr<orv::scene_3d>& scene, float dt, std::uint32_t id,
                        const std::shared_ptr<unit>& which);
// A stunned unit's head point goes into the map under its id.
void mark_stunned_head(stun_map& heads, std::uint32_t id, const unit& which);
// Hidden beats shadowform, enrage beats bloodlust whatever their order; empty when none applies.
std::shared_ptr<orv::material> status_material_for(const status_materials& materials, const status_list& statuses,
                                                   bool hidden);

}  // namespace quillmere
