// Hit resolution, the creatures' strike and the local application of spells.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/numbers.hpp"
#include "game/content/game_rules.hpp"
#include "game/world/combat_random.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

// Gap a closing caster leaves to its foe; one already nearer only turns.
constexpr float close_stop_distance = 1.6f;
constexpr float fetch_distance = 1.5f;

}  // namespace

// A blow passes through encasing, evasion, the status factors, armour, absorption and the
// unfaltering floor, in that order; a heal goes straight to the target. Returns what take_damage
// or heal reports, and 0 without any event when nothing got through.
float world::resolve_hit(unit& target, unit& source, const std::string& label, float amount, bool healing) {
    // A blow or heal that is not a number is a fault upstream; it must not reach health.
    if (!std::isfinite(amount)) return 0.0f;
    // Read before the blow, so that died is published only on the change from living to dead and
    // not again for a corpse.
    const bool was_alive = target.is_alive();
    float dealt = 0.0f;
    if (healing) {
        dealt = target.heal(amount);
    } else {
        // Encasing works both ways: such a unit neither takes nor deals damage. The test precedes
        // evasion, so no random number is drawn.
        if (target.statuses().is_encased() || source.statuses().is_encased()) return 0.0f;
        const float evasion = target.statuses().evasion_chance();
        // The draw is below 1, so a chance of 1 always evades, and 0.25 evades draws under 0.25. A
        // zero chance draws nothing, which matters to tests that predict the sequence.
        if (evasion > 0.0f && evasion > random_unit_float()) return 0.0f;
        const float raw = amount * source.statuses().attack_factor() * target.statuses().damage_taken_factor();
        const float mitigated = armour_mitigation(raw, target.armour());
        // Absorption is given the damage after armour, and only the remainder goes on to health.
        float left = target.statuses().absorb(mitigated);
        if (target.statuses().is_unfaltering()) {
            // An unfaltering target keeps at least 1 health: at 30 health a blow of 50 is cut to
            // 29. At 1 or below nothing is dealt.
            const float spare = target.health() - 1.0f;
            if (!(spare > 0.0f)) return 0.0f;
            left = std::min(left, spare);
        }
        // Negated so that a NaN produced by the factors stops here too.
        if (!(left > 0.0f)) return 0.0f;
        dealt = target.take_damage(left);
    }
    if (!(dealt > 0.0f)) return 0.0f;
    if (events_ == nullptr) return dealt;

    world_event event;
    event.kind = healing ? world_event_kind::healed : world_event_kind::damaged;
    event.source_id = source.id();
    event.target_id = target.id();
    event.spell = label;
    event.amount = dealt;
    event.position = target.position();
    events_->publish(event);
    // Follows the damaged event and reuses its source, target and label with the amount set to 0.
    if (was_alive && !target.is_alive()) {
        event.kind = world_event_kind::died;
        event.amount = 0.0f;
        events_->publish(event);
    }
    return dealt;
}

// resolve_hit tests neither life nor hostility, so a strike has to do it first.
float world::strike(unit& attacker, unit& target, float amount, const std::string& label) {
    if (!attacker.is_alive() || !target.is_alive() || !is_hostile(attacker, target)) return 0.0f;
    return resolve_hit(target, attacker, label, amount, false);
}

// Leap, close and exchange act on the caster and return early. Other effects are routed by
// targeting: units and areas must pass admits, while a self cast reaches apply_to without that
// question.
void world::apply_spell(const spell& which, const spell_target& target, unit& caster) {
    const spell_application application(which, caster, *this);
    switch (which.effect) {
        case spell_effect::leap: {
            // Facing 0 looks along +z and 90 along +x, hence sine for x and cosine for z. The
            // power is the distance leapt.
            const float heading = caster.facing() * orv::degrees_to_radians;
            caster.move_to(caster.position() + glm::vec3(std::sin(heading), 0.0f, std::cos(heading)) * which.power);
            return;
        }
        case spell_effect::close: {
            const std::shared_ptr<unit>& foe = target.unit;
            if (!foe || !foe->is_alive() || !application.admits(*foe)) return;
            const glm::vec3 from = caster.position();
            const glm::vec3 to = foe->position();
            const float dx = to.x - from.x;
            const float dz = to.z - from.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            if (distance > which.range) return;
            // From 10 away the caster moves 8.4 and stops 1.6 short. The condition also keeps the
            // division away from a zero distance.
            if (distance > close_stop_distance) {
                caster.move_to(from + glm::vec3(dx / distance, 0.0f, dz / distance) * (distance - close_stop_distance));
            }
            // Inverse of the heading used by leap, so x comes first in atan2.
            caster.set_facing(std::atan2(dx, dz) * orv::radians_to_degrees);
            return;
        }
        case spell_effect::exchange:
            // The power is a share of maximum mana: 0.3 of 200 costs 60. If spend_mana refuses, no
            // healing follows.
            if (!caster.spend_mana(caster.max_mana() * which.power)) return;
            caster.heal(caster.max_health());
            return;
        default: break;
    }

    switch (which.targeting) {
        case spell_targeting::self: application.apply_to(caster); return;
        case spell_targeting::single_target: {
            const std::shared_ptr<unit> chosen = target.unit;
            if (!chosen || !chosen->is_alive() || !application.admits(*chosen)) return;
            // Zero switches this limit off. A health fraction equal to it is still accepted.
            if (which.only_below > 0.0f && chosen->health_fraction() > which.only_below) return;
            application.apply_to(*chosen);
            return;
        }
        case spell_targeting::ground_area: {
            // A copy: a death during the pass must not disturb the walk.
            const unit_list reached = units_;
            for (const std::shared_ptr<unit>& entry : reached) {
                if (!entry || !entry->is_alive() || !application.admits(*entry)) continue;
                // Measured to the unit's edge: with radius 5 and a unit radius of 0.5, a centre
                // 5.4 away is reached and one 5.6 away is not.
                if (ground_distance(entry->position(), target.point) > which.radius + entry->radius()) continue;
                application.apply_to(*entry);
            }
            return;
        }
        default: return;
    }
}

