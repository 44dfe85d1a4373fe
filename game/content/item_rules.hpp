#pragma once
// The item vocabulary and the rules computed from an item definition.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/content/items.hpp"

namespace quillmere {

// Names and parsers; every compare is exact and case-sensitive.
const char* item_kind_name(item_kind kind);
item_kind parse_item_kind(const std::string& text);
const char* rarity_name(rarity value);
bool parse_rarity(const std::string& text, rarity& out);
// The items.json reading: "junk" and anything unknown are common.
rarity parse_item_rarity(const std::string& text);
const char* element_name(element value);
element parse_element(const std::string& text);
const char* equipment_slot_name(equipment_slot slot);
equipment_slot parse_equipment_slot(const std::string& text);
equipment_slot equipment_slot_of_kind(item_kind kind);
// weapon, offhand, armor, necklace, ring_left, ring_right
const std::array<equipment_slot, 6>& equipment_slot_order();
bool is_held_kind(item_kind kind);

// Who may hold or wear what.
bool is_two_handed(const item_definition& item);
bool is_one_handed_melee(const item_definition& item);
bool item_fits_slot(const item_definition& item, equipment_slot slot);
bool class_may_dual_wield(const std::string& class_name, const item_definition& item);
std::vector<item_kind> class_weapon_kinds(const std::string& class_name);
bool class_may_use_kind(const std::string& class_name, item_kind kind);
bool class_may_use_item(const std::string& class_name, const item_definition& item);

// Upgrades. The coin value grows without a cap on the level but saturates at the 64-bit limits.
std::int64_t item_value_at_level(const item_definition& item, std::uint8_t level);
std::int32_t scale_by_upgrade(std::int32_t n, std::uint8_t level);
std::int32_t item_defence_at_level(const item_definition& item, std::uint8_t level);
attributes item_grants_at_level(const item_definition& item, std::uint8_t level);
float upgrade_factor(std::uint8_t level);
float upgrade_chance(int tier);
float upgrade_glow(const item_definition* item, std::uint8_t level);
float element_damage_factor(const item_definition* item, const std::string& school);
item_hold default_grip_transform();

// A double taken toward zero into the 64-bit range, saturating at its ends.
std::int64_t saturate_to_int64(double value);
// A double into single precision, held at the largest finite floats instead of overflowing.
float saturate_to_float(double value);

}  // namespace quillmere
