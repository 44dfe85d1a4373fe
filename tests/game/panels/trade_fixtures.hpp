#pragma once
// What the trading windows' tests share: a small catalogue covering the distinctions the windows
// make (drinks, stacking, upgradeable, bound, requirements, a calling's weapon), and a warrior's
// bag written in a short notation.
#include <string>
#include <vector>

#include "game/world/inventory.hpp"
#include "tests/support/item_fixtures.hpp"

namespace qm_test {

inline const char* panel_items_json() {
    return R"([
  {"id": "potion", "name": "Red Potion", "type": "consumable", "stack_max": 20, "value": 5, "drink": {"health": 0.5}},
  {"id": "ore", "name": "Ore", "type": "material", "stack_max": 20, "value": 4, "upgradeable": true},
  {"id": "soul_gem", "name": "Soul Gem", "type": "material", "stack_max": 20, "bound": true},
  {"id": "iron_sword", "name": "Iron Sword", "type": "sword", "rarity": "rare", "element": "fire", "value": 40,
   "upgradeable": true, "grants": {"strength": 4}},
  {"id": "plain_ring", "name": "Plain Ring", "type": "ring", "upgradeable": true},
  {"id": "leather_armor", "name": "Leather Armour", "type": "armor", "defence": 7, "value": 30},
  {"id": "heavy_plate", "name": "Heavy Plate", "type": "armor", "defence": 20, "requires": {"strength": 20, "dexterity": 8}},
  {"id": "oak_staff", "name": "Oak Staff", "type": "staff"},
  {"id": "gold_ring", "name": "Gold Ring", "type": "ring", "grants": {"intelligence": 4}},
  {"id": "crown", "name": "Crown", "type": "material", "stack_max": 20, "value": 9000000000000000000}
])";
}

// A warrior with strength 10 and the given bag; cells not named stay empty.
inline quillmere::inventory warrior_with(const std::vector<std::pair<int, quillmere::item_stack>>& cells,
                                         std::int64_t coins = 0) {
    quillmere::inventory items;
    items.set_owner("warrior", attrs(5, 10, 5, 5));
    std::vector<quillmere::item_stack> bag(quillmere::inventory::bag_size);
    for (const auto& [index, s] : cells) bag[static_cast<std::size_t>(index)] = s;
    items.set_bag(bag);
    items.set_coins(coins);
    return items;
}

// Loads the panel catalogue for the life of a test.
struct panel_catalogue {
    panel_catalogue() { use_items(panel_items_json()); }
    ~panel_catalogue() { use_items("[]"); }
    panel_catalogue(const panel_catalogue&) = delete;
    panel_catalogue& operator=(const panel_catalogue&) = delete;
};

}  // namespace qm_test
