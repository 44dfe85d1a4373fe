/*
 * Exercises a set of four whole numbers, in the order health, strength, dexterity, intelligence,
 * through its index access, comparison, arithmetic and text form. The same rules recur throughout:
 * unknown indices and names are harmless, and stored or summed values do not drop below zero.
 */
#include "game/content/attributes.hpp"

#include <gtest/gtest.h>

namespace {

using quillmere::attributes;

TEST(attributes, names_and_indices) {
    EXPECT_STREQ(quillmere::attribute_name(0), "health");
    EXPECT_STREQ(quillmere::attribute_name(3), "intelligence");
    EXPECT_STREQ(quillmere::attribute_name(4), "health");
    EXPECT_STREQ(quillmere::attribute_name(255), "health");
    // The index is cut to eight bits, so 257 becomes 1, strength. 4 and 255 stay out of range and
    // fall back to health.
    EXPECT_STREQ(quillmere::attribute_name(257), "strength");

    for (const char* bad : {"Health", "health ", ""}) {
        // Starts true so that the parser has to clear it. The index 0 returned on failure is also
        // that of health, so only the flag tells them apart.
        bool ok = true;
        EXPECT_EQ(quillmere::parse_attribute_name(bad, ok), 0) << bad;
        EXPECT_FALSE(ok) << bad;
    }
    bool ok = false;
    EXPECT_EQ(quillmere::parse_attribute_name("dexterity", ok), 2);
    EXPECT_TRUE(ok);

    attributes set{1, 2, 3, 4};
    EXPECT_EQ(set.get(4), 0);
    EXPECT_EQ(set.get(257), 2);
    set.set(4, 99);
    EXPECT_EQ(set, (attributes{1, 2, 3, 4}));
    set.set(257, 9);
    set.set(2, -5);
    EXPECT_EQ(set, (attributes{1, 9, 0, 4}));
}

TEST(attributes, requirements_sums_and_clamp) {
    const attributes have{10, 5, 5, 5};
    EXPECT_TRUE(have.meets(have));
    // With nothing failing the answer is 0, the same as for health, so meets has to be asked
    // first.
    EXPECT_EQ(have.first_failing(have), 0);
    const attributes one_health_short{11, 5, 5, 5};
    EXPECT_FALSE(have.meets(one_health_short));
    EXPECT_EQ(have.first_failing(one_health_short), 0);
    // Health and strength pass and dexterity, 5 against 6, is the first to fail; the equally short
    // intelligence is not reported.
    EXPECT_EQ(have.first_failing(attributes{0, 0, 6, 6}), 2);
    EXPECT_EQ(have.first_failing(attributes{0, 9, 6, 6}), 1);

    EXPECT_EQ((attributes{5, 0, 0, 0} + attributes{-8, 2, 0, 0}), (attributes{0, 2, 0, 0}));
    EXPECT_EQ((attributes{70, -3, 64, 0}.clamped()), (attributes{64, 0, 64, 0}));
    EXPECT_TRUE(attributes{}.empty());
    EXPECT_FALSE((attributes{0, 0, 0, 1}.empty()));

    // Huge grants saturate instead of wrapping around to a negative.
    attributes big{2147483600, 0, 0, 0};
    big += attributes{1000, 0, 0, 0};
    EXPECT_EQ(big.health, 2147483647);
}

TEST(attributes, list_text_form) {
    struct text_case {
        const char* text;
        attributes expected;
    };
    // Names must match exactly, so a leading space or a capital drops the entry, but a space after
    // the colon is accepted. Reading stops at the first non-digit, 12abc giving 12; negative or
    // too large numbers give 0, and the last duplicate wins.
    const text_case cases[] = {
        {"health:10,strength:4", {10, 4, 0, 0}},
        {"health: 7", {7, 0, 0, 0}},
        {" strength:3", {0, 0, 0, 0}},
        {"mana:5", {0, 0, 0, 0}},
        {"dexterity:-2", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {",,,", {0, 0, 0, 0}},
        {"health", {0, 0, 0, 0}},
        {":5,strength:2", {0, 2, 0, 0}},
        {"strength:99999999999", {0, 0, 0, 0}},
        {"strength:5,strength:7", {0, 7, 0, 0}},
        {"intelligence:12abc,dexterity:", {0, 0, 0, 12}},
        {"Health:3,health:x", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(quillmere::parse_attributes(c.text), c.expected) << c.text;

    EXPECT_EQ(quillmere::format_attributes({0, 3, 0, 12}), "strength:3,intelligence:12");
    EXPECT_EQ(quillmere::format_attributes({0, -2, 0, 0}), "strength:-2");
    EXPECT_EQ(quillmere::format_attributes({}), "");
    const attributes round{4, 0, 17, 64};
    EXPECT_EQ(quillmere::parse_attributes(quillmere::format_attributes(round)), round);
}

}  // namespace
