/*
 * Runs one cast at a time from the slots. try_cast checks a request and records its slot and
 * target, update counts down the cooldowns and advances the cast, and release_cast ends it, starts
 * the cooldowns and hands spell and target to on_release. Cancelling goes through cancel_cast and
 * starts no cooldown. The callbacks run after the state they depend on has been written, so they
 * may call back into the bar.
 */
#include "game/world/cast_bar.hpp"

#include <algorithm>

namespace quillmere {

namespace {

// Spells that, lacking a target unit, go to the caster.
bool aims_at_caster_without_target(const spell& which) {
    switch (which.effect) {
        case spell_effect::healing:
        case spell_effect::fetch:
        case spell_effect::revive:
        case spell_effect::dispel: return true;
        case spell_effect::status: return !is_harmful_status(which.status);
        default: return false;
    }
}

}  // namespace

// Nothing in the bar changes until every check has passed, so a refused request leaves the running
// cast and its target alone. A spell without cast time is released before the return, so started
// can also mean finished.
cast_result cast_bar::try_cast(std::size_t slot, const spell_target& target, const glm::vec3& caster_position,
                               bool caster_alive) {
    if (!caster_alive) return cast_result::caster_dead;
    if (slot >= slot_count || !slots_[slot].spell) return cast_result::empty_slot;
    if (casting_) return cast_result::already_casting;
    const spell& which = *slots_[slot].spell;
    const auto shared = shared_cooldowns_.find(which.id);
    if (slots_[slot].cooldown > 0.0f || global_cooldown_ > 0.0f ||
        (shared != shared_cooldowns_.end() && shared->second > 0.0f)) {
        return cast_result::on_cooldown;
    }

    spell_target aim = target;
    bool check_range = true;
    switch (which.targeting) {
        case spell_targeting::self:
            aim.point = caster_position;
            aim.has_point = true;
            check_range = false;
            break;
        case spell_targeting::single_target:
            if (aim.unit) {
                const bool revive = which.effect == spell_effect::revive;
                // A revive needs a dead unit and any other spell a living one.
                if (!aim.unit->is_alive() && !revive) return cast_result::target_dead;
                if (aim.unit->is_alive() && revive) return cast_result::wrong_target;
                if (which.players_only && !is_player_faction(aim.unit->faction())) return cast_result::players_only;
                aim.point = aim.unit->position();
            } else {
                // The unit stays empty for a cast that falls back to the caster; only the point is
                // filled in.
                if (!aims_at_caster_without_target(which)) return cast_result::needs_target;
                aim.point = caster_position;
            }
            aim.has_point = true;
            break;
        case spell_targeting::ground_area:
            if (!target.has_point) return cast_result::needs_target;
            aim.has_point = true;
            break;
        default: break;
    }
    // A distance equal to the range still passes. A self cast skips the test.
    if (check_range && ground_distance(aim.point, caster_position) > which.range) return cast_result::out_of_range;

    target_ = std::move(aim);
    casting_ = true;
    cast_index_ = slot;
    elapsed_ = 0.0f;
    // A copy: the callback may refill the slot.
    const spell started = which;
    // The cast is fully set up by now, so on_start may cancel it; release_cast then finds casting_
    // false and does nothing.
    if (on_start) on_start(started);
    if (started.cast_time <= 0.0f) release_cast();
    return cast_result::started;
}

// Cooldowns tick before the cast advances, so one started by a release in this call keeps its full
// length until the next call.
void cast_bar::update(float dt, const glm::vec3& caster_position, bool moving) {
    for (auto it = shared_cooldowns_.begin(); it != shared_cooldowns_.end();) {
        it->second -= dt;
        // erase returns the following entry, which keeps the walk valid. A missing entry reads as
        // no cooldown.
        it = it->second <= 0.0f ? shared_cooldowns_.erase(it) : std::next(it);
    }
    global_cooldown_ = std::max(0.0f, global_cooldown_ - dt);
    for (cast_slot& slot : slots_) {
        if (slot.cooldown > 0.0f) slot.cooldown = std::max(0.0f, slot.cooldown - dt);
    }

    if (!casting_) return;
    if (cast_index_ >= slot_count || !slots_[cast_index_].spell) {
        casting_ = false;
        return;
    }
    const spell& which = *slots_[cast_index_].spell;
    if (moving && which.moving_interrupts) {
        cancel_cast();
        return;
    }
    switch (which.targeting) {
        case spell_targeting::single_target:
            if (target_.unit) {
                // A revive expects its target to be dead, so only other spells are cancelled by a
                // death.
                if (!target_.unit->is_alive() && which.effect != spell_effect::revive) {
                    cancel_cast();
                    return;
                }
                // The point follows the unit: a target that walks out of range cancels the cast,
                // and a release gets the latest position.
                target_.point = target_.unit->position();
                if (ground_distance(target_.point, caster_position) > which.range) {
                    cancel_cast();
                    return;
                }
            } else {
                if (!target_.has_point) {
                    cancel_cast();
                    return;
                }
                target_.point = caster_position;
            }
            break;
        case spell_targeting::self: break;
        default:
            // The aimed point is fixed here, so it is the caster walking away that cancels.
            if (ground_distance(target_.point, caster_position) > which.range) {
                cancel_cast();
                return;
            }
            break;
    }
    elapsed_ += dt;
    // With a cast time of 1.5 and steps of 0.5 the third update releases; time beyond the cast
    // time is dropped.
    if (elapsed_ >= which.cast_time) release_cast();
}

// The spell is copied and the state cleared before on_cancel runs, so the callback sees an idle
// bar. When no cast is running, only the target and the elapsed time are reset.
void cast_bar::cancel_cast() {
    std::optional<spell> cancelled;
    if (casting_ && cast_index_ < slot_count) cancelled = slots_[cast_index_].spell;
    casting_ = false;
    elapsed_ = 0.0f;
    target_ = spell_target{};
    if (cancelled && on_cancel) on_cancel(*cancelled);
}

void cast_bar::interrupt_cast() {
    if (casting_) cancel_cast();
}

void cast_bar::release_cast() {
    if (!casting_ || cast_index_ >= slot_count || !slots_[cast_index_].spell) {
        casting_ = false;
        return;
    }
    // Spell and target are taken out first, because the resets below empty target_ and on_release
    // may refill the slot.
    const spell released = *slots_[cast_index_].spell;
    const spell_target aimed = std::move(target_);
    casting_ = false;
    elapsed_ = 0.0f;
    target_ = spell_target{};

    // The same spell may sit in several slots; all of them go on cooldown together.
    for (cast_slot& slot : slots_) {
        if (slot.spell && slot.spell->id == released.id) slot.cooldown = released.cooldown;
    }
    slots_[cast_index_].cooldown = released.cooldown;
    global_cooldown_ = global_cooldown_seconds;
    // Kept by id apart from the slots, so clearing a slot and setting the spell again does not end
    // its cooldown.
    shared_cooldowns_[released.id] = released.cooldown;
    // The bar is idle again: the callback may start the next cast or refill the slots.
    if (on_release) on_release(released, aimed);
}

void cast_bar::set_slot(std::size_t slot, const spell& which) {
    if (slot >= slot_count) return;
    slots_[slot].spell = which;
    // A refilled slot keeps the cooldown its spell is still under.
    slots_[slot].cooldown = shared_cooldown(which.id);
}

void cast_bar::clear_slot(std::size_t slot) {
    if (slot >= slot_count) return;
    // Must precede the reset: cancel_cast reads the spell from the slot to pass it to on_cancel.
    if (casting_ && cast_index_ == slot) cancel_cast();
    slots_[slot].spell.reset();
    slots_[slot].cooldown = 0.0f;
}

const spell* cast_bar::spell_in_slot(std::size_t slot) const {
    if (slot >= slot_count || !slots_[slot].spell) return nullptr;
    return &*slots_[slot].spell;
}

// Looks at the slot's own cooldown only; during the global cooldown a ready slot is still refused
// by try_cast.
bool cast_bar::is_ready(std::size_t slot) const {
    return slot < slot_count && slots_[slot].spell && slots_[slot].cooldown <= 0.0f;
}

float cast_bar::cooldown_seconds(std::size_t slot) const {
    return slot < slot_count ? slots_[slot].cooldown : 0.0f;
}

float cast_bar::cooldown_fraction(std::size_t slot) const {
    const spell* which = spell_in_slot(slot);
    // Guards the division for spells without a cooldown. With 3 of 12 seconds left the result is
    // 0.25; it falls from 1 to 0.
    if (which == nullptr || !(which->cooldown > 0.0f)) return 0.0f;
    return std::clamp(slots_[slot].cooldown / which->cooldown, 0.0f, 1.0f);
}

const spell* cast_bar::casting_spell() const { return casting_ ? spell_in_slot(cast_index_) : nullptr; }

// Reads 1 when idle or when the spell has no cast time, so 1 alone does not prove that a cast is
// running.
float cast_bar::cast_progress() const {
    const spell* which = casting_spell();
    if (which == nullptr || !(which->cast_time > 0.0f)) return 1.0f;
    return std::clamp(elapsed_ / which->cast_time, 0.0f, 1.0f);
}

float cast_bar::shared_cooldown(const std::string& spell_id) const {
    const auto found = shared_cooldowns_.find(spell_id);
    return found != shared_cooldowns_.end() ? found->second : 0.0f;
}

}  // namespace quillmere
