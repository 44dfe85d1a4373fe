/*
 * Turns world events into console lines and spell visuals. A finished cast goes to show_cast,
 * which settles the hit point, adds the status, area and spell-specific effects, and then either
 * ends an area spell with a burst or passes a targeted one to show_single_target. That second step
 * picks a missile, bolt, arrow or plain burst by the spell's visual kind. Units are looked up by
 * id for each event, so a caster or target that is gone by then only reduces what is drawn. The
 * two random states advance with each use, so the order of the draws decides where spikes and
 * bolts land.
 */
#include "game/app/world_reactions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/content/skills.hpp"
#include "game/content/spell_visuals.hpp"
#include "game/net/client.hpp"
#include "game/world/effects/effect_manager.hpp"
#include "game/world/effects/effect_styles.hpp"
#include "game/world/effects/spell_particles.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace quillmere {

namespace {

constexpr float default_radius = 1.2f;
constexpr float melee_reach = 6.0f;      // a spell this short never shows a missile
constexpr float missile_distance = 2.5f;  // closer casts show only the burst

const glm::vec3 void_colour{0.42f, 0.10f, 0.62f};
const glm::vec3 frost_colour{0.55f, 0.85f, 1.0f};
const glm::vec3 ice_block_colour{0.62f, 0.88f, 1.0f};

// The sweep of a cleave: warm and straight, a short flash with a small light.
bolt_style cleave_style() {
    bolt_style s;
    s.core = {1.0f, 0.92f, 0.82f};
    s.glow = {0.9f, 0.05f, 0.02f};
    s.core_width = 0.07f;
    s.glow_width = 0.2f;
    s.core_strength = 1.0f;
    s.glow_strength = 0.3f;
    s.jitter = 0.0f;
    s.segments = 0;
    s.duration = 0.3f;
    s.double_flash = false;
    s.light_strength = 1.4f;
    s.light_range = 6.0f;
    return s;
}

glm::vec3 launch_point(const unit& caster, float height_share) {
    // The share is measured up from the unit's position: 0.6 on a caster 2 units tall starts 1.2
    // above it.
    return caster.position() + glm::vec3(0.0f, height_share * caster.height(), 0.0f);
}

// A fraction of a step's upper 24 bits, centred on 0 and spread over 6 units.
float lightning_offset(std::uint32_t state) {
    // The shifted value fits a float exactly and the result lies in [-3, 3): state 0 gives -3 and
    // 0x80000000 gives 0. The low bits are dropped because they repeat with short periods in a
    // generator of this kind.
    return (static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f) * 6.0f;
}

}  // namespace

std::int32_t hero_effect_id(const net::client& client) {
    const std::uint32_t id = client.my_unit_id();
    return id != 0 ? static_cast<std::int32_t>(id) : 1;
}

// The hero and terrain are kept as references to the caller's shared_ptr variables, so a later
// reassignment there is seen here. Those variables must outlive this object, and a temporary must
// not be passed.
world_reactions::world_reactions(const world& units, const std::shared_ptr<player>& hero, const net::client& client,
                                 spell_particles& particles, const std::shared_ptr<orv::terrain_3d>& terrain,
                                 effect_manager& effects)
    : units_(units), hero_(hero), client_(client), particles_(particles), terrain_(terrain), effects_(effects) {}

void world_reactions::operator()(const world_event& event) {
    switch (event.kind) {
        case world_event_kind::damaged:
            if (hero_ && event.target_id == hero_->id()) {
                orv::log_warning("hit for", static_cast<std::int64_t>(event.amount));
            }
            break;
        case world_event_kind::died:
            if (const auto who = units_.find(event.target_id)) orv::log_success(orv::printable(who->name()), "died");
            break;
        case world_event_kind::cast_finished: show_cast(event); break;
        default: break;
    }
}

glm::vec3 world_reactions::on_ground(const glm::vec3& point) const {
    return terrain_ ? terrain_->on_ground(point) : point;
}

std::int32_t world_reactions::effect_id_of(const unit& caster) const {
    // The hero is recognised by its local id but filed under the server's id. Units that are
    // neither the hero nor a remote avatar share 0.
    if (hero_ && caster.id() == hero_->id()) return hero_effect_id(client_);
    if (const auto* other = dynamic_cast<const remote_avatar*>(&caster)) {
        return static_cast<std::int32_t>(other->server_id());
    }
    return 0;
}

