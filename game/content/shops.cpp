/*
 * Builds the merchant and the outfitter and works out what they ask and pay. The merchant's stock
 * is a fixed list, while the outfitter's is filtered from the item catalogue, so shops() compares
 * the catalogue's size with that of the last build before handing the list out. Both prices start
 * from item_base_price and are kept at 1 or more for an item the shop deals in.
 */
#include "game/content/shops.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "game/content/item_rules.hpp"

namespace quillmere {

namespace {

struct shop_list {
    std::vector<shop> list;
    // Unset until the first build, so that an empty catalogue, with a count of 0, still gets its
    // shops built.
    std::optional<std::size_t> built_for;
};

shop_list& shop_state() {
    static shop_list state;
    return state;
}

shop make_merchant() {
    shop merchant;
    merchant.id = "merchant";
    merchant.name = "Merchant";
    merchant.description = "Draughts and arrows, and I will take anything you are done with.";
    merchant.stock = {"potion_health_small", "potion_health", "potion_mana_small",
                      "potion_mana",         "potion_swiftness", "arrow"};
    merchant.sell_back_cut = 0.2f;
    merchant.takes_anything = true;
    merchant.price_multiplier = 1.0f;
    return merchant;
}

shop make_outfitter() {
    shop outfitter;
    outfitter.id = "outfitter";
    outfitter.name = "Outfitter";
    outfitter.description =
        "Common and rare, for every trade. Wear it, or feed it to the altar -- your coin either way.";
    for (const auto& item : all_items()) {
        // Only kinds with an equipment slot are stocked, and of those only common and rare items
        // that are not junk, retired or bound.
        if (equipment_slot_of_kind(item.kind) == equipment_slot::none) continue;
        if (item.junk || item.retired || item.bound) continue;
        if (item.rarity != rarity::common && item.rarity != rarity::rare) continue;
        outfitter.stock.push_back(item.id);
    }
    outfitter.sell_back_cut = 0.2f;
    outfitter.takes_anything = true;
    outfitter.price_multiplier = 3.0f;
    return outfitter;
}

}  // namespace

bool shop::stocks(const std::string& item_id) const {
    return std::find(stock.begin(), stock.end(), item_id) != stock.end();
}

bool shop::takes(const item_definition& item) const { return takes_anything || stocks(item.id); }

std::int64_t item_base_price(const item_definition& item, std::uint8_t level) {
    return std::max<std::int64_t>(item_value_at_level(item, level), 1);
}

std::int64_t shop::sell_price(const item_definition& item, std::uint8_t level) const {
    // A multiplier below 1 counts as 1. With a base of 5, the outfitter asks 15 for a rare item (5
    // x 3) and 8 for a common one (7.5 rounded).
    double m = std::max(price_multiplier, 1.0f);
    if (id == "outfitter" && item.rarity == rarity::common) m = 1.5;
    const double price = std::round(static_cast<double>(item_base_price(item, level)) * m);
    return std::max<std::int64_t>(saturate_to_int64(price), 1);
}

std::int64_t shop::buy_price(const item_definition& item, std::uint8_t level) const {
    if (!takes(item)) return 0;
    // The cut is held between 0 and 1. At 0.2 a base of 7 pays 5 (5.6 rounded down), and a base of
    // 1 still pays 1 through the minimum below.
    const float k = sell_back_cut < 0.0f ? 1.0f : sell_back_cut > 1.0f ? 0.0f : 1.0f - sell_back_cut;
    const float base = static_cast<float>(item_base_price(item, level));
    const float price = std::floor(base * k);
    return std::max<std::int64_t>(saturate_to_int64(price), 1);
}

std::vector<shop>& shops() {
    shop_list& state = shop_state();
    const std::size_t count = all_items().size();
    if (state.built_for == count) return state.list;
    state.built_for = count;
    state.list.resize(2);
    // Both shops are assigned into existing elements, so after the first build a rebuild changes
    // what an earlier find_shop pointer shows.
    state.list[0] = make_merchant();
    state.list[1] = make_outfitter();
    return state.list;
}

const shop* find_shop(const std::string& id) {
    for (const auto& candidate : shops()) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

}  // namespace quillmere
