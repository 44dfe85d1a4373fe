#include "game/content/item_colours.hpp"

#include <algorithm>
#include <array>

#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"

namespace quillmere {

namespace {

constexpr std::array<glm::vec3, 4> rarity_colours{{
    {0.92f, 0.92f, 0.9f},   // common
    {0.35f, 0.62f, 1.0f},   // rare
    {0.75f, 0.45f, 0.95f},  // epic
    {1.0f, 0.62f, 0.18f},   // legendary
}};

constexpr std::array<glm::vec3, 6> element_colours{{
    {1.0f, 1.0f, 1.0f},    // none
    {0.35f, 0.7f, 1.0f},   // ice
    {1.0f, 0.55f, 0.15f},  // fire
    {0.3f, 0.45f, 1.0f},   // lightning
    {1.0f, 0.88f, 0.35f},  // holy
    {0.72f, 0.32f, 1.0f},  // shadow
}};

constexpr std::array<float, 4> rarity_glows{0.0f, 0.45f, 0.95f, 1.35f};

glm::vec3 rarity_of(const item_definition* item) {
    return rarity_color(static_cast<std::uint8_t>(item ? item->rarity : rarity::common));
}

}  // namespace

glm::vec3 rarity_color(std::uint8_t rarity) {
    return rarity < rarity_colours.size() ? rarity_colours[rarity] : glm::vec3(1.0f);
}

glm::vec3 element_color(std::uint8_t element) {
    return element < element_colours.size() ? element_colours[element] : glm::vec3(1.0f);
}

float rarity_glow(std::uint8_t rarity) { return rarity_glows[std::min<std::size_t>(rarity, 3)]; }

glm::vec4 item_rarity_color(const std::string& item_id) { return glm::vec4(rarity_of(find_item(item_id)), 1.0f); }

glm::vec3 item_glow_color(const std::string& item_id, std::uint8_t level) {
    const item_definition* item = find_item(item_id);
    if (item && upgrade_glow(item, level) > 0.0f && item->element != element::none) {
        return element_color(static_cast<std::uint8_t>(item->element));
    }
    return rarity_of(item);
}

glm::vec3 element_glow_color(const std::string& item_id) {
    const item_definition* item = find_item(item_id);
    if (!item || item->element == element::none) {
        return {0.92f, 0.95f, 1.0f};
    }
    return element_color(static_cast<std::uint8_t>(item->element));
}

}  // namespace quillmere
