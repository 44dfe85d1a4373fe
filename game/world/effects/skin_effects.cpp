/*
 * Turns the effect list of a worn skin into scene objects and moves them with the character's
 * bones. Attaching a pair, or switching the effects back on, leads to rebuild, which makes at most
 * one emitter, one model and one light for an effect whose bone exists. update then places them
 * from the animator's joint matrices. clear takes the same objects out again, so whatever is added
 * to the scene must also be kept in instances_. Loaded models sit in one cache shared by all
 * skin_effects objects. The armour sheen at the end is separate and keeps no state.
 */
#include "game/world/effects/skin_effects.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/material.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/content/item_colours.hpp"
#include "game/content/items.hpp"

namespace quillmere {

namespace {

// An unknown name gives the flame style instead of an error, so a misspelt style in the data still
// shows particles.
std::int32_t particle_style(const std::string& name) {
    static const std::map<std::string, std::int32_t> styles{
        {"cloud", orv::particle_emitter::cloud}, {"spark", orv::particle_emitter::spark},
        {"fall", orv::particle_emitter::falling}, {"swirl", orv::particle_emitter::swirl},
        {"orbit", orv::particle_emitter::orbit}, {"vortex", orv::particle_emitter::vortex},
    };
    const auto found = styles.find(name);
    return found == styles.end() ? orv::particle_emitter::flame : found->second;
}

// The catalogue puts its data root in front of the path; a ".." could still climb out of it.
bool climbs_out(const std::string& path) {
    for (const auto& part : std::filesystem::path(path)) {
        // Compares whole path parts: "models/../x" is refused, while a file called "a..b" passes.
        if (part == "..") return true;
    }
    return false;
}

// A bone axis of zero length (a character scaled to nothing) stays zero rather than NaN.
glm::vec3 unit_or_zero(const glm::vec4& column) {
    const glm::vec3 axis(column);
    const float length = glm::length(axis);
    return length > 0.0f ? axis / length : glm::vec3(0.0f);
}

}  // namespace

std::map<std::string, std::shared_ptr<orv::model_gltf>>& skin_model_cache() {
    static std::map<std::string, std::shared_ptr<orv::model_gltf>> cache;
    return cache;
}

// This forgets the failed paths too, so the next rebuild tries them again.
void release_skin_models() { skin_model_cache().clear(); }

skin_effects::skin_effects(std::shared_ptr<orv::scene_3d> scene) : scene_(std::move(scene)) {}

skin_effects::~skin_effects() {
    clear();
    character_.reset();
    skin_ = nullptr;
}

// Both pointers are compared by address. While disabled, the new pair is only remembered, and
// set_enabled builds it later. The old objects go first, because their effect pointers lead into
// the old skin.
void skin_effects::attach(std::shared_ptr<orv::gltf_instance_3d> character, const quillmere::skin* worn) {
    if (character == character_ && worn == skin_) return;
    clear();
    character_ = std::move(character);
    skin_ = worn;
    if (skin_ && character_ && enabled_) rebuild();
}

void skin_effects::detach() {
    clear();
    character_.reset();
    skin_ = nullptr;
}

// Character and skin are kept while off, which is what lets the objects be built again without
// another attach.
void skin_effects::set_enabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        clear();
    } else if (character_ && skin_) {
        rebuild();
    }
}

void skin_effects::clear() {
    for (const auto& instance : instances_) {
        // Without a scene there is nothing to take the objects out of, but the list below is still
        // emptied.
        if (!scene_) break;
        if (instance.emitter) scene_->remove_child(instance.emitter);
        if (instance.light) scene_->remove_point_light(instance.light);
        if (instance.model) scene_->remove_child(instance.model);
    }
    instances_.clear();
}

std::shared_ptr<orv::model_gltf> skin_effects::cached_model(const std::string& path) {
    auto& cache = skin_model_cache();
    // A hit may be an empty pointer from an earlier failure, so callers must test the result.
    if (const auto found = cache.find(path); found != cache.end()) return found->second;
    std::shared_ptr<orv::model_gltf> model;
    try {
        // Thrown inside the try so that a refused path is logged and cached just like a file that
        // fails to load.
        if (climbs_out(path)) throw std::runtime_error("the path leaves the game data");
        model = std::make_shared<orv::model_gltf>(path);
    } catch (const std::exception& error) {
        orv::log_error("skins: could not load", path, ":", error.what());
    }
    cache[path] = model;
    return model;
}

