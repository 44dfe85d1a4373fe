#include "game/content/item_colours.hpp"

#include <gtest/gtest.h>

#include "tests/support/item_fixtures.hpp"

namespace {

using glm::vec3;

TEST(item_colours, by_rarity_and_element_with_white_beyond_the_tables) {
    EXPECT_EQ(vec3(0.92f, 0.92f, 0.9f), quillmere::rarity_color(0));
    EXPECT_EQ(vec3(1.0f, 0.62f, 0.18f), quillmere::rarity_color(3));
    EXPECT_EQ(vec3(1.0f), quillmere::rarity_color(4));
    EXPECT_EQ(vec3(1.0f), quillmere::element_color(0));
    EXPECT_EQ(vec3(1.0f, 0.55f, 0.15f), quillmere::element_color(2));
    EXPECT_EQ(vec3(0.72f, 0.32f, 1.0f), quillmere::element_color(5));
    EXPECT_EQ(vec3(1.0f), quillmere::element_color(6));
    const float glows[] = {0.0f, 0.45f, 0.95f, 1.35f, 1.35f, 1.35f};
    for (int r = 0; r < 6; ++r) EXPECT_FLOAT_EQ(glows[r], quillmere::rarity_glow(static_cast<std::uint8_t>(r)));
    EXPECT_FLOAT_EQ(1.35f, quillmere::rarity_glow(255));
}

class catalogue_colours : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qm_test::use_items(R"([
            {"id": "fire_blade", "type": "sword", "rarity": "rare", "element": "fire"},
            {"id": "plain_blade", "type": "sword", "rarity": "epic"},
            {"id": "common_fire", "type": "sword", "element": "fire"},
            {"id": "fire_ring", "type": "ring", "rarity": "legendary", "element": "fire"}
        ])"));
    }
    void TearDown() override { qm_test::use_items("[]"); }
};

TEST_F(catalogue_colours, upgraded_elemental_weapons_glow_in_their_element) {
    using quillmere::item_glow_color;
    const vec3 fire = quillmere::element_color(2);
    EXPECT_EQ(fire, item_glow_color("fire_blade", 1));
    EXPECT_EQ(quillmere::rarity_color(1), item_glow_color("fire_blade", 0)) << "not upgraded";
    EXPECT_EQ(quillmere::rarity_color(2), item_glow_color("plain_blade", 3)) << "no element";
    EXPECT_EQ(quillmere::rarity_color(0), item_glow_color("common_fire", 3)) << "common items do not glow";
    EXPECT_EQ(quillmere::rarity_color(3), item_glow_color("fire_ring", 3)) << "rings are not held";
    EXPECT_EQ(quillmere::rarity_color(0), item_glow_color("unknown", 3));

    EXPECT_EQ(fire, quillmere::element_glow_color("common_fire"));
    EXPECT_EQ(vec3(0.92f, 0.95f, 1.0f), quillmere::element_glow_color("plain_blade"));
    EXPECT_EQ(vec3(0.92f, 0.95f, 1.0f), quillmere::element_glow_color("unknown"));
    EXPECT_EQ(glm::vec4(quillmere::rarity_color(2), 1.0f), quillmere::item_rarity_color("plain_blade"));
    EXPECT_EQ(glm::vec4(quillmere::rarity_color(0), 1.0f), quillmere::item_rarity_color("unknown"));
}

}  // namespace
