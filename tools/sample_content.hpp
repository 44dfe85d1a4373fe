#pragma once
// A small sample content set made by code for the local demo: the item catalogue (every item the
// starting kits and the merchant name), skills in schools for the four callings, a quest, two
// skins (one with a body of its own), simple rigged bodies for the callings, creature models, the
// loot chest, two small levels and the launcher's and hero screen's background levels. Paths are
// relative to the folder beside the programs ("assets/...", "levels/...").
#include <cstdint>
#include <map>
#include <string>

namespace quillmere::tools {

struct sample_creature;

// Relative path -> file bytes.
using content_files = std::map<std::string, std::string>;

content_files make_sample_content();

// The sample item catalogue's text (assets/items/items.json), for a world that hands out its items.
std::string sample_item_catalogue();

// The level a sample creature has in its level file (its kind's), which the demo world gives it too.
std::uint16_t sample_creature_level(const sample_creature& c);

}  // namespace quillmere::tools
