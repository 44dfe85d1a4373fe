#pragma once
// The units of the current level with the level's rules of friend and foe, picking, the local
// status tick, hit resolution and the local application of spells. Entries and exits, hits,
// heals and deaths are published on the event bus when one is set.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/camera.hpp"
#include "game/content/spell.hpp"
#include "game/world/cast_bar.hpp"
#include "game/world/faction.hpp"
#include "game/world/status_list.hpp"
#include "game/world/unit.hpp"
#include "game/world/world_event.hpp"

namespace quillmere {

class world {
public:
    using unit_list = std::vector<std::shared_ptr<unit>>;

    const unit_list& units() const { return units_; }
    // Not owned; null publishes nothing.
    void set_events(world_events* bus) { events_ = bus; }
    world_events* events() const { return events_; }
    void set_pvp(bool value) { pvp_ = value; }
    bool pvp() const { return pvp_; }
    void set_parties_across_sides(bool value) { parties_across_sides_ = value; }
    bool parties_across_sides() const { return parties_across_sides_; }
    // Server ids of the local player's party members.
    void set_party(std::vector<std::int32_t> server_ids) { party_ids_ = std::move(server_ids); }
    const std::vector<std::int32_t>& party() const { return party_ids_; }

    // Refuses an empty pointer and a unit already listed.
    void add(std::shared_ptr<unit> which);
    void remove(const std::shared_ptr<unit>& which);
    // Takes out dead units whose end has played out (and empty entries).
    void remove_finished();

    std::shared_ptr<unit> find(std::uint32_t id) const;
    std::shared_ptr<unit> nearest_of_faction(faction side, const glm::vec3& point, float radius) const;
    // The unit the ray hits first within the distance; fallen players stay pickable for revives.
    std::shared_ptr<unit> pick(const orv::ray& ray, float max_distance) const;

    bool is_party_member(const unit& which) const;
    bool is_friendly(const unit& a, const unit& b) const;
    bool may_assist(const unit& a, const unit& b) const { return is_friendly(a, b); }
    bool is_hostile(const unit& a, const unit& b) const;

    // Local simulation: ticks every living unit's statuses and resolves their deliveries.
    void update(float dt);

    // One hit or heal landing on the target; returns the health actually taken or added.
    float resolve_hit(unit& target, unit& source, const std::string& label, float amount, bool healing);
    // A melee blow between hostile living units.
    float strike(unit& attacker, unit& target, float amount, const std::string& label);
    // The local part of a released cast.
    void apply_spell(const spell& which, const spell_target& target, unit& caster);

private:
    unit_list units_;
    world_events* events_ = nullptr;
    bool pvp_ = false;
    bool parties_across_sides_ = false;
    std::vector<std::int32_t> party_ids_;
    std::vector<status_tick> ticks_;  // reused by update
};

// The working context of one spell application.
class spell_application {
public:
    spell_application(const spell& which, unit& caster, world& place) : spell_(which), caster_(caster), world_(place) {}

    // Whether the spell may touch that unit: friends for help, foes for harm.
    bool admits(const unit& which) const;
    void apply_to(unit& which) const;

private:
    const spell& spell_;
    unit& caster_;
    world& world_;
};

}  // namespace quillmere
