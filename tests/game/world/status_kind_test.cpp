/*
 * Pins down how status kinds and factions turn into text and back, which groups their values fall
 * into, and when an item stack counts as empty or as matching another. Naming gives a fallback for
 * a value outside the enum, while parsing wants the exact lowercase name and leaves its output
 * alone when it fails. The tests share no state.
 */
#include "game/world/faction.hpp"
#include "game/world/item_stack.hpp"
#include "game/world/status_kind.hpp"

#include <gtest/gtest.h>

namespace {

using quillmere::faction;
using quillmere::status_kind;

TEST(status_kind, names_parsing_and_sets) {
    for (int value = 0; value < 15; ++value) {
        const auto kind = static_cast<status_kind>(value);
        status_kind parsed = status_kind::ward;
        ASSERT_TRUE(quillmere::parse_status_kind(quillmere::status_kind_name(kind), parsed)) << value;
        EXPECT_EQ(parsed, kind);
    }
    EXPECT_STREQ(quillmere::status_kind_name(status_kind::taunted), "taunted");
    // 15 is one past the last named kind, so it gets the fallback name.
    EXPECT_STREQ(quillmere::status_kind_name(static_cast<status_kind>(15)), "ward");

    status_kind out = status_kind::hidden;
    for (const char* bad : {"Might", "might ", "", "burning"}) {
        EXPECT_FALSE(quillmere::parse_status_kind(bad, out)) << bad;
        EXPECT_EQ(out, status_kind::hidden);
    }

    std::vector<int> harmful;
    // Going up to 255 also proves that values without a kind of their own count as not harmful.
    for (int value = 0; value < 256; ++value) {
        if (quillmere::is_harmful_status(static_cast<status_kind>(value))) harmful.push_back(value);
    }
    EXPECT_EQ(harmful, (std::vector<int>{2, 4, 5, 7, 12, 14}));
    EXPECT_TRUE(quillmere::is_periodic_status(status_kind::renewal));
    EXPECT_TRUE(quillmere::is_periodic_status(status_kind::affliction));
    EXPECT_FALSE(quillmere::is_periodic_status(status_kind::ward));
}

TEST(faction, names_and_parsing) {
    faction side = faction::humans;
    EXPECT_TRUE(quillmere::parse_faction("smorcs", side));
    EXPECT_EQ(side, faction::smorcs);
    for (const char* bad : {"Smorcs", "smorc", "monster", ""}) {
        EXPECT_FALSE(quillmere::parse_faction(bad, side)) << bad;
        EXPECT_EQ(side, faction::smorcs);
    }
    // Values outside the enum are named as monsters and, as -1 shows below, never count as a
    // player side.
    EXPECT_STREQ(quillmere::faction_name(static_cast<faction>(7)), "monsters");
    EXPECT_STREQ(quillmere::faction_name(faction::humans), "humans");
    EXPECT_TRUE(quillmere::is_player_faction(faction::humans));
    EXPECT_TRUE(quillmere::is_player_faction(faction::smorcs));
    EXPECT_FALSE(quillmere::is_player_faction(faction::monsters));
    EXPECT_FALSE(quillmere::is_player_faction(static_cast<faction>(-1)));
}

TEST(item_stack, empty_clear_and_match) {
    quillmere::item_stack stack{"arrow", 5, 2, 1};
    EXPECT_FALSE(stack.empty());
    EXPECT_TRUE((quillmere::item_stack{"arrow", 0, 0, 0}.empty()));
    EXPECT_TRUE((quillmere::item_stack{"", 3, 0, 0}.empty()));
    // The count (1 against 5) is ignored in matching; the third and fourth values must agree.
    EXPECT_TRUE(stack.matches({"arrow", 1, 2, 1}));
    EXPECT_FALSE(stack.matches({"arrow", 5, 1, 1}));
    EXPECT_FALSE(stack.matches({"arrow", 5, 2, 0}));
    stack.clear();
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.level, 0);
    EXPECT_EQ(stack.bound, 0);
}

}  // namespace
