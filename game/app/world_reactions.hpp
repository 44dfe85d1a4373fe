#pragma once
// main's world-event listener: a finished cast becomes the spell's visuals (rings, spikes, bolts,
// projectiles, arrows, bursts, status effects), a hit on the hero and a death become console
// lines. Every other kind of event is ignored. Main thread, inside the bus's dispatch.
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

namespace orv {
class terrain_3d;
}

namespace quillmere {

class effect_manager;
class player;
class spell_particles;
class unit;
class world;
struct world_event;
namespace net {
class client;
}

// The visuals' random steps: state := state x 1664525 + 1013904223 (mod 2^32).
struct lcg_state {
    std::uint32_t state = 0;
    std::uint32_t step() { return state = state * 1664525u + 1013904223u; }
};

class world_reactions {
public:
    // Refers to main's objects and owns none of them; the player and terrain may be empty.
    world_reactions(const world& units, const std::shared_ptr<player>& hero, const net::client& client,
                    spell_particles& particles, const std::shared_ptr<orv::terrain_3d>& terrain,
                    effect_manager& effects);

    void operator()(const world_event& event);

private:
    void show_cast(const world_event& event);
    void show_single_target(const world_event& event, const std::shared_ptr<unit>& caster, const glm::vec3& hit,
                            bool ranged, std::int32_t visual_kind);
    glm::vec3 on_ground(const glm::vec3& point) const;
    std::int32_t effect_id_of(const unit& caster) const;

    const world& units_;
    const std::shared_ptr<player>& hero_;
    const net::client& client_;
    spell_particles& particles_;
    const std::shared_ptr<orv::terrain_3d>& terrain_;
    effect_manager& effects_;
    // Both live for the whole run, so spike and bolt scatter repeat from run to run.
    lcg_state void_random_{31337};
    lcg_state lightning_random_{4242};
};

// The id the hero's effects are kept under: the server's unit id for the hero, 1 before it has one.
std::int32_t hero_effect_id(const net::client& client);

}  // namespace quillmere
