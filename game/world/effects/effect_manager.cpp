/*
 * Turns spell requests into scene objects, each paired with an entry that says how it changes over
 * time. The add methods build or fetch a mesh, have `place` put it in the scene and append an
 * entry; a bolt may append a light entry as well. `update` then runs both lists from the caller's
 * dt: it waits out the delay, derives opacity, scale, position or light strength from the elapsed
 * fraction, and drops what has run out. The scene pointer may be null, in which case entries still
 * age but nothing is attached.
 */
#include "game/world/effects/effect_manager.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/effect_materials.hpp"
#include "game/world/effects/effect_meshes.hpp"
#include "game/world/effects/effect_random.hpp"

namespace quillmere {

namespace {

// Two separate streams, so adding a spike never alters the shape of the next bolt. Managers living
// side by side draw from the same two sequences.
constexpr std::uint32_t bolt_seed = 97531;
constexpr std::uint32_t spike_seed = 24680;
std::uint32_t bolt_state = bolt_seed;
std::uint32_t spike_state = spike_seed;

// Dropping the low 8 bits leaves 24, which a float holds exactly. The factor is 1 / 2^24, so the
// result starts at 0 and never reaches 1.
float draw(std::uint32_t& state) {
    return static_cast<float>(effect_random_step(state) >> 8) * (1.0f / 16777216.0f);
}

// A pass turns n points into 2n - 1, so a two-point trunk ends with 33 points and a two-point
// branch with 9.
constexpr int trunk_passes = 5;
constexpr int branch_passes = 3;

// Each pass puts a displaced midpoint into every segment, then halves the amplitude.
void displace(polyline& line, const glm::vec3& u, const glm::vec3& v, float amplitude, int passes) {
    // Needs a non-empty line. Existing points are copied unchanged, so both ends stay where they
    // were.
    polyline next;
    for (int pass = 0; pass < passes; ++pass) {
        next.clear();
        next.reserve(line.size() * 2 - 1);
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            // Drawn in separate statements because the order must be fixed for shapes to repeat. A
            // two-point trunk takes 2 * (1 + 2 + 4 + 8 + 16) = 62 draws.
            const float r1 = draw(bolt_state);
            const float r2 = draw(bolt_state);
            next.push_back(line[i]);
            next.push_back((line[i] + line[i + 1]) * 0.5f + (2.0f * r2 - 1.0f) * amplitude * u +
                           (2.0f * r1 - 1.0f) * amplitude * v);
        }
        next.push_back(line.back());
        line.swap(next);
        amplitude *= 0.5f;
    }
}

// Where fading in until `rise`, holding, then fading out after `fall`, never below 0.
float rise_hold_fall(float c, float rise, float fall, float fall_rate) {
    // A fall_rate of 1 / (1 - fall) lets the fade begin at 1 without a jump: with fall 0.75 and
    // rate 4, c = 0.9 gives 0.4.
    float a = 1.0f;
    if (c < rise) {
        a = c / rise;
    } else if (c > fall) {
        a = fall_rate * (1.0f - c);
    }
    return std::max(0.0f, a);
}

void set_opacity(const effect_entry& entry, float a) {
    // The curve value is a share of the entry's peak: intensity 0.6 at half strength gives a
    // dissolve of 0.3.
    if (const auto own = entry.object->material()) {
        own->set_dissolve(entry.intensity * a);
    }
}

}  // namespace

float flash_curve(float u, bool flicker) {
    if (!flicker) {
        // The pieces meet without a jump: u = 0.05 gives 0.5, 0.1 to 0.6 holds 1, and 0.8 is back
        // at 0.5.
        if (u < 0.1f) return u / 0.1f;
        if (u < 0.6f) return 1.0f;
        return std::max(0.0f, (1.0f - u) / 0.4f);
    }
    if (u < 0.16f) return 1.0f;
    if (u < 0.26f) return 0.08f;
    if (u < 0.46f) return 1.0f;
    // r is 1 at u = 0.46, so the last fall starts from full strength; u = 0.73 gives 0.25. The
    // sign is tested before squaring, since past the end the square would grow again.
    const float r = (1.0f - u) / 0.54f;
    return r < 0.0f ? 0.0f : r * r;
}

void reset_effect_random_states() {
    bolt_state = bolt_seed;
    spike_state = spike_seed;
}

effect_manager::effect_manager(const std::shared_ptr<orv::scene_3d>& scene) : scene_(scene) {}

effect_manager::~effect_manager() {
    if (!scene_) return;
    // Objects still running would otherwise stay in the scene with nothing left to animate or
    // remove them.
    for (const effect_entry& entry : mesh_effects_) scene_->remove_child(entry.object);
    for (const light_effect_entry& entry : light_effects_) scene_->remove_point_light(entry.light);
}

