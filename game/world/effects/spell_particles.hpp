#pragma once
// Particle effects that spells and a few world events leave in the world scene: casting glows,
// bursts (at once or delayed), storms and frost bursts, projectiles with trails, named effects
// carried by a unit, level-up celebrations with their light, and stars over stunned heads.
// Each effect is one particle emitter; this class only places, dims and removes them. Time
// passes only through `update`. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/content/spell_visuals.hpp"

namespace orv {
class particle_emitter;
class point_light;
class scene_3d;
}  // namespace orv

namespace quillmere {

// The description every particle effect is made from (filled by the spell visual tables).
using particle_effect_spec = cast_visual_spec;

struct spell_effect_entry {
    std::shared_ptr<orv::particle_emitter> emitter;  // empty once removed
    // For a projectile: the spell's own spec, which bursts where it lands.
    particle_effect_spec spec;
    float elapsed = 0.0f;
    float duration = 0.0f;
    std::int32_t caster = 0;     // whose casting glow this is
    std::int32_t celebrant = 0;  // whose level-up this belongs to
    std::int32_t bearer = 0;     // who carries this named effect
    std::string name;
    bool moving = false;  // a projectile
    bool trail = false;
    float trail_clock = 0.0f;
    glm::vec3 anchor{0.0f};  // a projectile's start
    glm::vec3 target{0.0f};  // a projectile's end; the anchor otherwise
};

// Where and when the caller puts an ice spike for a frost burst.
struct frost_point {
    glm::vec3 point{0.0f};
    float time = 0.0f;
};

class spell_particles {
public:
    struct delayed_burst {
        glm::vec3 point{0.0f};
        particle_effect_spec spec;
        float delay = 0.0f;
    };
    struct level_up_light {
        std::shared_ptr<orv::point_light> light;
        std::int32_t unit = 0;
        glm::vec3 point{0.0f};  // the unit's position, without the light's lift
        float elapsed = 0.0f;
    };

    // Bursts and projectiles first make room by dropping the oldest effect beyond this many.
    static constexpr std::size_t effect_room = 28;
    static constexpr std::size_t max_trail_puffs = 48;

    explicit spell_particles(std::shared_ptr<orv::scene_3d> scene);
    // Takes every emitter and light out of the scene; unfired delayed bursts are dropped.
    ~spell_particles();
    spell_particles(const spell_particles&) = delete;
    spell_particles& operator=(const spell_particles&) = delete;

    // Moves the unit's casting glows, level-up pieces and named effects, and its level-up light.
    void follow_unit(std::int32_t unit, const glm::vec3& position);
    // Stars circle exactly the heads given; a unit missing from the map loses its stars.
    void sync_stun_stars(const std::map<std::int32_t, glm::vec3>& heads);
    // Replaces the unit's casting glow; nothing for unit 0 or a cast time of 0 or less.
    void begin_cast(std::int32_t unit, const glm::vec3& position, const particle_effect_spec& spec, float cast_time);
    void cancel_cast(std::int32_t unit);
    void add_burst(const glm::vec3& point, const particle_effect_spec& spec);
    // Bursts at once when the delay is 0 or less.
    void add_impact(const glm::vec3& point, const particle_effect_spec& spec, float delay);
    // Flies for the flight time (0.22 s when it is 0 or less), then bursts with `spec` at `to`.
    void add_projectile(const glm::vec3& from, const glm::vec3& to, const particle_effect_spec& spec,
                        float flight_time, bool trail);
    // 14 lightning bursts scattered over the circle and spread over `spread` seconds; every look
    // is fixed, so `spec` does not show.
    void add_storm(const glm::vec3& centre, float radius, const particle_effect_spec& spec, float spread);
    // Replaces the unit's effect of the same name; nothing for unit 0 or seconds of 0 or less.
    void add_status_effect(std::int32_t unit, const std::string& name, const glm::vec3& position,
                           const particle_effect_spec& spec, float seconds);
    void add_level_up(std::int32_t unit, const glm::vec3& position);
    void update(float dt);

    const std::vector<spell_effect_entry>& effects() const { return effects_; }
    const std::vector<spell_effect_entry>& trail_puffs() const { return trail_puffs_; }
    const std::vector<delayed_burst>& delayed_bursts() const { return delayed_bursts_; }
    const std::vector<level_up_light>& level_up_lights() const { return level_up_lights_; }
    const std::map<std::int32_t, std::shared_ptr<orv::particle_emitter>>& stun_stars() const { return stun_stars_; }

private:
    friend std::vector<frost_point> scatter_frost_bursts(spell_particles& particles, const glm::vec3& centre,
                                                         float radius, const particle_effect_spec& spec,
                                                         float spread);

    std::shared_ptr<orv::particle_emitter> make_emitter(const particle_effect_spec& spec);
    void remove_emitter(spell_effect_entry& entry);
    spell_effect_entry& add_entry(std::vector<spell_effect_entry>& list, const glm::vec3& point,
                                  const particle_effect_spec& spec, float duration);
    void make_room();
    // Removes every effect the predicate picks, keeping the others in order.
    template <typename Pick>
    void remove_effects(Pick pick);
    void add_trail_puff(const glm::vec3& point, const particle_effect_spec& spell);

    std::vector<delayed_burst> delayed_bursts_;
    std::vector<spell_effect_entry> trail_puffs_;
    const std::shared_ptr<orv::scene_3d> scene_;
    std::vector<spell_effect_entry> effects_;
    std::vector<level_up_light> level_up_lights_;
    std::map<std::int32_t, std::shared_ptr<orv::particle_emitter>> stun_stars_;
};

// 11 frost bursts scattered over the circle and spread over `spread` seconds, each with the
// point and time for an ice spike, in order.
std::vector<frost_point> scatter_frost_bursts(spell_particles& particles, const glm::vec3& centre, float radius,
                                              const particle_effect_spec& spec, float spread);

// Storm and frost points come from two process-wide random states the game never reseeds, so
// they repeat from run to run. Tests call this to start from the first points again.
void reset_spell_particle_random_states();

}  // namespace quillmere
