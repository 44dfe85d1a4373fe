/*
 * Turns a kind name into a monster standing in the world. The catalogue entry supplies the model
 * and the default figures, a level slot may override them, and the caller's name and health come
 * first. The slot may be null, which leaves the catalogue's values. The lookups that can fail come
 * before anything joins the scene or the world, so an early return leaves nothing to undo.
 */
#include "game/app/creatures.hpp"

#include "engine/core/orv.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/monster.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t creature_render_layer = 2;

void override_clip(std::string& clip, const std::string& wanted) {
    if (!wanted.empty()) clip = wanted;
}

}  // namespace

std::shared_ptr<monster> spawn_monster(const monster_spawner& spawner, const std::string& kind, const glm::vec3& position,
                                       const level_monster_slot* slot, const std::string& name, float max_health) {
    const model_entry* entry = find_model(kind);
    if (!entry || !spawner.models) return nullptr;
    const auto model = spawner.models->rigged_model(entry->model);
    if (!model) return nullptr;
    // Clips found in the model come first, so a slot that leaves a clip name empty keeps the one
    // resolved here.
    creature_clips clips = resolve_creature_clips(model->clip_names());
    if (slot) {
        override_clip(clips.idle_clip, slot->idle_clip);
        override_clip(clips.walk_clip, slot->walk_clip);
        override_clip(clips.attack_clip, slot->attack_clip);
        override_clip(clips.hit_clip, slot->hit_clip);
        override_clip(clips.death_clip, slot->death_clip);
    }
    const float scale = slot && slot->scale > 0.0f ? slot->scale : entry->scale;
    std::string shown = name;
    if (shown.empty()) shown = slot && !slot->name.empty() ? slot->name : entry->display_name;
    float health = max_health;
    // Zero or less means not given, at each stage: 0 from the caller, 250 in the slot and 100 in
    // the catalogue make 250.
    if (health <= 0.0f) health = slot && slot->max_health > 0.0f ? slot->max_health : entry->max_health;

    auto creature = std::make_shared<monster>(shown, model, position, health, scale, clips);
    creature->set_kind(*entry);
    if (spawner.terrain) creature->set_ground(*spawner.terrain);
    // A positive hover height in the slot makes even a kind fly that the catalogue keeps on the
    // ground.
    if (entry->flying || (slot && slot->hover_height > 0.0f)) {
        creature->set_flying(true);
    } else {
        creature->set_flying(false);
        creature->set_hover_height(0.0f);
    }
    if (const auto instance = creature->model_instance()) {
        // After joining the scene: a new child takes its parent's layer.
        if (spawner.scene) spawner.scene->add_child(instance);
        instance->set_render_layer(creature_render_layer);
    }
    if (spawner.world) spawner.world->add(creature);
    return creature;
}

const level_monster_slot* find_monster_slot(const level& lv, const std::string& kind, const std::string& slot_name) {
    const level_monster_slot* first_of_kind = nullptr;
    for (const level_monster_slot& slot : built_monster_slots(lv)) {
        if (slot.kind != kind) continue;
        // An exact name ends the search at once, while the first of the kind is only remembered,
        // so a named slot further down still wins.
        if (!slot_name.empty() && slot.name == slot_name) return &slot;
        if (!first_of_kind) first_of_kind = &slot;
    }
    return first_of_kind;
}

}  // namespace quillmere