void effect_manager::set_ground_height(ground_height_fn ground) { ground_height_ = std::move(ground); }

void effect_manager::update(float dt) {
    for (effect_entry& entry : mesh_effects_) {
        // The step that ends the delay is spent entirely on waiting, with no remainder carried
        // into elapsed. With delay 0.05 and dt 0.04, two updates wait and the third is the first
        // to animate.
        if (entry.delay > 0.0f) {
            entry.delay -= dt;
            set_opacity(entry, 0.0f);
            continue;
        }
        entry.elapsed += dt;
        // The add methods put a positive floor under each duration, so this never divides by zero.
        // The clamp makes an overlong step land on the end state instead of shooting past it.
        const float c = std::clamp(entry.elapsed / entry.duration, 0.0f, 1.0f);
        switch (entry.kind) {
        case effect_kind::pulse_ring:
            set_opacity(entry, rise_hold_fall(c, 0.12f, 0.75f, 4.0f));
            break;
        case effect_kind::spike:
            set_opacity(entry, rise_hold_fall(c, 0.12f, 0.65f, 1.0f / (1.0f - 0.65f)));
            break;
        case effect_kind::ice_block:
            set_opacity(entry, rise_hold_fall(c, 0.08f, 0.85f, 1.0f / (1.0f - 0.85f)));
            break;
        case effect_kind::flash:
            set_opacity(entry, flash_curve(c, entry.flicker));
            break;
        case effect_kind::travel:
            entry.object->set_position(entry.start + (entry.end - entry.start) * c);
            break;
        case effect_kind::expanding_ring:
        default: {
            // Growth is quick at first and then slows: 0.7 at c = 0, 0.85 at c = 0.25, 1 at the
            // end. The y scale stays 1, so heights built into the disc are kept.
            const float s = 0.7f + 0.3f * std::sqrt(c);
            entry.object->set_scale(glm::vec3(s, 1.0f, s));
            // A tenth of the time to rise, then a curved fall: at c = 0.775 the base is 0.25, and
            // 0.25 to the power 1.5 is 0.125.
            const float a = c < 0.1f ? c / 0.1f : std::pow(1.0f - (c - 0.1f) / 0.9f, 1.5f);
            set_opacity(entry, std::clamp(a, 0.0f, 1.0f));
            break;
        }
        }
    }

    for (std::size_t i = 0; i < light_effects_.size();) {
        light_effect_entry& entry = light_effects_[i];
        if (entry.delay > 0.0f) {
            entry.delay -= dt;
            ++i;
            continue;
        }
        entry.elapsed += dt;
        // Needs no clamp, because an expired light is removed before the curve is read.
        const float u = entry.elapsed / entry.duration;
        if (u >= 1.0f) {
            if (scene_) scene_->remove_point_light(entry.light);
            // The erase moves the following light into slot i, so the index must not advance, and
            // `entry` must not be used after this.
            light_effects_.erase(light_effects_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        entry.light->set_intensity(entry.peak_intensity * flash_curve(u, entry.flicker));
        ++i;
    }

    // Removal has its own pass because erasing inside the range-for above would invalidate its
    // iterators. Delayed entries survive it: their elapsed is still 0 and their duration positive.
    for (std::size_t i = 0; i < mesh_effects_.size();) {
        if (mesh_effects_[i].elapsed >= mesh_effects_[i].duration) {
            if (scene_) scene_->remove_child(mesh_effects_[i].object);
            mesh_effects_.erase(mesh_effects_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

std::shared_ptr<orv::mesh_instance_3d> effect_manager::place(const std::shared_ptr<orv::mesh_3d>& mesh,
                                                             const glm::vec3& at,
                                                             std::shared_ptr<orv::material> override_material) {
    // A null override sets nothing on the instance, which is how arrows and opaque projectile
    // cores keep the material of their mesh.
    auto instance = std::make_shared<orv::mesh_instance_3d>(mesh);
    instance->set_position(at);
    if (override_material) instance->set_material(std::move(override_material));
    if (scene_) scene_->add_child(instance);
    return instance;
}

void effect_manager::add_ring(const glm::vec3& centre, float radius, const glm::vec3& colour, std::int32_t style,
                              float duration, float intensity) {
    radius = std::max(0.5f, radius);
    const auto mesh = make_ground_disc_mesh(centre, radius, colour, style, ground_height_);
    effect_entry entry;
    // Dissolve starts at 0, so the ring stays unseen until `update` sets its first opacity.
    entry.object = place(mesh, centre, make_additive_material(0.0f));
    entry.duration = std::max(0.05f, duration);
    entry.kind = style == 2 ? effect_kind::expanding_ring : effect_kind::pulse_ring;
    entry.intensity = intensity;
    mesh_effects_.push_back(std::move(entry));
}

void effect_manager::add_expanding_ring(const glm::vec3& centre, float radius, const glm::vec3& colour,
                                        float duration) {
    add_ring(centre, radius, colour, 2, duration, 0.6f);
}

void effect_manager::add_pulse_ring(const glm::vec3& centre, float radius, const glm::vec3& colour, float duration,
                                    float strength) {
    // Strength 0.5 gives a peak of 0.8; from 0.625 upwards the peak stays at 1.
    add_ring(centre, radius, colour, 0, std::max(0.1f, duration), std::min(1.6f * strength, 1.0f));
}

void effect_manager::add_bolt(const glm::vec3& from, const glm::vec3& to, const bolt_style& style, float delay) {
    const float length = glm::length(to - from);
    // Written as a negation so that a NaN length returns too. It also protects the division by
    // length below.
    if (!(length >= 0.05f)) return;

    // The trunk must stay at index 0, because make_bolt_mesh gives that line the thicker profile.
    std::vector<polyline> polylines{{from, to}};
    const glm::vec3 d = (to - from) / length;
    glm::vec3 u, v;
    perpendicular_basis(d, u, v);
    if (style.jitter > 0.0f) {
        displace(polylines[0], u, v, style.jitter * length, trunk_passes);
    }
    const std::size_t n = polylines[0].size();
    // Without jitter the trunk still has two points, so a straight bolt gets no branches whatever
    // `segments` says.
    if (style.segments > 0 && n >= 5) {
        for (std::int32_t b = 0; b < style.segments; ++b) {
            const float r1 = draw(bolt_state);
            const float r2 = draw(bolt_state);
            const float r3 = draw(bolt_state);
            const float r4 = draw(bolt_state);
            // On a 33-point trunk this picks index 4 to 19, so branches leave within the first 60
            // per cent of the bolt.
            const auto at = static_cast<std::size_t>((0.15f + 0.45f * r1) * static_cast<float>(n - 1));
            const glm::vec3 p = polylines[0][at];
            // The part along d is at right angles to the sideways part, so the sum cannot be zero
            // and a branch always leans towards the target.
            const glm::vec3 e =
                glm::normalize(((2.0f * r2 - 1.0f) * v + (2.0f * r3 - 1.0f) * u) * 0.8f + d * 0.75f);
            // A branch reaches 15 to 35 per cent of the bolt's length: 1.5 to 3.5 for a bolt of
            // 10.
            const glm::vec3 q = p + e * length * (0.15f + 0.2f * r4);
            polyline branch{p, q};
            const float reach = glm::length(q - p);
            const float amplitude = style.jitter * 1.4f;
            if (reach >= 0.0001f && amplitude > 0.0f) {
                glm::vec3 bu, bv;
                perpendicular_basis((q - p) / reach, bu, bv);
                displace(branch, bu, bv, amplitude * reach, branch_passes);
            }
            polylines.push_back(std::move(branch));
        }
    }

    const float duration = std::max(0.1f, style.duration);
    // Both layers use the same polylines, so the glow follows the core exactly. The points are
    // already world positions, hence the object sits at the origin.
    const auto add_layer = [&](float width, const glm::vec3& colour, float opacity) {
        effect_entry entry;
        entry.object = place(make_bolt_mesh(polylines, width, colour), glm::vec3(0.0f), make_additive_material(0.0f));
        entry.duration = duration;
        entry.kind = effect_kind::flash;
        entry.intensity = opacity;
        entry.delay = delay;
        entry.flicker = style.double_flash;
        mesh_effects_.push_back(std::move(entry));
    };
    if (style.glow_width > 0.0f && style.glow_strength > 0.0f) {
        add_layer(style.glow_width, style.glow, style.glow_strength);
    }
    add_layer(style.core_width, style.core, style.core_strength);

    if (style.light_strength > 0.0f) {
        auto light = std::make_shared<orv::point_light>((style.core + style.glow) * 0.5f, style.light_range);
        // `update` leaves a light alone during its delay, so it has to start dark or it would
        // shine before the bolt appears.
        light->set_intensity(0.0f);
        light->set_position(to + glm::vec3(0.0f, 1.2f, 0.0f));
        if (scene_) scene_->add_point_light(light);
        // Filled by position, so this must follow the field order of light_effect_entry. Duration,
        // delay and flicker match the mesh layers, which keeps light and flash in step.
        light_effects_.push_back({std::move(light), style.light_strength, 0.0f, duration, delay, style.double_flash});
    }
}

void effect_manager::add_travel(const std::shared_ptr<orv::mesh_3d>& mesh,
                                std::shared_ptr<orv::material> override_material, const glm::vec3& from,
                                const glm::vec3& to, float flight_time) {
    // Only the position changes in flight, so the mesh has to be modelled around its own origin
    // and already point along the path.
    effect_entry entry;
    entry.object = place(mesh, from, std::move(override_material));
    entry.duration = std::max(0.05f, flight_time);
    entry.kind = effect_kind::travel;
    entry.intensity = 0.3f;
    entry.start = from;
    entry.end = to;
    mesh_effects_.push_back(std::move(entry));
}

void effect_manager::add_arrow(const glm::vec3& from, const glm::vec3& to, const glm::vec3& colour,
                               float flight_time) {
    const float length = glm::length(to - from);
    if (!(length >= 0.1f)) return;
    add_travel(make_arrow_mesh((to - from) / length, colour), nullptr, from, to, flight_time);
}

void effect_manager::add_projectile(const glm::vec3& from, const glm::vec3& to, const projectile_style& style,
                                    float flight_time) {
    const float length = glm::length(to - from);
    if (!(length >= 0.1f)) return;
    const glm::vec3 d = (to - from) / length;
    glm::vec3 u, v;
    perpendicular_basis(d, u, v);
    // Glow and core are separate entries with the same ends and flight time, so they move as one.
    if (style.glow_opacity > 0.0f && style.glow_scale > 0.0f) {
        add_travel(make_projectile_mesh(style, style.glow_scale, style.glow, true, d, u, v),
                   make_additive_material(style.glow_opacity), from, to, flight_time);
    }
    add_travel(make_projectile_mesh(style, 1.0f, style.core, false, d, u, v),
               style.core_opacity < 1.0f ? make_unlit_material(style.core_opacity) : nullptr, from, to, flight_time);
}

void effect_manager::add_spike(const glm::vec3& point, float height, const glm::vec3& colour, float duration,
                               float delay) {
    // One step feeds all three values: tilt -12 to 11, yaw 0 to 359, and a size factor from 0.75
    // to just under 1.3. The cast to signed comes before the subtraction, which would otherwise
    // wrap around.
    const std::uint32_t b = effect_random_step(spike_state);
    const float tilt = static_cast<float>(static_cast<std::int32_t>((b >> 16) % 24) - 12);
    const float yaw = static_cast<float>((b >> 7) % 360);
    const float k = 0.75f + 0.55f * static_cast<float>(b % 100) / 100.0f;

    // The mesh is shared between spikes of one colour key, so the fade has to live in a material
    // that belongs to this spike.
    auto own = make_unlit_material(0.0f);
    own->set_ambient(colour);
    own->set_diffuse(colour);
    effect_entry entry;
    entry.object = place(spike_mesh(colour), point, std::move(own));
    entry.object->set_rotation(glm::vec3(tilt, yaw, tilt / 2.0f));
    // The mesh has base radius 1 and its tip at y = 1, so height 2 with k = 1 gives a base radius
    // of 0.44 and a tip 2 above the point before tilting.
    entry.object->set_scale(glm::vec3(0.22f * height * k, height * k, 0.22f * height * k));
    entry.duration = std::max(0.1f, duration);
    entry.kind = effect_kind::spike;
    entry.intensity = 0.55f;
    entry.delay = delay;
    mesh_effects_.push_back(std::move(entry));
}

void effect_manager::add_ice_block(const glm::vec3& centre, float size, const glm::vec3& colour, float duration) {
    effect_entry entry;
    entry.object = place(ice_block_mesh(colour), centre, make_unlit_material(0.0f));
    // The mesh spans -0.5 to 0.5 on each axis, so `size` is the full edge length.
    entry.object->set_scale(glm::vec3(size));
    entry.duration = std::max(0.1f, duration);
    entry.kind = effect_kind::ice_block;
    entry.intensity = 0.45f;
    mesh_effects_.push_back(std::move(entry));
}

std::shared_ptr<orv::mesh_3d> effect_manager::spike_mesh(const glm::vec3& colour) {
    // A new key inserts a null pointer, which the next line fills. Colours with equal keys share
    // the mesh of whichever came first: reds of 0.50 and 0.51 both quantise to 15.
    auto& slot = spike_meshes_[colour_key(colour)];
    if (!slot) slot = make_spike_mesh(12, colour);
    return slot;
}

std::shared_ptr<orv::mesh_3d> effect_manager::ice_block_mesh(const glm::vec3& colour) {
    auto& slot = ice_block_meshes_[colour_key(colour)];
    if (!slot) slot = make_ice_cube_mesh(colour);
    return slot;
}

}  // namespace quillmere
