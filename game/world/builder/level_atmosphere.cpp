/*
 * Turns a level's light, sky, fog and sun records into scene objects, and moves lights and
 * spinning objects with time. add_lights keeps a rest position and base range beside each light it
 * makes; animate works out every frame's offset from those two, so update_light has to change them
 * as well as the light itself. The on/off state is kept apart from the lights, so that lights made
 * later start in the state last chosen.
 */
#include <cmath>

#include "engine/render/mesh_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/render/sky.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

namespace {

// Radians between one light's flicker and the next: the first three get 0, 1.7 and 3.4, so that
// neighbours in the list do not pulse together.
constexpr float flicker_phase_step = 1.7f;
// Turns per second of the portal bands.
constexpr float spin_turns_per_second = 0.6f;

std::shared_ptr<orv::particle_emitter> make_flame(float flame, const glm::vec3& position) {
    auto emitter = std::make_shared<orv::particle_emitter>();
    emitter->set_style(0);
    emitter->set_count(flame > 2.0f ? 96u : static_cast<std::size_t>(36.0f * flame + 24.0f));
    emitter->set_colours(glm::vec3(1.0f, 0.78f, 0.32f), glm::vec3(0.85f, 0.18f, 0.04f));
    emitter->set_lifetime(0.9f);
    emitter->set_speed(flame / 0.9f);
    emitter->set_size(0.22f * flame);
    emitter->set_radius(0.14f * flame);
    emitter->set_intensity(1.4f);
    emitter->set_position(position);
    return emitter;
}

}  // namespace

void level_scene::add_lights(const std::vector<level_light>& lights) {
    float phase = 0.0f;
    const std::size_t n = built_count(lights.size(), max_level_lights, "lights");
    light_objects_.reserve(light_objects_.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const level_light& record = lights[i];
        auto light = std::make_shared<orv::point_light>(record.color, record.range);
        light->set_position(record.position);
        light->set_specular(glm::vec3(0.35f));
        light->set_intensity(record.intensity);
        light->set_enabled(lights_on_);
        scene_->add_child(light);
        level_light_object object;
        // With no flame size the entry keeps a null emitter, which update_light checks for.
        if (record.flame > 0.0f) {
            object.flame = make_flame(record.flame, record.position);
            scene_->add_child(object.flame);
        }
        object.name = record.id;
        object.light = std::move(light);
        object.position = record.position;
        object.base_range = record.range;
        object.phase = phase;
        object.flicker = record.flicker;
        light_objects_.push_back(std::move(object));
        phase += flicker_phase_step;
    }
}

// Changes the first light with the record's id and leaves its phase alone. Writing position and
// range to the light also clears the last flicker offset, which would otherwise stay when flicker
// is switched off, as animate then skips the light. An existing flame is only moved: its size is
// settled in add_lights.
void level_scene::update_light(const level_light& record) {
    for (auto& object : light_objects_) {
        if (object.name != record.id) continue;
        object.position = record.position;
        object.base_range = record.range;
        object.flicker = record.flicker;
        if (object.light) {
            object.light->set_position(record.position);
            object.light->set_color(record.color);
            object.light->set_range(record.range);
            object.light->set_intensity(record.intensity);
        }
        if (object.flame) object.flame->set_position(record.position);
        return;
    }
}

// Switches the lights only; flame emitters are left as they are.
void level_scene::set_lights_on(bool on) {
    lights_on_ = on;
    for (const auto& object : light_objects_) {
        if (object.light) object.light->set_enabled(on);
    }
}

void level_scene::apply_sky(const level_sky& settings) {
    // The sky object is made once and kept; later calls only replace its settings.
    if (!scene_->sky()) scene_->set_sky(std::make_shared<orv::sky>(std::make_shared<orv::boxmesh>()));
    orv::sky_settings sky;
    sky.zenith = settings.zenith;
    sky.horizon = settings.horizon;
    sky.ground = settings.ground;
    sky.horizon_falloff = settings.horizon_falloff;
    sky.sun_color = settings.sun_color;
    sky.sun_size = settings.sun_size;
    sky.sun_glow = settings.sun_glow;
    sky.stars = settings.stars;
    scene_->sky()->set_settings(sky);
}

void level_scene::apply_fog(const level_fog& fog, const level_fog_bank& bank, const level_sky& sky) {
    orv::scene_fog record;
    record.distance_fog_enabled = fog.enabled;
    record.distance_fog_near = fog.near;
    record.distance_fog_far = fog.far;
    // Matching the background takes the sky's horizon colour, so that distant things fade into the
    // sky behind them.
    record.distance_fog_color = fog.match_background ? sky.horizon : fog.color;
    record.fog_bank_enabled = bank.enabled;
    record.fog_bank_centre = bank.position;
    record.fog_bank_radius = bank.radius;
    record.fog_bank_bottom = bank.bottom;
    record.fog_bank_top = bank.top;
    record.fog_bank_density = bank.density;
    record.fog_bank_color = bank.color;
    scene_->set_fog(record);
}

void level_scene::apply_sun(const level_lighting& lighting) {
    const auto sun = scene_->light();
    if (!sun) return;
    sun->set_rotation(lighting.sun_rotation);
    sun->set_ambient(lighting.ambient);
    sun->set_diffuse(lighting.diffuse);
    sun->set_specular(lighting.specular);
    sun->set_color(lighting.sun_color);
}

void level_scene::animate(float dt) {
    time_ += dt;
    // Worked out from the total time, not added to the last angle. The angle is in degrees: 0.6
    // turns a second is 216, so half a second gives 108.
    const glm::vec3 turn(0.0f, time_ * spin_turns_per_second * 360.0f, 0.0f);
    for (const auto& object : spinning_) {
        if (object) object->set_rotation(turn);
    }
    const double t = time_;
    for (const auto& object : light_objects_) {
        if (!object.flicker || !object.light) continue;
        const double p = object.phase;
        // The two sines swing by at most 0.15 around 0.85, so the range stays between 0.7 and 1.0
        // of the base and a flickering light never reaches further than its record says.
        const float wave = static_cast<float>(0.85 + 0.1 * std::sin(11.0 * t + p) + 0.05 * std::sin(23.0 * t + 2.0 * p));
        object.light->set_range(wave * object.base_range);
        const float bob = static_cast<float>(0.05 * std::sin(7.0 * t + p));
        object.light->set_position(object.position + glm::vec3(0.0f, bob, 0.0f));
    }
}

}  // namespace quillmere
