#pragma once
// Everything in a loaded level that cannot work in the game, as plain sentences. Reports only:
// the level is still built whatever the list holds.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/level/level.hpp"

namespace quillmere {

// Problems in a fixed order of checks; with an empty asset root no file is looked for.
std::vector<std::string> validate_level(const level& level, const std::string& asset_root);
// "@junk" is common, a rarity tag its rarity, an item id the item's rarity; false (rarity
// untouched) for anything the catalogue does not know.
bool drop_entry_rarity(const std::string& item, std::uint8_t& rarity);
// prefix_1, prefix_2, ...: the first that no element of the level uses as its id.
std::string fresh_level_id(const level& level, const std::string& prefix);

}  // namespace quillmere