// Needs character_ and skin_ set and instances_ empty, since it only appends. Both callers see to
// that.
void skin_effects::rebuild() {
    for (const skin_effect& effect : skin_->effects) {
        skin_effect_instance instance;
        // Points into the skin's own effects vector, so that vector must neither change nor go
        // away while the skin is attached.
        instance.effect = &effect;
        instance.bone = character_->joint_index(effect.bone);
        // A character without this bone loses the whole effect: particles, model and light.
        if (instance.bone < 0) continue;

        if (!effect.style.empty() && effect.count > 0) {
            auto emitter = std::make_shared<orv::particle_emitter>();
            emitter->set_style(particle_style(effect.style));
            emitter->set_colours(effect.born, effect.dying);
            emitter->set_lifetime(effect.lifetime);
            emitter->set_speed(effect.speed);
            emitter->set_size(effect.size);
            emitter->set_radius(effect.radius);
            // The test above has kept counts of 0 or below away from the conversion to an unsigned
            // type.
            emitter->set_count(
                std::min(static_cast<std::size_t>(effect.count), orv::particle_emitter::max_count));
            emitter->set_intensity(effect.intensity);
            if (scene_) scene_->add_child(emitter);
            instance.emitter = std::move(emitter);
        }

        if (!effect.model_path.empty()) {
            if (const auto model = cached_model(effect.model_path)) {
                // The cast gives an empty pointer when the instance is of another type, and the
                // effect then goes on without a model.
                instance.model = std::dynamic_pointer_cast<orv::gltf_instance_3d>(model->make_instance());
            }
            if (instance.model) {
                instance.model->set_scale(glm::vec3(effect.model_scale));
                if (effect.has_tint) {
                    auto tint = std::make_shared<orv::material>();
                    tint->set_ambient(0.75f * effect.tint);
                    tint->set_diffuse(effect.tint);
                    tint->set_specular(glm::vec3(0.9f));
                    tint->set_shininess(48.0f);
                    tint->set_dissolve(0.78f);
                    tint->set_blend_mode(2);
                    instance.model->set_material(std::move(tint));
                }
                // Uses the number of instances built so far, so models do not bob and turn in
                // step: the first gets 0, the second 1.7, the third 3.4 radians.
                instance.phase = 1.7f * static_cast<float>(instances_.size());
                if (scene_) scene_->add_child(instance.model);
            }
        }

        if (effect.light_range > 0.0f) {
            instance.light = std::make_shared<orv::point_light>(effect.light_colour, effect.light_range);
            instance.light->set_intensity(effect.light_intensity);
            if (scene_) scene_->add_point_light(instance.light);
        }
        instances_.push_back(std::move(instance));
    }
    // Places everything on its bone at once without moving the clock, so nothing waits at its
    // starting position for the next update.
    update(0.0f);
}

void skin_effects::update(float dt) {
    if (instances_.empty() || !character_) return;
    const auto animator = character_->animator();
    if (!animator) return;
    clock_ += dt;
    const glm::mat4 world = character_->model_matrix();
    for (const auto& instance : instances_) {
        // The joint matrix is relative to the character, so the character's own matrix has to come
        // first in the product.
        const glm::mat4 bone = world * animator->joint_matrix(instance.bone);
        const glm::vec3& offset = instance.effect->offset;
        // The offset turns with the bone but ignores its scale. For a bone at (1, 2, 0) with
        // unturned axes scaled by 2, an offset of (0, 0.5, 0) gives (1, 2.5, 0), not (1, 3, 0).
        const glm::vec3 point = glm::vec3(bone[3]) + offset.x * unit_or_zero(bone[0]) +
                                offset.y * unit_or_zero(bone[1]) + offset.z * unit_or_zero(bone[2]);
        if (instance.emitter) {
            instance.emitter->set_position(point);
            instance.emitter->set_matrix_override(glm::translate(glm::mat4(1.0f), point));
        }
        if (instance.model) {
            const skin_effect& effect = *instance.effect;
            instance.model->set_position(
                glm::vec3(point.x, point.y + effect.bob * std::sin(2.1f * clock_ + instance.phase), point.z));
            // The factor 57.3 turns the phase from radians into degrees, so a phase of 1.7 starts
            // the model about 97 degrees round.
            instance.model->set_rotation(glm::vec3(0.0f, effect.spin * clock_ + 57.3f * instance.phase, 0.0f));
        }
        if (instance.light) {
            const skin_effect& effect = *instance.effect;
            instance.light->set_position(point);
            float intensity = effect.light_intensity;
            // The period test also keeps a zero out of the division. With pulse 0.3 and period 2,
            // the light reaches 1.3 times its intensity at clock 0.5 and falls to 0.7 times at
            // 1.5.
            if (effect.pulse > 0.0f && effect.period > 0.0f) {
                intensity *= 1.0f + effect.pulse * std::sin(6.2831855f * clock_ / effect.period);
            }
            instance.light->set_intensity(intensity);
        }
    }
}

void apply_armor_sheen(orv::render_object_3d& target, std::uint8_t level, const std::string& item_id,
                       const quillmere::skin* worn) {
    const item_definition* armour = find_item(item_id);
    // An item that is not in the catalogue keeps its level; only armour known to be common is set
    // to 0.
    if (armour && armour->rarity == rarity::common) level = 0;
    float amount = rarity_glow(level);
    glm::vec3 colour = element_glow_color(item_id);
    // The skin replaces amount and colour together, never a mix of both. On a tie the armour's own
    // sheen stays.
    if (worn && worn->sheen_amount > amount) {
        amount = worn->sheen_amount;
        colour = worn->sheen_colour;
    }
    target.set_sheen(amount, colour, 0.0f);
}

}  // namespace quillmere