void world_reactions::show_cast(const world_event& event) {
    const std::string& name = event.spell;
    const skill* known = find_skill(name);
    const glm::vec3 colour = known ? known->spell.colour : glm::vec3(1.0f);
    // A positive radius alone makes a cast an area spell; its centre is then the event's position
    // and the target does not move it.
    const bool area = event.radius > 0.0f;
    const float radius = area ? event.radius : default_radius;
    const cast_visual_spec effect = spell_effect_params(name, event.radius);
    const auto caster = units_.find(event.source_id);

    if (const auto status = spin_visual_params(name); status && caster) {
        // Only spells of the status school bring their own length; others, unknown names included,
        // show for 2 seconds.
        const float seconds = known && known->spell.school == "status" ? known->spell.status_seconds : 2.0f;
        particles_.add_status_effect(effect_id_of(*caster), name, caster->position(), *status, seconds);
    }

    glm::vec3 hit = event.position;
    if (!area) {
        if (const auto target = units_.find(event.target_id)) {
            // Aim a little above the middle of the body. If the target is gone, the event's own
            // position stands.
            hit = target->position() + glm::vec3(0.0f, 0.55f * target->height(), 0.0f);
        }
    } else {
        hit = on_ground(hit);
        effects_.add_expanding_ring(hit, radius, colour, 0.7f);
        effects_.add_pulse_ring(hit, radius, colour, effect.duration, 0.3f);
        if (name == "thunderstorm" || name == "plasma_field") {
            // Each pair is lift and spread, so higher layers are narrower. For an effect radius of
            // 4 the heights are 1.8, 2.8 and 3.8, and the radii 4, 3.28 and 2.4.
            constexpr std::array<std::pair<float, float>, 3> layers{{{0.45f, 1.0f}, {0.7f, 0.82f}, {0.95f, 0.6f}}};
            for (const auto& [lift, spread] : layers) {
                cast_visual_spec layer = effect;
                layer.height = lift * effect.radius;
                layer.radius = spread * effect.radius;
                layer.count = static_cast<std::uint64_t>(static_cast<float>(effect.count) * spread);
                layer.size = (0.8f + 0.4f * spread) * effect.size;
                particles_.add_burst(hit, layer);
            }
            particles_.add_storm(hit, radius, effect, 0.75f * effect.duration);
        } else if (name == "void_tendrils" || name == "void_eruption") {
            const bool eruption = name == "void_eruption";
            const int spikes = eruption ? 14 : 9;
            for (int i = 0; i < spikes; ++i) {
                const std::uint32_t s = void_random_.step();
                // Tenths of a degree turned into radians: 900 gives about 1.571, a quarter turn.
                const float angle = static_cast<float>(s % 3600u) * 0.0017453f;
                const float u = static_cast<float>((s >> 8) % 1000u) / 1000.0f;
                // The square root spreads points evenly over the disc instead of crowding the
                // centre, and 0.85 keeps them off the rim. With u = 0.25 and radius 4, r is 1.7.
                const float r = std::sqrt(u) * radius * 0.85f;
                // Each spike is grounded on its own, since the terrain under it can differ in
                // height from the centre.
                const glm::vec3 point = on_ground(hit + glm::vec3(r * std::cos(angle), 0.0f, r * std::sin(angle)));
                // Runs from 0 to just under 1, so the spikes are staggered: the last argument ends
                // near 0.46 for an eruption and 0.71 for tendrils.
                const float share = static_cast<float>(i) / static_cast<float>(spikes);
                if (eruption) {
                    effects_.add_spike(point, 3.2f, void_colour, 1.6f, share * 0.5f);
                } else {
                    effects_.add_spike(point, 2.2f, void_colour, effect.duration, share * 0.8f);
                }
            }
        } else if (name == "ice_age") {
            // The spikes reuse the points and times of the scattered bursts, so the two appear
            // together.
            for (const frost_point& p : scatter_frost_bursts(particles_, hit, radius, effect, 0.8f * effect.duration)) {
                effects_.add_spike(on_ground(p.point), 3.4f, frost_colour, 2.2f, p.time);
            }
        }
    }

    if (name == "ice_cube") {
        if (const auto target = units_.find(event.target_id)) {
            // The block is a quarter taller than its target but at least 2: a height of 1.2 gives
            // 1.5, raised to 2.
            const float size = std::max(1.25f * target->height(), 2.0f);
            const float seconds = known && known->spell.present ? known->spell.status_seconds : 6.0f;
            effects_.add_ice_block(target->position() + glm::vec3(0.0f, 0.5f * size, 0.0f), size, ice_block_colour,
                                   seconds);
        }
        // Leaves even when the target is gone, so this spell gets no closing burst or missile.
        return;
    }

    if (name == "cleave") {
        glm::vec3 d(0.0f, 0.0f, 1.0f);
        if (caster) {
            const glm::vec3 flat(hit.x - caster->position().x, 0.0f, hit.z - caster->position().z);
            // Without a caster, or with one almost on the hit point, the default +z stays;
            // normalising a zero vector would give NaN.
            if (glm::length(flat) > 0.05f) d = glm::normalize(flat);
        }
        // A quarter turn of d on the ground plane. For d = (0, 0, 1) it is (-1, 0, 0), and the
        // slash runs from hit + (-1.2, 0.7, -0.3) to hit + (1.2, -0.5, 0.3).
        const glm::vec3 side(-d.z, 0.0f, d.x);
        effects_.add_bolt(hit + 1.2f * side - 0.3f * d + glm::vec3(0.0f, 0.7f, 0.0f),
                          hit - 1.2f * side + 0.3f * d - glm::vec3(0.0f, 0.5f, 0.0f), cleave_style(), 0.0f);
    }

    bool ranged = false;
    std::int32_t visual_kind = 0;
    if (known && known->spell.present && known->spell.range <= melee_reach) {
        // Short spells keep their visual kind even without a caster, but ranged stays false for
        // them. A longer targeted spell without a caster falls back to kind 0, the plain burst.
        visual_kind = spell_visual_kind(name);
    } else if (!area && caster) {
        ranged = glm::distance(caster->position(), hit) > missile_distance;
        visual_kind = spell_visual_kind(name);
    }

    if (area) {
        particles_.add_burst(hit, effect);
        return;
    }
    show_single_target(event, caster, hit, ranged, visual_kind);
}

