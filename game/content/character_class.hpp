#pragma once
// The four callings: their records, built-in spells and the registry that holds them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "game/content/spell.hpp"

namespace quillmere {

enum class character_class_id : std::int32_t {
    magician = 0,
    rogue = 1,
    warrior = 2,
    priest = 3,
};

// "magician", "rogue", "warrior", "priest"; "unknown" for any other value.
const char* character_class_id_name(character_class_id id);
// Exact match of the four names; false with the id untouched otherwise.
bool parse_character_class_id(const std::string& text, character_class_id& id);
const std::vector<character_class_id>& all_character_class_ids();

// The eight clip names of a calling.
struct animation_set {
    std::string idle = "Idle";
    std::string walk = "Walk";
    std::string run = "Run";
    std::string death = "Death";
    std::string hit = "RecieveHit";
    std::string casting = "Spell1";
    std::string rest;
    std::string stunned = "Stunned2";
};

inline constexpr std::size_t class_spell_slots = 8;

struct character_class {
    character_class_id id = character_class_id::magician;
    std::string name;
    std::string model;
    std::string weapon_node;
    std::string weapon_bone = "Weapon.R";
    std::string offhand_bone = "Fist.L";
    float scale = 1.0f;
    float max_health = 100.0f;
    float run_speed = 4.5f;
    glm::vec3 colour{1.0f, 1.0f, 1.0f};
    animation_set clips;
    std::array<std::optional<spell>, class_spell_slots> spells;

    // Slots that hold a spell.
    int spell_count() const;
};

character_class make_magician();
character_class make_rogue();
character_class make_warrior();
character_class make_priest();

using character_class_registry = std::unordered_map<character_class_id, character_class>;

// Built on first use; never changes afterwards.
const character_class_registry& character_classes();
// An id the registry lacks gives the magician.
const character_class& character_class_of(character_class_id id);
// A spell of one of the built-in classes, or null.
const spell* find_builtin_spell(const std::string& id);

}  // namespace quillmere
