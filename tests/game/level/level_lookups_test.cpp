/*
 * Checks the questions a level answers once it is in memory: which spawn a side gets, who is
 * admitted, and whether a point is under water. The levels are built by hand, so no reader is
 * involved. Captured output shows when a lookup had to fall back, and the last test takes water
 * kinds and shapes from number to word and back.
 */
#include <gtest/gtest.h>

#include "game/world/level/level.hpp"
#include "game/world/level/water_kinds.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

using quillmere::area_shape;
using quillmere::level;
using quillmere::level_spawn;
using quillmere::level_water;
using quillmere::water_kind_id;

level_spawn spawn(const char* id, const char* faction) {
    level_spawn s;
    s.id = id;
    s.faction = faction;
    return s;
}

TEST(level_lookups, spawn_for_a_side_prefers_its_own_then_an_open_one) {
    level lv;
    lv.spawns = {spawn("A", "smorcs"), spawn("B", ""), spawn("C", "humans")};
    qm_test::capture_cout out;
    // C wins although the open spawn B stands before it in the list, so a side's own spawn is
    // looked for first. Sides without one, and the empty side, get B.
    EXPECT_EQ(lv.spawn_for_faction("humans")->id, "C");
    EXPECT_EQ(lv.spawn_for_faction("smorcs")->id, "A");
    EXPECT_EQ(lv.spawn_for_faction("monsters")->id, "B");
    EXPECT_EQ(lv.spawn_for_faction("")->id, "B");
    EXPECT_EQ(out.text(), "");
    // The result points into lv.spawns, so it goes stale once that vector grows or is cleared.
    EXPECT_EQ(lv.find_spawn("C"), &lv.spawns[2]);
    EXPECT_EQ(lv.find_spawn("c"), nullptr);
    EXPECT_EQ(lv.find_spawn(""), nullptr);
    // An empty id has no special meaning: it matches a spawn whose id is empty, and nothing
    // otherwise.
    lv.spawns[1].id = "";
    EXPECT_EQ(lv.find_spawn(""), &lv.spawns[1]);
}

TEST(level_lookups, a_side_without_a_spawn_falls_back_to_the_first_with_a_red_line) {
    level lv;
    // The escape byte must come out as "?", or a level's name could send control sequences to the
    // terminal.
    lv.name = "keep\x1b[2J";
    lv.spawns = {spawn("gate", "humans")};
    qm_test::capture_cout out;
    EXPECT_EQ(lv.spawn_for_faction("smorcs"), &lv.spawns[0]);
    EXPECT_EQ(lv.spawn_for_faction(""), &lv.spawns[0]);
    EXPECT_EQ(out.red_lines(), 2u);
    EXPECT_NE(out.text().find("level: keep?[2J has no spawn for smorcs -- falling back to gate"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("has no spawn for nobody -- falling back to gate"), std::string::npos);
    lv.spawns.clear();
    // With no spawns there is nothing to fall back to, so callers must expect null.
    EXPECT_EQ(lv.spawn_for_faction("humans"), nullptr);
}

TEST(level_lookups, faction_lists) {
    level lv;
    // An empty list admits everyone, even the empty side; a filled one needs an exact match, case
    // included.
    EXPECT_TRUE(lv.admits_faction(""));
    EXPECT_TRUE(lv.admits_faction("anyone"));
    lv.factions = {"humans"};
    EXPECT_TRUE(lv.admits_faction("humans"));
    EXPECT_FALSE(lv.admits_faction("Humans"));
    EXPECT_FALSE(lv.admits_faction(""));
    EXPECT_TRUE(quillmere::name_list_admits({}, "x"));
    EXPECT_FALSE(quillmere::name_list_admits({"a", "b"}, "c"));
}

TEST(level_lookups, water_containment) {
    level_water pond;
    pond.position = {10.0f, 2.0f, -4.0f};
    pond.radius = 5.0f;
    float depth = -1.0f;
    // The arguments run x, z, then height. The surface itself is outside, the rim is inside, and
    // there is no bottom.
    EXPECT_FALSE(pond.contains(10.0f, -4.0f, 2.0f, &depth));  // on the surface
    EXPECT_TRUE(pond.contains(15.0f, -4.0f, 1.5f, &depth));   // on the rim
    EXPECT_FLOAT_EQ(depth, 0.5f);
    EXPECT_FALSE(pond.contains(15.01f, -4.0f, 1.5f, nullptr));
    EXPECT_TRUE(pond.contains(10.0f, -4.0f, -10.0f, nullptr));

    level_water pool;
    pool.shape = area_shape::rectangle;
    pool.size = {24.0f, 16.0f};
    pool.facing = 90.0f;
    pool.position = {100.0f, 0.0f, 50.0f};
    // Turned by 90 degrees, the 24 by 16 pool reaches 8 along x and 12 along z. So 7 off in x is
    // inside, 9 is outside, and 11 off in z is inside.
    EXPECT_TRUE(pool.contains(107.0f, 50.0f, -1.0f, &depth));
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_FALSE(pool.contains(109.0f, 50.0f, -1.0f, nullptr));
    EXPECT_TRUE(pool.contains(100.0f, 61.0f, -1.0f, nullptr));
}

TEST(water_kinds, table_lookups_and_words) {
    const auto& table = quillmere::water_kinds();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3].name, "lava");
    EXPECT_FLOAT_EQ(table[2].opacity, 0.82f);
    EXPECT_EQ(&quillmere::find_water_kind(static_cast<water_kind_id>(7)), &table[1]);
    EXPECT_EQ(quillmere::find_water_kind(water_kind_id::ice).name, "ice");

    // Starting from swamp shows that a failed parse leaves the caller's value alone.
    water_kind_id kind = water_kind_id::swamp;
    for (const std::string& bad : std::vector<std::string>{"Lava", "lava ", "", "x", std::string("lake\0", 5)}) EXPECT_FALSE(quillmere::parse_water_kind(bad, kind)) << bad;
    EXPECT_EQ(kind, water_kind_id::swamp);
    // Every byte value must give a word that parses. Kinds past 3 come back as lake, and shapes
    // other than 1 as circle.
    for (int v = 0; v < 256; ++v) {
        const auto id = static_cast<water_kind_id>(v);
        ASSERT_TRUE(quillmere::parse_water_kind(quillmere::water_kind_name(id), kind));
        EXPECT_EQ(kind, v <= 3 ? id : water_kind_id::lake);
        area_shape shape = area_shape::circle;
        ASSERT_TRUE(quillmere::parse_area_shape(quillmere::area_shape_name(static_cast<area_shape>(v)), shape));
        EXPECT_EQ(shape, v == 1 ? area_shape::rectangle : area_shape::circle);
    }
    area_shape shape = area_shape::rectangle;
    EXPECT_FALSE(quillmere::parse_area_shape("square", shape));
    EXPECT_EQ(shape, area_shape::rectangle);
}

}  // namespace
