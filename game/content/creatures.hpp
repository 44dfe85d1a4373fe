/*
 * Declares the fixed content tables and the starting gear of a class. The accessors return
 * references to data that lives until the program ends, so callers may keep pointers into it,
 * while the kit functions return fresh copies.
 */
#pragma once
// Built-in content tables: creature kinds and scales, villager figures, NPC roles and starting kits.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmere {

struct creature_kind {
    float max_health = 0.0f;
    float size = 0.0f;
    std::int32_t level = 0;
};

using creature_kind_table = std::unordered_map<std::string, creature_kind>;
using creature_scale_table = std::unordered_map<std::string, float>;

const creature_kind_table& creature_kinds();
// Lacks the creatures that are drawn at their size, so a failed lookup here does not mean an
// unknown creature.
const creature_scale_table& creature_scales();

struct villager_kind {
    std::string id;
    std::string display_name;
    std::string model;
    float scale = 0.62f;
    std::string idle_clip = "Idle";
};

const std::vector<villager_kind>& villager_kinds();
// Null when no villager has this id.
const villager_kind* find_villager_kind(const std::string& id);

struct npc_role {
    std::string key;
    std::string description;
};

const std::vector<npc_role>& npc_roles();

struct kit_item {
    std::string item;
    std::int32_t count = 0;
    bool flag = false;
};

std::string starting_weapon(const std::string& class_name);
std::vector<kit_item> starting_kit(const std::string& class_name);

}  // namespace quillmere
