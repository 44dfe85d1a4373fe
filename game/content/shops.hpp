#pragma once
// The two shops, their stock and their prices.
#include <cstdint>
#include <string>
#include <vector>

#include "game/content/items.hpp"

namespace quillmere {

struct shop {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> stock;
    float sell_back_cut = 0.0f;
    bool takes_anything = false;
    float price_multiplier = 1.0f;

    bool stocks(const std::string& item_id) const;
    bool takes(const item_definition& item) const;
    // What the shop asks; at least 1.
    std::int64_t sell_price(const item_definition& item, std::uint8_t level) const;
    // What the shop pays; 0 when it does not take the item.
    std::int64_t buy_price(const item_definition& item, std::uint8_t level) const;
};

// Rebuilt when the item catalogue's size has changed since the last build.
std::vector<shop>& shops();
const shop* find_shop(const std::string& id);
// The coin value at the level, at least 1.
std::int64_t item_base_price(const item_definition& item, std::uint8_t level);

}  // namespace quillmere
