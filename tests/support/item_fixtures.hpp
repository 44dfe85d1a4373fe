/*
 * Supplies a JSON item list, a loader that puts such a list into the game's item catalogue, and
 * short builders for attributes and item stacks. The catalogue is shared state outside these
 * helpers, so a test calls use_items() before it relies on any id.
 */
#pragma once
// Small item catalogues for inventory, loot and snapshot tests, loaded from JSON made here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/content/attributes.hpp"
#include "game/content/items.hpp"
#include "game/world/item_stack.hpp"

namespace qm_test {

// Covers every distinction the carrying and wearing rules make.
inline const char* gear_items_json() {
    // Some entries are set at limits: heavy_plate needs 20 strength and grants 30, so counting its
    // own grant would meet its need, and twin_charm's stack_max of 2 makes a third one overflow a
    // stack.
    return R"([
  {"id": "potion", "type": "consumable", "stack_max": 20},
  {"id": "ore", "type": "material", "stack_max": 20, "upgradeable": true},
  {"id": "soul_gem", "type": "material", "stack_max": 20, "bound": true},
  {"id": "iron_sword", "type": "sword", "grants": {"strength": 5}},
  {"id": "broadsword", "type": "sword", "grants": {"strength": 2}},
  {"id": "fire_dagger", "type": "dagger", "element": "fire", "grants": {"strength": 5}},
  {"id": "ice_dagger", "type": "dagger", "element": "ice"},
  {"id": "great_axe", "type": "axe", "two_handed": true, "element": "fire"},
  {"id": "long_bow", "type": "bow"},
  {"id": "oak_staff", "type": "staff"},
  {"id": "oak_shield", "type": "shield", "grants": {"strength": 5}, "defence": 7},
  {"id": "prayer_book", "type": "book"},
  {"id": "leather_armor", "type": "armor", "defence": 7, "grants": {"dexterity": 3}},
  {"id": "heavy_plate", "type": "armor", "defence": 20, "requires": {"strength": 20}, "grants": {"strength": 30}},
  {"id": "rogue_cloak", "type": "armor", "classes": ["rogue"]},
  {"id": "gold_ring", "type": "ring", "grants": {"intelligence": 4}},
  {"id": "silver_ring", "type": "ring"},
  {"id": "amulet", "type": "necklace", "defence": 1},
  {"id": "oath_blade", "type": "sword", "bound": true},
  {"id": "twin_charm", "type": "material", "stack_max": 2}
])";
}

// Loads a catalogue from a JSON item list; an empty list empties the catalogue.
inline bool use_items(const std::string& json) {
    // Only the exact text "[]" takes this path; "[ ]" goes to the loader like any other list.
    if (json == "[]") {
        quillmere::item_catalogue().clear();
        return true;
    }
    return quillmere::load_items_from_text(json);
}

inline quillmere::attributes attrs(int health, int strength, int dexterity, int intelligence) {
    quillmere::attributes a;
    a.health = health;
    a.strength = strength;
    a.dexterity = dexterity;
    a.intelligence = intelligence;
    return a;
}

inline quillmere::item_stack stack(const std::string& id, int count, int level = 0, int bound = 0) {
    // Braces refuse a narrowing int, hence the casts. Level and bound must lie in 0 to 255, as
    // larger values wrap: 300 becomes 44.
    return quillmere::item_stack{id, count, static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(bound)};
}

}  // namespace qm_test
