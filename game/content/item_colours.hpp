#pragma once
// The colours of items by rarity and element, and the glow of an upgraded weapon: plain data
// shared by the UI (names, rows, tooltips) and the world's held-item visuals.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace quillmere {

// By rarity byte: common, rare, epic, legendary; white for other values.
glm::vec3 rarity_color(std::uint8_t rarity);
// By element byte: ice, fire, lightning, holy, shadow; white for none and other values.
glm::vec3 element_color(std::uint8_t element);
// Glow strength by rarity byte; values above legendary count as legendary.
float rarity_glow(std::uint8_t rarity);

// The rarity colour of a catalogue item (alpha 1), common for an unknown id.
glm::vec4 item_rarity_color(const std::string& item_id);
// An upgraded item with an element glows in the element's colour, anything else in its rarity's.
glm::vec3 item_glow_color(const std::string& item_id, std::uint8_t level);
// The element's colour, or a cold white for an unknown id or an item without element.
glm::vec3 element_glow_color(const std::string& item_id);

}  // namespace quillmere
