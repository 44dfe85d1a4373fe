/*
 * Puts rigged models into the scene: the townsfolk of a level, and previews standing in its
 * monster slots. Both paths cap the count, load the model, scale and place an instance, start its
 * idle clip, add it to the scene and then set its render layer. The townsfolk lists grow in step,
 * one entry in each for every npc handled, built or not. The previews are a list of successes
 * only, thrown away and rebuilt on each call.
 */
#include <string>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/content/creatures.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_paths.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t monster_layer = 2;
constexpr std::int32_t townsfolk_layer = 3;

}  // namespace

void level_scene::add_townsfolk(const std::vector<level_npc>& npcs, const progress_callback& progress) {
    const std::size_t n = built_count(npcs.size(), max_level_townsfolk, "townsfolk");
    townsfolk_.reserve(townsfolk_.size() + n);
    townsfolk_lifts_.reserve(townsfolk_lifts_.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const level_npc& npc = npcs[i];
        if (progress) {
            // Townsfolk take the stretch from 0.8 up to 0.95 of the progress: the sixth of ten
            // reports 0.875.
            progress(0.8f + 0.15f * static_cast<float>(i) / static_cast<float>(n),
                     "Loading townsfolk  " + std::to_string(i + 1) + " / " + std::to_string(n));
        }
        // A model named by the npc itself wins over its kind. The kind then stays null, which the
        // scale and clip choices below allow for.
        const villager_kind* kind = npc.model.empty() ? find_villager_kind(npc.kind) : nullptr;
        if (npc.model.empty() && !kind) {
            orv::log_error("level: npc", printable(npc.id), "wants unknown kind", printable(npc.kind));
            // An empty instance and a lift of 0 hold the place of an npc that could not be built,
            // so later entries keep their index. Readers of the list must expect null.
            townsfolk_.emplace_back();
            townsfolk_lifts_.push_back(0.0f);
            continue;
        }
        const std::string& path = townsfolk_model_path(npc);
        const auto model = rigged_model(path);
        const auto instance = model ? model->make_gltf_instance() : nullptr;
        if (!instance) {
            townsfolk_.emplace_back();
            townsfolk_lifts_.push_back(0.0f);
            continue;
        }
        const float s = npc.scale > 0.0f ? npc.scale : kind ? kind->scale : 1.0f;
        instance->set_scale(glm::vec3(s));
        instance->set_rotation(glm::vec3(0.0f, npc.facing, 0.0f));
        const auto animator = instance->animator();
        if (animator) animator->update(0.0f);
        // How far the rest pose must rise so that its lowest vertex stands at the origin: the
        // model's rest-pose box, measured once as it loaded.
        const float lift = -model_bounds(path).min.y * s;
        townsfolk_lifts_.push_back(lift);

        glm::vec3 p = terrain_ ? terrain_->on_ground(npc.position) : npc.position;
        if (npc.on_ground) p.y += lift;
        instance->set_position(p);

        std::string clip = npc.idle_clip;
        // The npc's own clip comes first, then its kind's, then one picked from the model's clip
        // names.
        if (clip.empty()) clip = kind ? kind->idle_clip : resolve_creature_clips(model->clip_names()).idle_clip;
        // A missing clip or animator is only logged; the npc is still added to the scene.
        if (!clip.empty() && !(animator && animator->play(clip, true))) {
            orv::log_error("level: npc", printable(npc.id), "wants a clip its model does not have:", printable(clip));
        }
        scene_->add_child(instance);
        instance->set_render_layer(townsfolk_layer);
        townsfolk_.push_back(instance);
    }
}

// Replaces the earlier previews with a new set, so it can be called again whenever the slots
// change.
void level_scene::show_monster_slots(const std::vector<level_monster_slot>& slots) {
    for (const auto& preview : monster_previews_) {
        // The scene must let go of each old preview before the list is cleared, as the list is
        // what tells which children to remove.
        if (preview) scene_->remove_child(preview);
    }
    monster_previews_.clear();
    const std::size_t n = built_count(slots.size(), max_level_monster_slots, "monster slots");
    for (std::size_t i = 0; i < n; ++i) {
        const level_monster_slot& slot = slots[i];
        const model_entry* entry = find_model(slot.kind);
        // Slots that cannot be shown are skipped without a placeholder, so an index in
        // monster_previews_ need not match one in slots.
        if (!entry) continue;
        const auto model = rigged_model(entry->model);
        const auto instance = model ? model->make_gltf_instance() : nullptr;
        if (!instance) continue;
        const float s = slot.scale > 0.0f ? slot.scale : entry->scale;
        instance->set_scale(glm::vec3(s));
        glm::vec3 p = slot.position;
        if (terrain_) {
            p.y = terrain_->height_at(p.x, p.z);
            // Without terrain the slot's own height stands. With it, a flying kind takes any hover
            // height, others only a positive one.
            if (entry->flying || slot.hover_height > 0.0f) p.y += slot.hover_height;
        }
        instance->set_position(p);
        creature_clips clips = resolve_creature_clips(model->clip_names());
        if (!slot.idle_clip.empty()) clips.idle_clip = slot.idle_clip;
        if (const auto animator = instance->animator(); animator && !clips.idle_clip.empty()) {
            animator->play(clips.idle_clip, true);
        }
        // After adding: the scene hands its own layer down to a new child.
        scene_->add_child(instance);
        instance->set_render_layer(monster_layer);
        monster_previews_.push_back(instance);
    }
}

}  // namespace quillmere
