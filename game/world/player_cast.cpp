// The hero's cast attempts and what it does as its cast bar starts, cancels and releases casts.
#include <algorithm>
#include <cmath>

#include "engine/core/numbers.hpp"
#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

// Single-target spells that help: without a friendly living target they go to the caster.
bool helps(const spell& which) {
    switch (which.effect) {
        case spell_effect::healing:
        case spell_effect::dispel:
        case spell_effect::fetch: return true;
        // The same spell effect can fall on either side here: a hastened spell counts as help, a
        // hobbled one does not.
        case spell_effect::status: return !is_harmful_status(which.status);
        default: return false;
    }
}

}  // namespace

// A friend test, once set, decides alone; the faction comparison is only the fallback.
bool player::is_friend(const unit& other) const {
    if (friend_test_) return friend_test_(other);
    return shares_faction(other);
}

// Builds the aim from the spell's targeting, refuses what the hero can judge by itself, then
// leaves the rest to the cast bar. Facing changes only after the bar reports a start, so a refused
// cast leaves the hero turned as it was.
cast_result player::try_cast(std::size_t slot, const glm::vec3& ground_point) {
    const spell* chosen = cast_bar_.spell_in_slot(slot);
    if (!chosen) return cast_result::empty_slot;
    // The bar's callbacks may refill the slot: keep what is read afterwards.
    const float cast_time = chosen->cast_time;

    spell_target aim;
    const auto aim_at_self = [&] {
        aim.point = position_;
        aim.has_point = true;
    };
    const auto aim_at = [&](const std::shared_ptr<unit>& which) {
        aim.unit = which;
        aim.point = which->position();
        aim.has_point = true;
    };
    switch (chosen->targeting) {
        case spell_targeting::self: aim_at_self(); break;
        case spell_targeting::ground_area:
            // With a range of 1 or less an area spell centres on the caster and the ground point
            // is ignored.
            if (chosen->range <= 1.0f) {
                aim_at_self();
            } else if (orv::finite(ground_point)) {
                // A point that is not a number is no point: the bar then asks for a target.
                aim.point = ground_point;
                aim.has_point = true;
            }
            break;
        case spell_targeting::single_target:
            if (helps(*chosen)) {
                if (target_ && target_->is_alive() && is_friend(*target_)) {
                    aim_at(target_);
                } else {
                    aim_at_self();
                }
            } else if (target_) {
                // A spell that does not help takes the target as it stands, dead or alive; without
                // a target the aim stays empty for the bar to judge.
                aim_at(target_);
            }
            break;
        default: break;
    }

    if (chosen->effect == spell_effect::status && !is_harmful_status(chosen->status)) {
        // An aim without a unit means the hero itself would hold the status. The spell's id is
        // compared with both the ids and the display names of the holder's beneficial effects.
        const unit& holder = aim.unit ? *aim.unit : static_cast<const unit&>(*this);
        if (holder.statuses().has_beneficial_named(chosen->id)) return cast_result::already_have;
    }
    if (statuses().is_incapacitated()) return cast_result::cannot_move;
    // Mana is only checked here. The cost is taken in cast_released, so a cancelled cast costs
    // nothing.
    if (!has_mana(chosen->mana_cost)) return cast_result::not_enough_mana;

    const cast_result result = cast_bar_.try_cast(slot, aim, position_, is_alive());
    if (result != cast_result::started) return result;

    if (aim.unit) {
        if (aim.unit.get() == this) return result;
        face_unit_ = aim.unit;
    } else if (aim.has_point && ground_distance(aim.point, position_) > 0.5f) {
        // Drops the unit of an earlier cast, which would otherwise stay beside the new point.
        face_unit_.reset();
    } else {
        return result;
    }
    if (orv::finite(aim.point)) face_point_ = aim.point;
    // A cast time of 1.5 gives 2.1, an instant spell 0.6. A cast time that is not a number fails
    // the comparison and also gives 0.6; an infinite one is caught on the next line.
    face_time_ = cast_time > 0.0f ? cast_time + 0.6f : 0.6f;
    if (!std::isfinite(face_time_)) face_time_ = 0.6f;
    return result;
}

void player::cast_started(const spell& which) {
    stand_up();
    upper_body_clip_ = which.animation;
    cast_while_moving_ = !which.moving_interrupts;
    stop_upper_body();
    play_clip(which.animation, false);

    const auto animator = model_instance_ ? model_instance_->animator() : nullptr;
    // Read after play_clip, because that may have switched to the casting clip instead of the
    // spell's own.
    const float length = animator ? animator->duration() : 0.0f;
    float speed = which.animation_speed;
    if (which.fit_animation && which.cast_time > 0.0f && length > 0.0f) {
        // A clip of 2.0 in a cast of 1.0 plays at speed 2; in a cast of 0.25 it would need 8 and
        // is held at 4.
        speed = std::clamp(length / which.cast_time, 0.25f, 4.0f);
    }
    if (!std::isfinite(speed)) speed = 1.0f;
    upper_body_speed_ = speed;
    // Has to follow play_clip, which puts the speed back to 1 when it starts a clip.
    if (animator) animator->set_speed(speed);

    float hold = 0.0f;
    if (which.cast_time > 0.0f) {
        hold = which.cast_time;
    } else if (speed > 0.0f) {
        hold = length / speed;
    }
    // A timed cast holds for its cast time. An instant one holds for the clip's played length, but
    // at least 0.55: length 1.2 at speed 2 gives 0.6, length 0.4 at speed 1 gives 0.55.
    action_time_ = std::isfinite(hold) ? std::max(0.55f, hold) : 0.55f;

    // A hero already on the move casts on the upper-body layer from the start, and the base clip
    // goes back to walking or running.
    if (cast_while_moving_ && is_moving()) play_upper_body(0.0f);
    if (cast_progress_callback_) cast_progress_callback_(which, which.cast_time);
}

void player::cast_cancelled(const spell& which) {
    action_time_ = 0.0f;
    stop_upper_body();
    refresh_base_clip();
    if (cast_progress_callback_) cast_progress_callback_(which, 0.0f);
}

// Unlike a cancel, a release leaves action_time_ and the upper-body layer alone, so the cast clip
// can play out. The cost is settled before either callback runs.
void player::cast_released(const spell& which, const spell_target& aim) {
    spend_mana(which.mana_cost);
    if (cast_progress_callback_) cast_progress_callback_(which, 0.0f);
    if (cast_callback_) cast_callback_(which, aim);
}

}  // namespace quillmere
