/*
 * Runs the short-lived particle effects of spells: casts, projectiles with their trails, bursts,
 * storms, status effects, stun stars and level-ups. The add functions either put an emitter in the
 * scene at once or queue a delayed burst; update ages everything, moves and fades it, and removes
 * what is over. A projectile that arrives turns into a burst with the spell's full spec. Effects
 * and trail puffs live in separate lists, which lets update add puffs while it walks the effects.
 * Stun stars have no lifetime and follow the map passed to sync_stun_stars.
 */
#include "game/world/effects/spell_particles.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/effect_random.hpp"

namespace quillmere {

namespace {

// Storms and frost draw from separate random states, so casting one does not shift where the
// other's strikes land. The states are shared by all spell_particles objects.
constexpr std::uint32_t storm_seed = 12345;
constexpr std::uint32_t frost_seed = 987654321;
std::uint32_t storm_state = storm_seed;
std::uint32_t frost_state = frost_seed;

constexpr float level_up_life = 2.8f;
constexpr float level_up_light_lift = 1.6f;
// Least time between two puffs of one projectile. With frames of 1/60 second, a puff appears on
// every second frame.
constexpr float trail_interval = 0.03f;
constexpr float puff_life = 0.45f;
constexpr float unaimed_flight = 0.22f;

// Brightness over a life share t: a quick rise, a hold, then a squared fall.
float rise_and_fade(float t) {
    if (t < 0.08f) return t / 0.08f;
    if (t < 0.6f) return 1.0f;
    // f runs from 1 at t = 0.6 down to 0 at t = 1, so the brightness does not jump where the hold
    // ends. At t = 0.8, f is 0.5 and the brightness 0.25.
    const float f = (1.0f - t) / (1.0f - 0.6f);
    return f * f;
}

particle_effect_spec fixed_spec(std::int32_t style, const glm::vec3& born, const glm::vec3& dying,
                                std::uint64_t count, float size, float speed, float radius, float lifetime,
                                float duration, float height, float intensity) {
    particle_effect_spec s;
    s.style = style;
    s.born = born;
    s.dying = dying;
    s.count = count;
    s.size = size;
    s.speed = speed;
    s.radius = radius;
    s.lifetime = lifetime;
    s.duration = duration;
    // With no rise, update keeps these effects at their anchor height for their whole life.
    s.rise = 0.0f;
    s.height = height;
    s.intensity = intensity;
    return s;
}

// One scattered lightning or frost strike: where it lands on the circle and how wide it is.
struct strike {
    glm::vec3 point;
    float reach;
};

strike scatter_strike(std::uint32_t& state, const glm::vec3& centre, float radius, float reach_share,
                      float least_reach) {
    const std::uint32_t s = effect_random_step(state);
    // Drops the low 8 bits, so that distance and angle do not both rest on the same lowest bits.
    // The result runs from 0 to 0.999.
    const float u = static_cast<float>((s >> 8) % 1000) / 1000.0f;
    // Tenths of a degree turned into radians: 900 becomes about 1.571, a quarter turn.
    const float angle = static_cast<float>(s % 3600) * 0.0017453f;
    // The square root spreads strikes evenly over the area; without it they would crowd at the
    // centre. With radius 10 and u = 0.25 the strike lands 4.25 from the centre, and none lands
    // beyond 8.5.
    const float d = 0.85f * radius * std::sqrt(u);
    // The reach grows with the radius but has a floor. With the storm's values, radius 5 gives
    // 3.1, while radius 3 would give 1.86 and so gets 2.
    const float reach = reach_share * radius > least_reach ? reach_share * radius : least_reach;
    return {glm::vec3(centre.x + std::cos(angle) * d, centre.y, centre.z + std::sin(angle) * d), reach};
}

}  // namespace

// After this call the same storms and frosts scatter in the same places again, in every
// spell_particles object.
void reset_spell_particle_random_states() {
    storm_state = storm_seed;
    frost_state = frost_seed;
}

spell_particles::spell_particles(std::shared_ptr<orv::scene_3d> scene) : scene_(std::move(scene)) {}

// The scene is shared and may outlive this object, so everything added to it is taken out here.
// Delayed bursts have no emitter yet and need nothing.
spell_particles::~spell_particles() {
    for (auto& entry : effects_) remove_emitter(entry);
    for (auto& puff : trail_puffs_) remove_emitter(puff);
    for (auto& [unit, star] : stun_stars_) {
        if (scene_) scene_->remove_child(star);
    }
    for (auto& lamp : level_up_lights_) {
        if (scene_) scene_->remove_point_light(lamp.light);
    }
}

// Height, rise and duration are not passed to the emitter; add_entry and update apply those
// themselves. Without a scene the emitter is still made, so the other code can use it unchecked.
std::shared_ptr<orv::particle_emitter> spell_particles::make_emitter(const particle_effect_spec& spec) {
    auto emitter = std::make_shared<orv::particle_emitter>();
    emitter->set_style(spec.style);
    emitter->set_colours(spec.born, spec.dying);
    emitter->set_count(static_cast<std::size_t>(spec.count));
    emitter->set_size(spec.size);
    emitter->set_speed(spec.speed);
    emitter->set_radius(spec.radius);
    emitter->set_lifetime(spec.lifetime);
    emitter->set_intensity(spec.intensity);
    if (scene_) scene_->add_child(emitter);
    return emitter;
}

void spell_particles::remove_emitter(spell_effect_entry& entry) {
    if (!entry.emitter) return;
    if (scene_) scene_->remove_child(entry.emitter);
    entry.emitter.reset();
}

// The returned reference holds only until the list next grows or shrinks, so callers finish
// filling in the entry straight away. The spec's height goes into the anchor here and must not be
// added again later.
spell_effect_entry& spell_particles::add_entry(std::vector<spell_effect_entry>& list, const glm::vec3& point,
                                               const particle_effect_spec& spec, float duration) {
    spell_effect_entry entry;
    entry.spec = spec;
    entry.duration = duration;
    entry.emitter = make_emitter(spec);
    entry.anchor = glm::vec3(point.x, point.y + spec.height, point.z);
    entry.target = entry.anchor;
    entry.emitter->set_position(entry.anchor);
    list.push_back(std::move(entry));
    return list.back();
}

// Drops the entry at the front, which is the oldest because new entries go to the back. Call it
// before add_entry, since erasing moves the other entries.
void spell_particles::make_room() {
    if (effects_.size() < effect_room) return;
    remove_emitter(effects_.front());
    effects_.erase(effects_.begin());
}

// Takes each picked entry's emitter out of the scene before the entry goes; erasing the entry
// alone would leave the particles behind.
template <typename Pick>
void spell_particles::remove_effects(Pick pick) {
    std::erase_if(effects_, [&](spell_effect_entry& entry) {
        if (!pick(entry)) return false;
        remove_emitter(entry);
        return true;
    });
}

void spell_particles::follow_unit(std::int32_t unit, const glm::vec3& position) {
    // Unit 0 stands for no unit, so it must not match entries that belong to nobody.
    if (unit == 0) return;
    for (auto& entry : effects_) {
        if (entry.caster != unit && entry.celebrant != unit && entry.bearer != unit) continue;
        // The height is added again because the given position is the unit's own, not the
        // effect's.
        entry.anchor = glm::vec3(position.x, position.y + entry.spec.height, position.z);
        entry.target = entry.anchor;
        if (entry.emitter) entry.emitter->set_position(entry.anchor);
    }
    for (auto& lamp : level_up_lights_) {
        if (lamp.unit == unit) lamp.point = position;
    }
}

// The map must hold every unit that is stunned now: a unit left out loses its star, and one
// already known keeps its emitter and is only moved.
void spell_particles::sync_stun_stars(const std::map<std::int32_t, glm::vec3>& heads) {
    for (auto it = stun_stars_.begin(); it != stun_stars_.end();) {
        if (heads.count(it->first) == 0) {
            if (scene_ && it->second) scene_->remove_child(it->second);
            it = stun_stars_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [unit, head] : heads) {
        // The lookup adds an empty pointer for a new unit, which the block below fills.
        auto& star = stun_stars_[unit];
        if (!star) {
            star = std::make_shared<orv::particle_emitter>();
            star->set_style(orv::particle_emitter::orbit);
            star->set_colours({1.0f, 0.95f, 0.55f}, {1.0f, 0.8f, 0.25f});
            star->set_count(6);
            star->set_size(0.2f);
            star->set_speed(5.5f);
            star->set_radius(0.32f);
            star->set_lifetime(1.0f);
            star->set_intensity(3.2f);
            if (scene_) scene_->add_child(star);
        }
        star->set_position(glm::vec3(head.x, head.y + 0.22f, head.z));
    }
}

void spell_particles::begin_cast(std::int32_t unit, const glm::vec3& position, const particle_effect_spec& spec,
                                 float cast_time) {
    // Written as a negated comparison so that a NaN cast time is refused along with zero and
    // negative ones.
    if (unit == 0 || !(cast_time > 0.0f)) return;
    // A unit has one cast effect at a time, so a new cast replaces the one still running.
    remove_effects([unit](const spell_effect_entry& entry) { return entry.caster == unit; });
    add_entry(effects_, position, spec, cast_time).caster = unit;
}

void spell_particles::cancel_cast(std::int32_t unit) {
    if (unit == 0) return;
    remove_effects([unit](const spell_effect_entry& entry) { return entry.caster == unit; });
}

void spell_particles::add_burst(const glm::vec3& point, const particle_effect_spec& spec) {
    make_room();
    add_entry(effects_, point, spec, spec.duration);
}

void spell_particles::add_impact(const glm::vec3& point, const particle_effect_spec& spec, float delay) {
    if (delay <= 0.0f) {
        add_burst(point, spec);
    } else {
        delayed_bursts_.push_back({point, spec, delay});
    }
}

void spell_particles::add_projectile(const glm::vec3& from, const glm::vec3& to, const particle_effect_spec& spec,
                                     float flight_time, bool trail) {
    make_room();
    particle_effect_spec flying = spec;
    // Half the spell's particles, but at least 70: a count of 20 or 141 gives 70, 142 gives 71 and
    // 300 gives 150. With a trail this is replaced below.
    flying.count = spec.count <= 141 ? 70 : spec.count / 2;
    flying.size = 1.15f * spec.size;
    flying.speed = 0.4f * spec.speed;
    flying.radius = std::min(spec.radius, 0.7f);
    flying.lifetime = 0.25f;
    flying.rise = 0.0f;
    flying.height = 0.0f;
    flying.intensity = 1.2f * spec.intensity;
    if (trail) {
        flying.radius = 0.22f;
        flying.count = 60;
        flying.size = std::min(0.6f * spec.size, 0.35f);
        flying.intensity = 0.7f * spec.intensity;
        if (spec.style == orv::particle_emitter::cloud) {
            flying.style = orv::particle_emitter::spark;
            flying.count = 40;
            flying.size = 0.16f;
            flying.intensity = 0.35f * spec.intensity;
        }
    }
    // The emitter is built from the reduced flying spec, so the full spec may only replace it in
    // the entry afterwards. update reads the entry's spec for the puffs and for the burst on
    // arrival.
    spell_effect_entry& entry = add_entry(effects_, from, flying, flight_time > 0.0f ? flight_time : unaimed_flight);
    entry.spec = spec;
    entry.moving = true;
    entry.trail = trail;
    entry.anchor = from;
    entry.target = to;
    entry.emitter->set_position(from);
}

void spell_particles::add_storm(const glm::vec3& centre, float radius, const particle_effect_spec&, float spread) {
    constexpr int bursts = 14;
    for (int i = 0; i < bursts; ++i) {
        const strike at = scatter_strike(storm_state, centre, radius, 0.62f, 2.0f);
        // The speed is chosen so that speed times the 0.28 lifetime is 1.6 times the reach,
        // whatever the reach is. A reach of 2 gives a speed of about 11.4.
        const particle_effect_spec bolt =
            fixed_spec(orv::particle_emitter::bolt, {0.92f, 0.95f, 1.0f}, {0.22f, 0.38f, 1.0f}, 160, 0.42f,
                       1.6f * at.reach / 0.28f, at.reach, 0.28f, 0.34f, 0.0f, 5.0f);
        // Spreads the strikes evenly in time. With a spread of 2.8 they come 0.2 apart, the first
        // at delay 0 and the last at 2.6, so none waits for the full spread.
        delayed_bursts_.push_back({at.point, bolt, static_cast<float>(i) / bursts * spread});
    }
}

std::vector<frost_point> scatter_frost_bursts(spell_particles& particles, const glm::vec3& centre, float radius,
                                              const particle_effect_spec&, float spread) {
    constexpr int bursts = 11;
    std::vector<frost_point> out;
    out.reserve(bursts);
    for (int i = 0; i < bursts; ++i) {
        const strike at = scatter_strike(frost_state, centre, radius, 0.6f, 2.2f);
        const particle_effect_spec frost =
            fixed_spec(orv::particle_emitter::bolt, {0.72f, 0.92f, 1.0f}, {0.95f, 0.99f, 1.0f}, 120, 0.55f,
                       1.6f * at.reach / 0.3f, at.reach, 0.3f, 0.36f, 0.0f, 3.4f);
        const float delay = static_cast<float>(i) / bursts * spread;
        particles.delayed_bursts_.push_back({at.point, frost, delay});
        // The caller gets each strike's place with a time 0.198 after its burst is due, within the
        // burst's 0.36 duration. With a spread of 2.2, the sixth strike has delay 1 and returns
        // 1.198.
        out.push_back({at.point, delay + 0.198f});
    }
    return out;
}

void spell_particles::add_status_effect(std::int32_t unit, const std::string& name, const glm::vec3& position,
                                        const particle_effect_spec& spec, float seconds) {
    if (unit == 0 || !(seconds > 0.0f)) return;
    // Applying the same effect again restarts it instead of stacking, while effects with other
    // names on the unit stay.
    remove_effects(
        [&](const spell_effect_entry& entry) { return entry.bearer == unit && entry.name == name; });
    spell_effect_entry& entry = add_entry(effects_, position, spec, seconds);
    entry.bearer = unit;
    entry.name = name;
}

void spell_particles::add_level_up(std::int32_t unit, const glm::vec3& position) {
    const glm::vec3 gold(1.0f, 0.82f, 0.3f);
    const glm::vec3 pale(1.0f, 0.98f, 0.86f);
    struct piece {
        particle_effect_spec spec;
        float duration;
    };
    const piece pieces[] = {
        {fixed_spec(orv::particle_emitter::swirl, gold, pale, 520, 0.34f, 2.4f, 1.1f, 1.1f, 0.7f, 0.1f, 3.6f), 2.8f},
        {fixed_spec(orv::particle_emitter::falling, pale, gold, 300, 0.16f, 2.0625f, 2.2f, 1.6f, 0.7f, 0.0f, 3.0f),
         2.38f},
        {fixed_spec(orv::particle_emitter::spark, pale, gold, 180, 0.14f, 1.8f, 0.55f, 0.5f, 0.7f, 2.3f, 4.0f), 2.8f},
    };
    // Each piece becomes an entry of its own, tied to the unit so that follow_unit moves them all
    // together. The longest last 2.8, the same as level_up_life, so light and particles end
    // together.
    for (const piece& p : pieces) add_entry(effects_, position, p.spec, p.duration).celebrant = unit;

    auto light = std::make_shared<orv::point_light>(gold, 16.0f);
    // Starts dark because update raises the brightness from 0; a lit start would flash for a
    // frame.
    light->set_intensity(0.0f);
    light->set_position(glm::vec3(position.x, position.y + level_up_light_lift, position.z));
    if (scene_) scene_->add_point_light(light);
    level_up_lights_.push_back({std::move(light), unit, position, 0.0f});
}

void spell_particles::add_trail_puff(const glm::vec3& point, const particle_effect_spec& spell) {
    particle_effect_spec puff = spell;
    puff.count = 40;
    puff.size = std::min(0.7f * spell.size, 0.4f);
    puff.speed = 0.25f * spell.speed;
    puff.radius = 0.16f;
    puff.lifetime = puff_life;
    puff.duration = puff_life;
    puff.height = 0.0f;
    puff.intensity = 0.8f * spell.intensity;
    // Flame puffs drift up and all others sink a little. update spreads this distance over the
    // puff's life.
    puff.rise = spell.style == orv::particle_emitter::flame ? 0.35f : -0.15f;
    if (spell.style == orv::particle_emitter::cloud) {
        puff.style = orv::particle_emitter::spark;
        puff.count = 30;
        puff.size = 0.14f;
        puff.speed = 0.6f;
        puff.intensity = 0.45f * spell.intensity;
    }
    // The cap covers the puffs of all projectiles together, and the oldest makes way for the new
    // one.
    if (trail_puffs_.size() >= max_trail_puffs) {
        remove_emitter(trail_puffs_.front());
        trail_puffs_.erase(trail_puffs_.begin());
    }
    add_entry(trail_puffs_, point, puff, puff_life);
}

void spell_particles::update(float dt) {
    // 1. Delayed bursts whose time has come.
    std::vector<delayed_burst> due;
    // Due bursts are collected first and started after the walk. They then join the effects and
    // are aged by this same dt in the next step.
    std::erase_if(delayed_bursts_, [&](delayed_burst& burst) {
        burst.delay -= dt;
        if (burst.delay > 0.0f) return false;
        due.push_back(std::move(burst));
        return true;
    });
    for (const delayed_burst& burst : due) add_burst(burst.point, burst.spec);

    // 2. Effects; projectiles that arrive burst afterwards.
    std::vector<std::pair<glm::vec3, particle_effect_spec>> impacts;
    // The index moves on only when an entry stays, because erasing brings the next entry to the
    // same index.
    for (std::size_t i = 0; i < effects_.size();) {
        spell_effect_entry& entry = effects_[i];
        entry.elapsed += dt;
        const float t = entry.elapsed / entry.duration;
        // A duration of 0 or less counts as over, whatever the division above gave, so such a t
        // never reaches the code below.
        if (entry.duration <= 0.0f || t >= 1.0f) {
            // Only noted here: starting the burst now would change effects_ during the walk and
            // could leave entry dangling.
            if (entry.moving) impacts.emplace_back(entry.target, entry.spec);
            remove_emitter(entry);
            effects_.erase(effects_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (entry.bearer != 0) {
            entry.emitter->set_position(entry.anchor);
            // Fades in over the first 0.12 seconds and out over the last fifth of the duration. At
            // t = 0.9 half the brightness is left.
            entry.emitter->set_intensity(entry.spec.intensity * std::min(entry.elapsed / 0.12f, 1.0f) *
                                         std::min((1.0f - t) / 0.2f, 1.0f));
        } else if (entry.moving) {
            const glm::vec3 at = entry.anchor + (entry.target - entry.anchor) * t;
            entry.emitter->set_position(at);
            entry.trail_clock += dt;
            if (entry.trail && entry.trail_clock >= trail_interval) {
                // Resets to 0 instead of subtracting the interval, so a long frame leaves one
                // puff, not several at the same spot.
                entry.trail_clock = 0.0f;
                // The puff goes into trail_puffs_, so entry stays valid here. It is aged by this
                // same dt in step 4.
                add_trail_puff(at, entry.spec);
            }
        } else {
            entry.emitter->set_position(
                glm::vec3(entry.anchor.x, entry.anchor.y + entry.spec.rise * t, entry.anchor.z));
            entry.emitter->set_intensity(entry.spec.intensity * rise_and_fade(t));
        }
        ++i;
    }

    // 3. Arrived projectiles burst with the spell's own spec.
    for (const auto& [point, spec] : impacts) add_burst(point, spec);

    // 4. Trail puffs.
    for (std::size_t i = 0; i < trail_puffs_.size();) {
        spell_effect_entry& puff = trail_puffs_[i];
        puff.elapsed += dt;
        const float t = puff.elapsed / puff.duration;
        if (puff.duration <= 0.0f || t >= 1.0f) {
            remove_emitter(puff);
            trail_puffs_.erase(trail_puffs_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        puff.emitter->set_position(glm::vec3(puff.anchor.x, puff.anchor.y + puff.spec.rise * t, puff.anchor.z));
        puff.emitter->set_intensity((1.0f - t) * puff.spec.intensity);
        ++i;
    }

    // 5. Level-up lights.
    for (std::size_t i = 0; i < level_up_lights_.size();) {
        level_up_light& lamp = level_up_lights_[i];
        lamp.elapsed += dt;
        const float m = lamp.elapsed / level_up_life;
        if (m >= 1.0f) {
            if (scene_) scene_->remove_point_light(lamp.light);
            level_up_lights_.erase(level_up_lights_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Set again each time because follow_unit only changes the stored point, not the light
        // itself.
        lamp.light->set_position(glm::vec3(lamp.point.x, lamp.point.y + level_up_light_lift, lamp.point.z));
        // The peak is 6, held from about 0.22 to 1.68 seconds. At 2.24 seconds m is 0.8 and the
        // intensity 1.5.
        lamp.light->set_intensity(6.0f * rise_and_fade(m));
        ++i;
    }
}

}  // namespace quillmere