void world_reactions::show_single_target(const world_event& event, const std::shared_ptr<unit>& caster,
                                         const glm::vec3& hit, bool ranged, std::int32_t visual_kind) {
    const std::string& name = event.spell;
    const cast_visual_spec effect = spell_effect_params(name, event.radius);
    const auto target = units_.find(event.target_id);
    // `ranged` is only ever set with a caster.
    if (!target) {
        if (ranged) {
            particles_.add_projectile(launch_point(*caster, 0.6f), hit, effect, 0.0f, false);
        } else {
            particles_.add_burst(hit, effect);
        }
        return;
    }
    const glm::vec3 q = target->position();
    // Branches that launch a missile or arrow return, as their own calls cover the impact; those
    // that break go on to the burst at the end.
    switch (visual_kind) {
        case 0:
            if (ranged) {
                // Glow and particles share one delay, so they have to be given the same value to
                // stay in step.
                const float delay = projectile_delay(name, glm::distance(caster->position(), q));
                const glm::vec3 from = launch_point(*caster, 0.6f);
                const projectile_style glow = school_glow_params(name);
                if (glow.present) effects_.add_projectile(from, hit, glow, delay);
                particles_.add_projectile(from, hit, effect, delay, glow.present);
                return;
            }
            break;
        case 1: {
            const bolt_style bolt = spell_aura_params(name);
            const int strokes = name == "synapse_surge" ? 2 : 1;
            for (int i = 0; i < strokes; ++i) {
                // z is drawn before x in separate statements, which fixes the order; swapping them
                // would change every later stroke.
                const float z = lightning_offset(lightning_random_.step());
                const float x = lightning_offset(lightning_random_.step());
                effects_.add_bolt(q + glm::vec3(x, 24.0f, z), q, bolt, 0.12f * static_cast<float>(i));
            }
            break;
        }
        case 2:
        case 3: effects_.add_bolt(q + glm::vec3(0.0f, 26.0f, 0.0f), q, spell_aura_params(name), 0.0f); break;
        case 4:
            if (caster) effects_.add_bolt(launch_point(*caster, 0.6f), hit, spell_aura_params(name), 0.0f);
            break;
        case 5:
            if (caster) {
                const glm::vec3 to = launch_point(*caster, 0.6f);
                // Runs from the target back to the caster, the reverse of case 4, with half the
                // particles following the same way.
                effects_.add_bolt(hit, to, spell_aura_params(name), 0.0f);
                cast_visual_spec half = effect;
                half.count /= 2;
                particles_.add_projectile(hit, to, half, 0.45f, false);
            }
            break;
        case 6:
            if (ranged) {
                const float delay = projectile_delay(name, glm::distance(caster->position(), q));
                // The floor of 0.08 applies to the arrow alone; the impact gets the plain delay.
                effects_.add_arrow(launch_point(*caster, 0.62f), hit, arrow_colour_for(name), std::max(0.08f, delay));
                particles_.add_impact(hit, effect, delay);
                return;
            }
            break;
        default: break;
    }
    particles_.add_burst(hit, effect);
}

}  // namespace quillmere
