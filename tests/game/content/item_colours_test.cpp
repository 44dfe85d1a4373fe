// Item colours by rarity and element, the glow strengths, and the colours looked up by item id.
#include <gtest/gtest.h>

#include "game/content/item_colours.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

using glm::vec3;

// Raw bytes are passed, so values past the last known one must still give an answer. Rarity
// colours run out after 3 and turn white, element colours after 5, while the glow keeps its top
// value of 1.35 from 3 upwards.
TEST(item_colours, tables_by_byte_with_white_outside_them) {
    struct row {
        int value;
        vec3 rarity;
        vec3 element;
        float glow;
    };
    const row rows[] = {
        {0, {0.92f, 0.92f, 0.9f}, {1, 1, 1}, 0.0f},
        {1, {0.35f, 0.62f, 1.0f}, {0.35f, 0.7f, 1.0f}, 0.45f},
        {2, {0.75f, 0.45f, 0.95f}, {1.0f, 0.55f, 0.15f}, 0.95f},
        {3, {1.0f, 0.62f, 0.18f}, {0.3f, 0.45f, 1.0f}, 1.35f},
        {4, {1, 1, 1}, {1.0f, 0.88f, 0.35f}, 1.35f},
        {5, {1, 1, 1}, {0.72f, 0.32f, 1.0f}, 1.35f},
        {6, {1, 1, 1}, {1, 1, 1}, 1.35f},
        {255, {1, 1, 1}, {1, 1, 1}, 1.35f},
    };
    for (const row& r : rows) {
        const auto b = static_cast<std::uint8_t>(r.value);
        EXPECT_EQ(r.rarity, quillmere::rarity_color(b)) << r.value;
        EXPECT_EQ(r.element, quillmere::element_color(b)) << r.value;
        EXPECT_FLOAT_EQ(r.glow, quillmere::rarity_glow(b)) << r.value;
    }
}

TEST(item_colours, by_item_id) {
    // Replaces the item list that the lookups by id read, so it must come before them. plain_edge
    // has no element and old_ring is a ring, the two cases where the glow falls back to the rarity
    // colour.
    ASSERT_TRUE(qm_test::use_items(R"([
  {"id": "frost_edge", "type": "sword", "rarity": "rare", "element": "ice"},
  {"id": "plain_edge", "type": "sword", "rarity": "epic"},
  {"id": "old_ring", "type": "ring", "rarity": "legendary", "element": "fire"}
])"));
    const vec3 rare(0.35f, 0.62f, 1.0f), epic(0.75f, 0.45f, 0.95f), ice(0.35f, 0.7f, 1.0f);
    EXPECT_EQ(glm::vec4(rare, 1.0f), quillmere::item_rarity_color("frost_edge"));
    EXPECT_EQ(glm::vec4(0.92f, 0.92f, 0.9f, 1.0f), quillmere::item_rarity_color("nothing"));
    // The element shows only once an upgrade makes the item glow; a ring never glows.
    EXPECT_EQ(rare, quillmere::item_glow_color("frost_edge", 0));
    EXPECT_EQ(ice, quillmere::item_glow_color("frost_edge", 2));
    EXPECT_EQ(epic, quillmere::item_glow_color("plain_edge", 3));
    EXPECT_EQ(vec3(1.0f, 0.62f, 0.18f), quillmere::item_glow_color("old_ring", 3));
    EXPECT_EQ(vec3(0.92f, 0.92f, 0.9f), quillmere::item_glow_color("nothing", 3));
    // This lookup takes no upgrade level, and gives a pale blue-white where the item has no
    // element or does not exist.
    EXPECT_EQ(ice, quillmere::element_glow_color("frost_edge"));
    EXPECT_EQ(vec3(0.92f, 0.95f, 1.0f), quillmere::element_glow_color("plain_edge"));
    EXPECT_EQ(vec3(0.92f, 0.95f, 1.0f), quillmere::element_glow_color("nothing"));
    // Empties the shared list again so that later tests do not find these ids.
    qm_test::use_items("[]");
}

}  // namespace
