/*
 * Maps rarity and element bytes to colours from fixed tables, and picks the colour of an item by
 * looking it up in the catalogue by id. The item functions turn the enums into bytes and go
 * through the same two colour functions, so the range checks sit in one place. Whether the element
 * colour wins for an upgraded item is decided by upgrade_glow in the item rules.
 */
#include "game/content/item_colours.hpp"

#include <algorithm>
#include <array>

#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"

namespace quillmere {

namespace {

const glm::vec3 white{1.0f, 1.0f, 1.0f};
const glm::vec3 no_element_glow{0.92f, 0.95f, 1.0f};

// Indexed by rarity byte.
const std::array<glm::vec3, 4> rarity_colours{{
    {0.92f, 0.92f, 0.9f},
    {0.35f, 0.62f, 1.0f},
    {0.75f, 0.45f, 0.95f},
    {1.0f, 0.62f, 0.18f},
}};

// Indexed by element byte; 0 (none) is white.
const std::array<glm::vec3, 6> element_colours{{
    {1.0f, 1.0f, 1.0f},
    {0.35f, 0.7f, 1.0f},
    {1.0f, 0.55f, 0.15f},
    {0.3f, 0.45f, 1.0f},
    {1.0f, 0.88f, 0.35f},
    {0.72f, 0.32f, 1.0f},
}};

const std::array<float, 4> rarity_glows{0.0f, 0.45f, 0.95f, 1.35f};

std::uint8_t byte(rarity value) { return static_cast<std::uint8_t>(value); }
std::uint8_t byte(element value) { return static_cast<std::uint8_t>(value); }

}  // namespace

glm::vec3 rarity_color(std::uint8_t rarity) {
    return rarity < rarity_colours.size() ? rarity_colours[rarity] : white;
}

glm::vec3 element_color(std::uint8_t element) {
    return element < element_colours.size() ? element_colours[element] : white;
}

// Values past the table take the strongest glow, whereas the colour functions fall back to white.
float rarity_glow(std::uint8_t n) { return rarity_glows[std::min<std::size_t>(n, rarity_glows.size() - 1)]; }

glm::vec4 item_rarity_color(const std::string& item_id) {
    const item_definition* item = find_item(item_id);
    return glm::vec4(rarity_color(item ? byte(item->rarity) : byte(rarity::common)), 1.0f);
}

glm::vec3 item_glow_color(const std::string& item_id, std::uint8_t level) {
    const item_definition* item = find_item(item_id);
    // A glow above zero needs an upgraded, held item that is not common. A rare fire sword at
    // level 1 shows the fire colour, while a fire ring keeps its rarity colour at any level. The
    // null test must come first, as item is read afterwards.
    if (item && upgrade_glow(item, level) > 0.0f && item->element != element::none) {
        return element_color(byte(item->element));
    }
    return rarity_color(item ? byte(item->rarity) : byte(rarity::common));
}

// Unlike item_glow_color, this ignores the upgrade level and never falls back to the rarity
// colour.
glm::vec3 element_glow_color(const std::string& item_id) {
    const item_definition* item = find_item(item_id);
    if (!item || item->element == element::none) return no_element_glow;
    return element_color(byte(item->element));
}

}  // namespace quillmere
