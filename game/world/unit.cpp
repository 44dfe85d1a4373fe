/*
 * Holds the health, mana and combat numbers of a unit and keeps them within their limits. Damage
 * arrives here as a final amount: armour, wards and status factors are not applied. Both
 * take_damage and set_health can kill, and both go through die; only revive makes the unit alive
 * again.
 */
#include "game/world/unit.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

std::uint32_t unit_id_counter = 1;

// At least `floor`; a value that is not a number falls to the floor.
float at_least(float value, float floor) { return value > floor ? value : floor; }

}  // namespace

std::uint32_t next_unit_id() { return unit_id_counter++; }

unit::unit(const std::string& name, quillmere::faction side, float max_health)
    : id_(next_unit_id()),
      name_(name),
      faction_(side),
      max_health_(at_least(max_health, 1.0f)),
      health_(max_health_) {}

unit::~unit() = default;

void unit::revive(float fraction) {
    alive_ = true;
    statuses_.clear();
    // Half of 120 gives 60. A fraction of zero, or one that is not a number, still leaves 1
    // health.
    health_ = std::min(max_health_, at_least(fraction * max_health_, 1.0f));
}

float unit::mana_fraction() const {
    if (!(max_mana_ > 0.0f)) return 0.0f;
    return std::clamp(mana_ / max_mana_, 0.0f, 1.0f);
}

float unit::take_damage(float amount) {
    if (!alive_ || !std::isfinite(amount) || amount <= 0.0f) return 0.0f;
    const float taken = std::min(amount, health_);
    health_ -= taken;
    // The hook runs before the death check, so on a lethal blow it still sees the unit alive, at
    // zero health.
    on_damaged(taken);
    if (health_ <= 0.0f) {
        health_ = 0.0f;
        die();
    }
    return taken;
}

float unit::heal(float amount) {
    if (!alive_ || !std::isfinite(amount) || amount <= 0.0f) return 0.0f;
    const float added = std::min(amount, max_health_ - health_);
    health_ += added;
    on_healed(added);
    return added;
}

// Calls neither on_damaged nor on_healed; only a death reaches a hook from here.
void unit::set_health(float value) {
    if (std::isnan(value)) return;
    health_ = std::min(std::max(value, 0.0f), max_health_);
    if (alive_ && health_ <= 0.0f) die();
}

void unit::set_max_health(float value) {
    // The minimum of 1 keeps health_fraction from dividing by zero.
    max_health_ = at_least(value, 1.0f);
    health_ = std::min(health_, max_health_);
}

void unit::set_attack(float value) { attack_ = at_least(value, 1.0f); }

void unit::set_armour(float value) { armour_ = at_least(value, 0.0f); }

void unit::set_mana(float value) { mana_ = std::min(at_least(value, 0.0f), max_mana_); }

void unit::set_max_mana(float value) {
    max_mana_ = at_least(value, 1.0f);
    mana_ = std::min(mana_, max_mana_);
}

bool unit::spend_mana(float cost) {
    if (cost <= 0.0f) return true;
    // Written as a negation so that a cost that is not a number is refused.
    if (!(cost <= mana_)) return false;
    mana_ -= cost;
    return true;
}

float unit::restore_mana(float amount) {
    if (!(amount > 0.0f)) return 0.0f;
    const float added = std::min(amount, max_mana_ - mana_);
    mana_ += added;
    return added;
}

void unit::die() {
    // Cleared before the hook, so damage dealt from within on_died cannot kill the unit twice.
    alive_ = false;
    statuses_.clear();
    on_died();
}

remote_avatar::remote_avatar(std::uint32_t server_id, const std::string& name, quillmere::faction side,
                             float max_health)
    : unit(name, side, max_health), server_id_(server_id) {}

}  // namespace quillmere