// Helpful effects admit friends and the remaining ones foes. A dispel on a single unit takes
// either side, but one on an area takes friends only.
bool spell_application::admits(const unit& which) const {
    switch (spell_.effect) {
        case spell_effect::dispel:
            if (spell_.targeting == spell_targeting::ground_area) return world_.is_friendly(caster_, which);
            return world_.is_friendly(caster_, which) || world_.is_hostile(caster_, which);
        case spell_effect::healing:
        case spell_effect::fetch:
        case spell_effect::revive: return world_.is_friendly(caster_, which);
        case spell_effect::status:
            if (!is_harmful_status(spell_.status)) return world_.is_friendly(caster_, which);
            return world_.is_hostile(caster_, which);
        default: return world_.is_hostile(caster_, which);
    }
}

void spell_application::apply_to(unit& which) const {
    switch (spell_.effect) {
        case spell_effect::fetch: {
            const glm::vec3 centre = caster_.position();
            const float dx = which.position().x - centre.x;
            const float dz = which.position().z - centre.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            glm::vec3 destination = centre;
            // Keeps the bearing from the caster: a unit offset by (3, 4) in x and z lands at (0.9,
            // 1.2). Nearly on the caster there is no direction to use, so it lands on the caster's
            // position.
            if (distance > 0.01f) destination += glm::vec3(dx / distance, 0.0f, dz / distance) * fetch_distance;
            which.set_position(destination);
            return;
        }
        case spell_effect::status: {
            status_effect effect;
            effect.kind = spell_.status;
            // Attack is read once here, so later changes to the caster's attack do not alter a
            // running status.
            effect.power = spell_.scales ? spell_.power * caster_.attack() : spell_.power;
            effect.time_left = spell_.status_seconds;
            effect.id = spell_.id;
            effect.display_name = spell_.name;
            effect.visual = spell_.id;
            effect.source_id = caster_.id();
            which.statuses().add(effect);
            return;
        }
        case spell_effect::dispel: {
            const bool friendly = world_.is_friendly(caster_, which);
            // The power truncated, at least one.
            int count = 1;
            // Converting a float beyond the int range is undefined, hence the cap. 2.7 gives 2,
            // while 0.5 or NaN leaves 1.
            if (spell_.power >= static_cast<float>(INT_MAX)) {
                count = INT_MAX;
            } else if (spell_.power >= 2.0f) {
                count = static_cast<int>(spell_.power);
            }
            // From a friend the harm is taken, from anyone else the help.
            which.statuses().dispel(friendly, count);
            return;
        }
        case spell_effect::revive:
            // Only the server brings the dead back; a living friend must not take it as a blow.
            return;
        default: {
            float amount = spell_.power;
            // A share of maximum health takes precedence over scaling: power 0.1 on 500 health
            // gives 50, whatever the caster's attack.
            if (spell_.share_of_their_health) {
                amount = spell_.power * which.max_health();
            } else if (spell_.scales) {
                amount = spell_.power * caster_.attack();
            }
            const bool healing = spell_.effect == spell_effect::healing;
            const float dealt = world_.resolve_hit(which, caster_, spell_.id, amount, healing);
            // Based on the damage dealt after all reductions: 40 dealt with keeps at 0.5 heals 20.
            // It calls heal directly, so no healed event is published.
            if (spell_.effect == spell_effect::drain && dealt > 0.0f && spell_.keeps > 0.0f) {
                caster_.heal(spell_.keeps * dealt);
            }
            return;
        }
    }
}

}  // namespace quillmere
