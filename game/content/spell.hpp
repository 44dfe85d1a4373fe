/*
 * Holds what one spell does, whom it can reach, what it costs and how its cast looks. Records come
 * either from make_spell, which starts from the defaults and fills them from a catalogue skill, or
 * from the constructors, which set the main numbers and leave the rest at their defaults. The
 * defaults are not those of skill_spell: range is 25 here and 28 there, for example.
 */
#pragma once
// The runtime record of one castable spell.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "game/world/status_kind.hpp"

namespace quillmere {

enum class spell_school : std::int32_t {
    arcane = 0,
    fire = 1,
    frost = 2,
    shadow = 3,
    holy = 4,
    nature = 5,
    physical = 6,
};

// Zero is self, while parse_spell_targeting falls back to single_target, so a zeroed value and an
// unknown word mean different things.
enum class spell_targeting : std::int32_t {
    self = 0,
    single_target = 1,
    ground_area = 2,
};

enum class spell_effect : std::int32_t {
    damage = 0,
    healing = 1,
    status = 2,
    dispel = 3,
    leap = 4,
    fetch = 5,
    close = 6,
    drain = 7,
    exchange = 8,
    revive = 9,
};

struct spell {
    std::string id;
    std::string name;
    spell_school school = spell_school::arcane;
    spell_targeting targeting = spell_targeting::single_target;
    spell_effect effect = spell_effect::damage;
    float power = 0.0f;
    // Tells how power is to be read. The visuals divide a power that does not scale by 40, so a
    // flat 40 looks as strong as a scaling 1.
    bool scales = false;
    bool share_of_their_health = false;
    float only_below = 0.0f;
    float keeps = 0.0f;
    bool players_only = false;
    bool needs_arrow = false;
    bool two_blades = false;
    std::string weapon;
    // May hold 0 or less; blow_count then reports one blow.
    std::int32_t strikes = 1;
    float status_chance = 1.0f;
    // There is no value for "no status": the default is might for ten seconds. make_spell sets the
    // seconds to 0 when a spell's blows carry no status.
    status_kind status = status_kind::might;
    float status_seconds = 10.0f;
    float radius = 0.0f;
    float range = 25.0f;
    float cast_time = 0.0f;
    float cooldown = 1.5f;
    float mana_cost = 0.0f;
    std::string animation = "Interact";
    float animation_speed = 1.0f;
    bool fit_animation = true;
    // The opposite sense of while_moving in skill_spell; make_spell flips it.
    bool moving_interrupts = true;
    glm::vec3 colour{0.6f, 0.6f, 1.0f};

    spell() = default;

    // The timing and distance numbers come as cooldown, cast_time, range, radius:
    // the reverse of the order the fields are declared in.
    spell(const std::string& id_, const std::string& name_, spell_school school_, spell_targeting targeting_,
          spell_effect effect_, float power_, float cooldown_, float cast_time_, float range_, float radius_,
          const std::string& animation_, const glm::vec3& colour_)
        : id(id_),
          name(name_),
          school(school_),
          targeting(targeting_),
          effect(effect_),
          power(power_),
          radius(radius_),
          range(range_),
          cast_time(cast_time_),
          cooldown(cooldown_),
          animation(animation_),
          colour(colour_) {}

    // A spell at a single target.
    spell(const std::string& id_, const std::string& name_, spell_school school_, spell_effect effect_,
          float power_, float cooldown_, float cast_time_, float range_, float radius_,
          const std::string& animation_, const glm::vec3& colour_)
        : spell(id_, name_, school_, spell_targeting::single_target, effect_, power_, cooldown_, cast_time_,
                range_, radius_, animation_, colour_) {}

    // The number of blows a cast is reported as.
    std::int32_t blow_count() const { return strikes < 1 ? 1 : strikes; }
};

}  // namespace quillmere
