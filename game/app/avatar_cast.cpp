/*
 * Starts another player's casting clip and records on the avatar how long it is to be kept.
 * start_avatar_cast looks the spell up, settles the clip name, then plays it over the whole body
 * or as a layer from the spine up, above the walk. The speed, hold time and layer flags it writes
 * are read again by the per-frame avatar update, which counts the hold down, stops the layer and
 * may move a standing cast to the upper body.
 */
#include "game/app/avatar_cast.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/app/avatar.hpp"
#include "game/content/skills.hpp"
#include "game/content/spell_from_skill.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

constexpr float least_hold = 0.55f;
constexpr std::uint8_t walking = 1;
constexpr std::uint8_t running = 2;

// The clip's speed for a spell: fitted to the cast time when the spell asks for it, else its own.
float cast_speed_for(const spell& which, float cast_time, float clip_seconds) {
    float speed = which.animation_speed;
    if (which.fit_animation && cast_time > 0.0f && clip_seconds > 0.0f) {
        // A 2 s clip for a 1 s cast plays at speed 2; for a 10 s cast the ratio 0.2 is raised to
        // 0.25.
        speed = std::clamp(clip_seconds / cast_time, 0.25f, 4.0f);
    }
    return std::isfinite(speed) ? speed : 1.0f;
}

float hold_for(const std::optional<spell>& made, float clip_seconds, float speed) {
    // The spell's cast time, when it has one, wins over the clip's length. A 1.2 s clip at speed 4
    // would give 0.3 s, which is raised to least_hold.
    float hold = speed > 0.0f ? clip_seconds / speed : 0.0f;
    if (made && made->cast_time > 0.0f) hold = made->cast_time;
    return std::isfinite(hold) ? std::max(hold, least_hold) : least_hold;
}

// The cast clip once over the whole body (else the avatar's own spell clip).
bool play_on_body(avatar& shown, orv::animator& animator) {
    return animator.play(shown.cast_clip, false) || animator.play(shown.look.clips.casting, false);
}

void cast_on_whole_body(avatar& shown, orv::animator& animator, const std::optional<spell>& made, float cast_time) {
    const float seconds = play_on_body(shown, animator) ? animator.duration() : 0.0f;
    shown.cast_speed = made ? cast_speed_for(*made, cast_time, seconds) : 1.0f;
    animator.set_speed(shown.cast_speed);
    shown.cast_hold = hold_for(made, seconds, shown.cast_speed);
}

}  // namespace

bool play_avatar_cast_clip(orv::gltf_instance_3d& instance, const avatar_cast_clips& clips, float start_time) {
    const auto animator = instance.animator();
    if (!animator) return false;
    const auto rig = animator->skeleton();
    // A model without a skeleton counts as one without a spine, so both leave by the same return.
    const std::int32_t spine = rig ? find_spine_bone(*rig) : -1;
    if (spine < 0) return false;
    if (!animator->play_layer(clips.casting, spine, false) && !animator->play_layer(clips.fallback, spine, false)) {
        return false;
    }
    animator->set_layer_speed(clips.speed);
    animator->set_layer_time(start_time);
    return true;
}

bool play_avatar_cast_clip(avatar& shown, float start_time) {
    if (!shown.model) return false;
    if (!play_avatar_cast_clip(*shown.model, {shown.cast_clip, shown.look.clips.casting, shown.cast_speed}, start_time)) {
        return false;
    }
    shown.layer_playing = true;
    return true;
}

void start_avatar_cast(avatar& shown, const std::string& spell_name, float cast_time) {
    const auto animator = shown.model ? shown.model->animator() : nullptr;
    if (!animator) return;
    const skill* known = find_skill(spell_name);
    const std::optional<spell> made = known ? make_spell(*known) : std::nullopt;
    // A layer left from an earlier cast would go on covering the arms of the new one.
    if (shown.layer_playing) {
        shown.layer_playing = false;
        animator->stop_layer();
    }
    shown.cast_clip = made && !made->animation.empty() ? made->animation : "Interact";

    if (!made || made->moving_interrupts) {
        shown.layered = false;
        cast_on_whole_body(shown, *animator, made, cast_time);
        return;
    }
    // A spell cast on the move: the legs keep the walk, the cast goes on the upper body.
    shown.layered = true;
    // layered stays true here, so update_avatar can move the cast to the upper body once the
    // avatar starts to walk.
    if (shown.motion_state != walking && shown.motion_state != running) {
        cast_on_whole_body(shown, *animator, made, cast_time);
        return;
    }
    // play_on_body replaces the walking clip, so its name and time are kept to put the legs back
    // where they were in their stride.
    const auto base = animator->current_clip();
    const std::string base_name = base ? base->name : std::string();
    const float base_time = animator->time();
    // Played on the body once only to learn its length for the speed rule.
    if (play_on_body(shown, *animator)) shown.cast_speed = cast_speed_for(*made, cast_time, animator->duration());
    // The body goes back to normal speed; the cast speed belongs to the layer alone.
    animator->set_speed(1.0f);
    if (!base_name.empty()) {
        animator->play(base_name, true);
        animator->set_time(base_time);
    }
    if (play_avatar_cast_clip(shown, 0.0f)) {
        shown.cast_hold = hold_for(made, animator->layer_duration(), shown.cast_speed);
    } else {
        // With no spine bone or no layer clip, the cast takes over the legs as well.
        cast_on_whole_body(shown, *animator, made, cast_time);
    }
}

}  // namespace quillmere
