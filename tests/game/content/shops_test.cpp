/*
 * Checks the two built-in shops, their price rules, and the outfitter's stock, which is derived
 * from the global item catalogue. Each test on the built-in shops loads item text first, because
 * that catalogue is shared state. Prices go from an item's value and level to a base price, and
 * from there to what a shop asks and what it pays.
 */
#include "game/content/shops.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillmere;

// Makes an item with the fixed id "thing", which the hand-made shop below stocks.
item_definition priced(std::int64_t value, rarity grade = rarity::common) {
    item_definition item;
    item.id = "thing";
    item.value = value;
    item.rarity = grade;
    return item;
}

// Shop ids and stocked item ids are matched with case, so "Merchant" is a display name but not a
// key.
TEST(shops, built_in_shops_and_lookup) {
    ASSERT_TRUE(load_items_from_text("[{\"id\": \"x\"}]"));
    const shop* merchant = find_shop("merchant");
    ASSERT_NE(merchant, nullptr);
    EXPECT_EQ(merchant->name, "Merchant");
    EXPECT_EQ(merchant->stock.size(), 6u);
    EXPECT_TRUE(merchant->stocks("arrow"));
    EXPECT_FALSE(merchant->stocks("Arrow"));
    EXPECT_EQ(find_shop("Merchant"), nullptr);
    EXPECT_EQ(find_shop(""), nullptr);
    ASSERT_NE(find_shop("outfitter"), nullptr);
    EXPECT_EQ(shops().size(), 2u);
}

TEST(shops, prices) {
    ASSERT_TRUE(load_items_from_text("[{\"id\": \"x\"}]"));
    const shop& merchant = *find_shop("merchant");
    const shop& outfitter = *find_shop("outfitter");
    struct price_case {
        const char* what;
        const shop* seller;
        item_definition item;
        std::uint8_t level;
        std::int64_t asks;
        std::int64_t pays;
    };
    // The outfitter asks 1.5 times the base price, and twice that for rare or epic. Level 1
    // triples the base: value 10 gives 30, so a common item costs 45 and a rare one 90. Both shops
    // pay 0.8 of the base whatever the rarity, here 24. Halves round up: value 3 asks 4.5, which
    // becomes 5, and pays 2.4, which becomes 2. No price in the table falls under 1.
    const price_case cases[] = {
        {"merchant, value 10", &merchant, priced(10), 0, 10, 8},
        {"outfitter, common", &outfitter, priced(10), 0, 15, 8},
        {"outfitter, rare", &outfitter, priced(10, rarity::rare), 0, 30, 8},
        {"outfitter, common +1", &outfitter, priced(10), 1, 45, 24},
        {"outfitter, rare +1", &outfitter, priced(10, rarity::rare), 1, 90, 24},
        {"outfitter, epic", &outfitter, priced(10, rarity::epic), 0, 30, 8},
        {"merchant, value 0", &merchant, priced(0), 0, 1, 1},
        {"merchant, value -5", &merchant, priced(-5), 2, 1, 1},
        {"outfitter, odd half", &outfitter, priced(3), 0, 5, 2},
        // Saturated values: 0.8 of 2^63 in single precision is paid back.
        {"merchant, huge level", &merchant, priced(10), 250, std::numeric_limits<std::int64_t>::max(),
         7378697739434983424},
        {"outfitter, huge value", &outfitter, priced(std::numeric_limits<std::int64_t>::max(), rarity::rare), 0,
         std::numeric_limits<std::int64_t>::max(), 7378697739434983424},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.seller->sell_price(c.item, c.level), c.asks) << c.what;
        EXPECT_EQ(c.seller->buy_price(c.item, c.level), c.pays) << c.what;
    }
    EXPECT_EQ(item_base_price(priced(-3), 0), 1);

    shop picky;
    picky.stock = {"thing"};
    // The cut is held between 0 and 1. At 1.5 nothing is left of 100 and the minimum of 1 applies;
    // at -0.5 the shop pays the full 100, not 150.
    picky.sell_back_cut = 1.5f;
    EXPECT_EQ(picky.buy_price(priced(100), 0), 1);
    picky.sell_back_cut = -0.5f;
    EXPECT_EQ(picky.buy_price(priced(100), 0), 100);
    item_definition other = priced(100);
    other.id = "other";
    EXPECT_FALSE(picky.takes(other));
    // A price of 0 means the shop does not take the item, which keeps it apart from the minimum
    // price of 1.
    EXPECT_EQ(picky.buy_price(other, 0), 0);
    // A multiplier below 1 does not bring the asking price under the base price.
    picky.price_multiplier = 0.5f;
    EXPECT_EQ(picky.sell_price(priced(100), 0), 100);
}

TEST(shops, outfitter_stock_follows_the_catalogue) {
    ASSERT_TRUE(load_items_from_text(R"([
        {"id": "potion", "type": "consumable"},
        {"id": "ore", "type": "material"},
        {"id": "pebble"}
    ])"));
    // Consumables, materials and items without a type do not qualify, so the stock can be empty
    // while the shop itself is still found.
    EXPECT_TRUE(find_shop("outfitter")->stock.empty());

    ASSERT_TRUE(load_items_from_text(R"([
        {"id": "potion", "type": "consumable"},
        {"id": "sword_a", "name": "A", "type": "sword"},
        {"id": "ring_r", "name": "R", "type": "ring", "rarity": "rare"},
        {"id": "epic_axe", "type": "axe", "rarity": "epic"},
        {"id": "junk_axe", "type": "axe", "junk": true},
        {"id": "old_axe", "type": "axe", "retired": true},
        {"id": "bound_axe", "type": "axe", "bound": true}
    ])"));
    // Common and rare gear is stocked in catalogue order; the epic, junk, retired and bound axes
    // are left out.
    EXPECT_EQ(find_shop("outfitter")->stock, (std::vector<std::string>{"sword_a", "ring_r"}));

    // One more qualifying item is seen on the next lookup.
    item_definition extra;
    extra.id = "cloak";
    extra.name = "Cloak";
    extra.kind = item_kind::armor;
    // This bypasses the loader, so the stock has to be brought up to date by the lookup and not
    // just on loading.
    item_catalogue().push_back(extra);
    EXPECT_EQ(find_shop("outfitter")->stock, (std::vector<std::string>{"sword_a", "ring_r", "cloak"}));
}

}  // namespace
