#pragma once
// Timed status effects on a unit: the effect record, the periodic ticks they deliver and the
// per-unit list with its add/refresh rules, removals and the factors combat and movement read.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/status_kind.hpp"

namespace quillmere {

struct status_effect {
    status_kind kind = status_kind::ward;
    float power = 0.0f;  // meaning depends on the kind; per second for periodic kinds
    float time_left = 0.0f;
    float pending = 0.0f;  // periodic amount accumulated since the last tick
    std::string id;
    std::string display_name;
    std::string visual;
    bool stacking = false;  // matched by id only
    std::uint32_t source_id = 0;
    bool marked = false;
};

// One periodic delivery: healing for renewal, damage for affliction.
struct status_tick {
    status_kind kind = status_kind::renewal;
    float amount = 0.0f;
    std::string id;
    std::uint32_t source_id = 0;
};

class status_list {
public:
    // True when appended; false when it refreshed a harmful effect or a beneficial one refused it.
    bool add(const status_effect& effect);
    // Advances every effect by dt, fills `ticks` with the deliveries due now, drops ended effects.
    void update(float dt, std::vector<status_tick>& ticks);
    void clear();

    bool remove_kind(status_kind kind);
    bool remove_marked();
    bool has_beneficial_named(const std::string& text) const;
    bool remove_beneficial_named(const std::string& text);
    // Strongest first; returns how many went.
    int dispel(bool harmful, int count);
    // Lets the wards soak the amount; returns what gets through.
    float absorb(float amount);

    float total_power(status_kind kind) const;
    bool has(status_kind kind) const;
    float attack_factor() const;
    float damage_taken_factor() const;
    float speed_factor() const;
    float evasion_chance() const;
    std::uint32_t taunted_by() const;
    int burning_stacks() const;
    bool is_incapacitated() const;
    bool is_hidden() const { return has(status_kind::hidden); }
    bool is_seeing() const { return has(status_kind::seeing); }
    bool is_encased() const { return has(status_kind::encased); }
    bool is_unfaltering() const { return has(status_kind::unfaltering); }

    const std::vector<status_effect>& effects() const { return effects_; }
    bool empty() const { return effects_.empty(); }
    float clock() const { return clock_; }

    // Fire: up to three stacks, a fourth refreshes the one closest to running out.
    void add_burning(std::uint32_t source_id, const std::string& visual, float x);
    // Lightning: a short stun, never on top of a running one.
    void add_shocked(std::uint32_t source_id);
    // Ice: a slow that a second frostbite refreshes.
    void add_frostbite(std::uint32_t source_id);

private:
    std::vector<status_effect> effects_;
    float clock_ = 0.0f;
};

}  // namespace quillmere
