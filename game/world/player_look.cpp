// The hero's construction, its look and the clips its model shows.
#include <stdexcept>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/model/skeleton.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

// Turns a missing model into an exception before it is dereferenced, for both the constructor and
// apply_look.
std::shared_ptr<orv::gltf_instance_3d> make_hero_body(const std::shared_ptr<orv::model_gltf>& model) {
    if (!model) throw std::invalid_argument("the hero needs a body model");
    return model->make_gltf_instance();
}

bool ends_with(const std::string& text, const std::string& tail) {
    // The size test must come first: for a text shorter than the tail the unsigned subtraction
    // would wrap around.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The exact name wins; otherwise the first joint in rig order whose name ends in "Spine" is taken,
// so "Spine1" does not match. Returns -1 when there is none.
std::int32_t find_spine_bone(const orv::skeleton& rig) {
    const int exact = rig.find_joint("mixamorig:Spine");
    if (exact >= 0) return exact;
    for (std::size_t j = 0; j < rig.joints.size(); ++j) {
        const std::string& name = rig.joints[j].name;
        if (name.size() >= 5 && ends_with(name, "Spine")) return static_cast<std::int32_t>(j);
    }
    return -1;
}

// A given record supplies the look, clips and spells, but the unit's name and starting maximum
// health still come from the class that belongs to the id.
player::player(character_class_id id, const std::shared_ptr<orv::model_gltf>& model, quillmere::faction side,
               const quillmere::character_class* record)
    : unit(character_class_of(id).name, side, character_class_of(id).max_health),
      character_class_(record ? *record : character_class_of(id)),
      model_instance_(make_hero_body(model)) {
    model_instance_->set_position(position_);
    model_instance_->set_rotation(glm::vec3(0.0f, facing_, 0.0f));
    const float s = character_class_.scale;
    model_instance_->set_scale(glm::vec3(s, s, s));
    // Spells keep their index as slot number: an empty entry leaves its slot unset without moving
    // the later ones up, and entries beyond the bar's slot count are ignored.
    for (std::size_t i = 0; i < character_class_.spells.size() && i < quillmere::cast_bar::slot_count; ++i) {
        if (character_class_.spells[i]) cast_bar_.set_slot(i, *character_class_.spells[i]);
    }
    // These handlers hold a bare pointer to the hero. Units cannot be copied, so the bar never
    // ends up calling back into a different hero.
    cast_bar_.on_release = [this](const spell& which, const spell_target& aim) { cast_released(which, aim); };
    cast_bar_.on_start = [this](const spell& which) { cast_started(which); };
    cast_bar_.on_cancel = [this](const spell& which) { cast_cancelled(which); };
    play_clip(character_class_.clips.idle, true);
}

player::~player() = default;

// Swaps the body and the class record while position, facing, health and spells stay, and hands
// the old body back to the caller.
std::shared_ptr<orv::gltf_instance_3d> player::apply_look(const std::shared_ptr<orv::model_gltf>& model,
                                                          const quillmere::character_class& record) {
    // Made first, so a failure leaves the hero as it was.
    std::shared_ptr<orv::gltf_instance_3d> body = make_hero_body(model);
    std::shared_ptr<orv::gltf_instance_3d> previous = model_instance_;

    // The record's own spells are not taken over, because the cast bar is not refilled here.
    const auto spells = character_class_.spells;
    character_class_ = record;
    character_class_.spells = spells;

    model_instance_ = std::move(body);
    model_instance_->set_position(position_);
    model_instance_->set_rotation(glm::vec3(0.0f, facing_, 0.0f));
    const float s = character_class_.scale;
    model_instance_->set_scale(glm::vec3(s, s, s));

    // Everything remembered about the old model has to go. With base_clip_ kept, play_clip would
    // take the clip as already playing and the new body would never start it. Missing clips are
    // reported per model, and -2 makes play_upper_body search for the spine again.
    base_clip_.clear();
    warned_clips_.clear();
    spine_joint_ = -2;
    // Only the flag is reset: the layer belonged to the old body's animator, so there is nothing
    // to stop on the new one.
    upper_body_playing_ = false;

    if (dead_) {
        play_clip(character_class_.clips.death, false);
        const auto animator = model_instance_->animator();
        // Jumps to the end of the death clip, so a dead hero does not fall a second time when its
        // look changes.
        if (animator) animator->set_time(animator->duration());
    } else {
        action_time_ = 0.0f;
        refresh_base_clip();
    }
    return previous;
}

// Tries the asked clip, then the class's casting clip, and logs each missing name once. base_clip_
// records the clip that was really started; when neither starts it keeps its old value.
void player::play_clip(const std::string& name, bool loop) {
    // Asking again for the running clip changes nothing, so repeated refreshes do not restart a
    // loop or touch its speed.
    if (name.empty() || name == base_clip_) return;
    const auto animator = model_instance_ ? model_instance_->animator() : nullptr;
    if (animator) {
        // A cast may have left its own speed on the animator.
        animator->set_speed(1.0f);
        if (animator->play(name, loop)) {
            base_clip_ = name;
            return;
        }
    }
    const std::string& cast = character_class_.clips.casting;
    if (animator && !cast.empty() && cast != name && animator->play(cast, loop)) {
        base_clip_ = cast;
        if (warned_clips_.insert(name).second) {
            orv::log_warning(character_class_.name, "model", character_class_.model, "has no animation named", name,
                             "-- casting with", cast, "instead");
        }
        return;
    }
    if (warned_clips_.insert(name).second) {
        orv::log_error(character_class_.name, "model", character_class_.model, "has no animation named", name);
    }
}

// Picks the clip by priority: stunned, resting, moving, then idle. A dead hero is left alone so
// that its death clip stays.
void player::refresh_base_clip() {
    if (dead_) return;
    const animation_set& clips = character_class_.clips;
    if (stunned_) {
        if (clips.stunned.empty()) {
            play_clip(clips.idle, true);
            return;
        }
        // The stunned clip is started by hand rather than through play_clip, whose fallback would
        // show a stunned hero casting. This way a missing clip falls back to the idle one.
        if (clips.stunned == base_clip_) return;
        const auto animator = model_instance_ ? model_instance_->animator() : nullptr;
        if (animator) {
            animator->set_speed(1.0f);
            if (animator->play(clips.stunned, true)) {
                base_clip_ = clips.stunned;
                return;
            }
        }
        if (warned_clips_.insert(clips.stunned).second) {
            orv::log_warning(character_class_.name, "model", character_class_.model, "has no animation named",
                             clips.stunned, "-- reeling in its idle");
        }
        play_clip(clips.idle, true);
        return;
    }
    if (resting_) {
        play_clip(clips.rest.empty() ? clips.idle : clips.rest, true);
    } else if (is_moving()) {
        play_clip(walking_ ? clips.walk : clips.run, true);
    } else {
        play_clip(clips.idle, true);
    }
}

// Moves the cast onto a layer from the spine upwards so that the base clip can show the legs
// moving. Returns false, with the base clip untouched, when there is no animator, no spine joint
// or no clip to play.
bool player::play_upper_body(float start_time) {
    const auto animator = model_instance_ ? model_instance_->animator() : nullptr;
    if (!animator) return false;
    // -2 means not searched yet and -1 searched without success, so the joints are looked through
    // once per body.
    if (spine_joint_ == -2) {
        const auto rig = animator->skeleton();
        spine_joint_ = rig ? find_spine_bone(*rig) : -1;
    }
    if (spine_joint_ < 0) return false;
    if (!animator->play_layer(upper_body_clip_, spine_joint_, false) &&
        !animator->play_layer(character_class_.clips.casting, spine_joint_, false)) {
        return false;
    }
    // Speed and time are set after play_layer because they apply to the layer it has just started.
    animator->set_layer_speed(upper_body_speed_);
    animator->set_layer_time(start_time);
    upper_body_playing_ = true;
    refresh_base_clip();
    return true;
}

void player::stop_upper_body() {
    if (!upper_body_playing_) return;
    // Cleared before the animator is looked up, so the flag falls even when there is none.
    upper_body_playing_ = false;
    const auto animator = model_instance_ ? model_instance_->animator() : nullptr;
    if (animator) animator->stop_layer();
}

}  // namespace quillmere
