#pragma once
// How items are coloured wherever they show: by rarity and by element, and the glow of an
// upgraded item held by a hero. Plain tables, shared by the UI and the world's item visuals.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace quillmere {

// Common, rare, epic, legendary; white for any other value.
glm::vec3 rarity_color(std::uint8_t rarity);
// Ice, fire, lightning, holy, shadow for 1..5; white for none and any other value.
glm::vec3 element_color(std::uint8_t element);
// 0, 0.45, 0.95, 1.35; values above 3 count as 3.
float rarity_glow(std::uint8_t n);

// Alpha 1; the common colour for an id the catalogue lacks.
glm::vec4 item_rarity_color(const std::string& item_id);
// The element colour when the item has an element and glows at this level, else its rarity colour.
glm::vec3 item_glow_color(const std::string& item_id, std::uint8_t level);
// The element colour, or a cool white (0.92, 0.95, 1.0) for no element or an unknown id.
glm::vec3 element_glow_color(const std::string& item_id);

}  // namespace quillmere
