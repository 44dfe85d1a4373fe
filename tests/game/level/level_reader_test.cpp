/*
 * Feeds JSON documents to the level reader and checks the record that comes back. Most wrong
 * values are mended quietly, by a default or a clamp, while two kinds of trouble end the read: a
 * format that is too new and a vector element that is not a number. Ground data that does not fit
 * its grid lands between the two: the level loads, the data is dropped and a line goes into the
 * level's warnings. Numbers beyond their type's range are held at the limit and told on standard
 * output instead. The first two tests check the bare record, which supplies the defaults the
 * others lean on.
 */
#include "game/world/level/level_reader.hpp"

#include <functional>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/world/level/terrain_codec.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

using nlohmann::json;
using quillmere::level;
using quillmere::level_from_json;

level read(const char* text) { return level_from_json(json::parse(text)); }

// EXPECT_FLOAT_EQ allows a few units in the last place, which colours worked out by multiplication
// need.
void expect_vec(const glm::vec3& got, const glm::vec3& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// These are the values the reader leaves standing when a key is missing. The one spawn matters
// most: a document without spawns still has a place to start.
TEST(level_record, default_level_holds_one_open_start_spawn_and_generated_ground) {
    const level lv;
    ASSERT_EQ(lv.spawns.size(), 1u);
    EXPECT_EQ(lv.spawns[0].id, "start");
    expect_vec(lv.spawns[0].position, glm::vec3(0.0f));
    EXPECT_EQ(lv.spawns[0].facing, 180.0f);
    EXPECT_TRUE(lv.spawns[0].faction.empty());
    EXPECT_TRUE(lv.terrain.generated);
    EXPECT_TRUE(lv.terrain.heights.empty());
    EXPECT_TRUE(lv.terrain.paint_weights.empty());
    EXPECT_EQ(lv.terrain.noise.seed, 1337);
    EXPECT_EQ(lv.terrain.noise.flat_falloff, 12.0f);
}

TEST(level_record, copies_own_their_drop_lists) {
    level a;
    a.monster_slots.resize(1);
    a.monster_slots[0].drops.push_back({"potion", 0.5f, 1, 2, 0});
    // The copy must be deep: changing and adding drops in b may not reach a, or editing a copied
    // level would alter its source.
    level b = a;
    b.monster_slots[0].drops[0].item = "ore";
    b.monster_slots[0].drops.push_back({"@rare"});
    EXPECT_EQ(a.monster_slots[0].drops.size(), 1u);
    EXPECT_EQ(a.monster_slots[0].drops[0].item, "potion");
}

TEST(level_reader, empty_or_non_object_documents_give_defaults_with_the_derived_sky) {
    // A document that is no object counts as one with no keys, so even null yields a usable level
    // and no warning.
    for (const char* text : {"{}", "[1, 2]", "7", "null", "\"x\""}) {
        const level lv = read(text);
        EXPECT_EQ(lv.name, "untitled") << text;
        EXPECT_EQ(lv.spawns.size(), 1u);
        // The sky is worked out from the clear colour, which is the horizon as it stands. The
        // zenith multiplies it by 0.45, 0.6 and 0.95, so 0.05, 0.05, 0.07 gives 0.0225, 0.03,
        // 0.0665. The ground is 0.6 of it throughout.
        expect_vec(lv.sky.zenith, {0.0225f, 0.03f, 0.0665f});
        expect_vec(lv.sky.horizon, {0.05f, 0.05f, 0.07f});
        expect_vec(lv.sky.ground, {0.03f, 0.03f, 0.042f});
        EXPECT_EQ(lv.sky.sun_size, 1.6f);
        EXPECT_TRUE(lv.warnings.empty());
    }
}

TEST(level_reader, clear_color_shapes_the_sky_only_without_a_sky_object) {
    level lv = read(R"({"lighting": {"clear_color": [0.2, 0.4, 0.6]}})");
    expect_vec(lv.sky.zenith, {0.09f, 0.24f, 0.57f});
    expect_vec(lv.sky.horizon, {0.2f, 0.4f, 0.6f});
    expect_vec(lv.sky.ground, {0.12f, 0.24f, 0.36f});
    // The sky object needs no keys to count. Its mere presence switches to the sky's own defaults,
    // and the clear colour no longer plays a part.
    lv = read(R"({"lighting": {"clear_color": [0.2, 0.4, 0.6]}, "sky": {}})");
    expect_vec(lv.sky.zenith, {0.16f, 0.32f, 0.62f});
    expect_vec(lv.sky.horizon, {0.62f, 0.72f, 0.82f});
}

TEST(level_reader, format_numbers) {
    // Fractions are cut before the comparison, so 1.5 passes as 1 while 2.5 below is refused as 2.
    // A text "2" is not taken as a number and does not make the level too new.
    for (const char* format : {"1", "0", "-3", "1.5", "\"2\"", "true", "null"}) {
        EXPECT_NO_THROW(read((std::string(R"({"format": )") + format + "}").c_str())) << format;
    }
    EXPECT_NO_THROW(read("{}"));
    for (const char* format : {"2", "2.5", "1e20", "99999999999999"}) {
        try {
            read((std::string(R"({"format": )") + format + "}").c_str());
            ADD_FAILURE() << format << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("level was written by a newer editor (format ", 0), 0u) << e.what();
        }
    }
    try {
        read(R"({"format": 2})");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "level was written by a newer editor (format 2, this reads up to 1)");
    }
}

// One document, one check: the scalar rules, the list rules and the clamps.
struct reader_case {
    // Goes into SCOPED_TRACE, so a failure inside a check names its row.
    const char* what;
    const char* json;
    std::function<void(const level&)> check;
};

TEST(level_reader, rules_and_clamps) {
    const reader_case cases[] = {
        {"booleans take only true or false", R"({"pvp": 1, "parties_across_sides": true})",
         [](const level& l) {
             // The 1 is not taken as true. The exchange works one way only, since the integers in
             // the next row do accept booleans.
             EXPECT_FALSE(l.pvp);
             EXPECT_TRUE(l.parties_across_sides);
         }},
        {"integers take booleans and cut fractions", R"({"min_level": 12.9, "monster_slots": [{"count": true}, {"count": -2.7}]})",
         [](const level& l) {
             // The cut goes toward zero, so -2.7 becomes -2 and not -3. The count has no floor
             // here, and a negative one comes through.
             EXPECT_EQ(l.min_level, 12);
             EXPECT_EQ(l.monster_slots[0].count, 1);
             EXPECT_EQ(l.monster_slots[1].count, -2);
         }},
        {"floats take booleans, texts keep defaults", R"({"terrain": {"size": "big", "bounds_radius": true}})",
         [](const level& l) {
             EXPECT_EQ(l.terrain.size, 180.0f);
             EXPECT_EQ(l.terrain.bounds_radius, 1.0f);
         }},
        {"coins take numbers only", R"({"monster_slots": [{"least_coins": true, "most_coins": 7.9}]})",
         [](const level& l) {
             // Coins are stricter than the other integers: true would have given 1, but
             // least_coins stays at 0.
             EXPECT_EQ(l.monster_slots[0].least_coins, 0);
             EXPECT_EQ(l.monster_slots[0].most_coins, 7);
         }},
        {"empty spawns keep the default", R"({"spawns": []})",
         [](const level& l) {
             // An empty list is treated like a missing one, so a level cannot lose its last spawn
             // this way.
             ASSERT_EQ(l.spawns.size(), 1u);
             EXPECT_EQ(l.spawns[0].id, "start");
         }},
        {"a non-object spawn is a default spawn", R"({"spawns": [5]})",
         [](const level& l) {
             // An element of the wrong type is filled with defaults, not skipped, so the list
             // keeps its length.
             ASSERT_EQ(l.spawns.size(), 1u);
             EXPECT_EQ(l.spawns[0].facing, 180.0f);
         }},
        {"spawns replace the default", R"({"spawns": [{"id": "a", "faction": "humans", "facing": 90}, {"id": "b"}]})",
         [](const level& l) {
             ASSERT_EQ(l.spawns.size(), 2u);
             EXPECT_EQ(l.spawns[0].faction, "humans");
             EXPECT_EQ(l.spawns[0].facing, 90.0f);
             EXPECT_EQ(l.spawns[1].id, "b");
         }},
        {"factions keep strings only", R"({"factions": ["humans", 3, null, "smorcs"]})",
         [](const level& l) { EXPECT_EQ(l.factions, (std::vector<std::string>{"humans", "smorcs"})); }},
        {"vectors need exactly three", R"({"props": [{"position": [1, 2]}, {"position": [1, 2, 3, 4]}, {"position": [true, 0, 1]}]})",
         [](const level& l) {
             // A vector of the wrong length is ignored and the default stays. With the right
             // length its elements are converted, so true becomes 1.
             expect_vec(l.props[0].position, glm::vec3(0.0f));
             expect_vec(l.props[1].position, glm::vec3(0.0f));
             expect_vec(l.props[2].position, {1.0f, 0.0f, 1.0f});
         }},
        {"drops: first ten with an item, clamps", R"({"monster_slots": [{"drops": [
             {"item": ""}, 5, {"chance": 1}, {"item": "a", "least": 0, "most": 0, "chance": 4, "level": -3},
             {"item": "b", "least": 5, "most": 2, "chance": -1}, {"item": "c"}, {"item": "d"}, {"item": "e"},
             {"item": "f"}, {"item": "g"}, {"item": "h"}, {"item": "i"}, {"item": "j"}, {"item": "k"}]}]})",
         [](const level& l) {
             // The empty item, the 5 and the entry without an item are passed over before
             // counting. That leaves a to k, eleven drops, and the tenth is the last one kept.
             const auto& d = l.monster_slots[0].drops;
             ASSERT_EQ(d.size(), 10u);
             EXPECT_EQ(d[0].item, "a");
             // The order of the clamps matters: least goes from 0 to 1 first, then most is raised
             // to least. For b, a range of 5 to 2 becomes 5 to 5.
             EXPECT_EQ(d[0].least, 1);
             EXPECT_EQ(d[0].most, 1);
             EXPECT_EQ(d[0].chance, 1.0f);
             EXPECT_EQ(d[0].level, 0);
             EXPECT_EQ(d[1].most, 5);
             EXPECT_EQ(d[1].chance, 0.0f);
             EXPECT_EQ(d[9].item, "j");
         }},
        {"drops of a non-object slot are not looked for", R"({"monster_slots": [[{"drops": []}]]})",
         [](const level& l) {
             // The slot is an array, so it becomes a default slot, and the drops nested inside it
             // are never reached.
             ASSERT_EQ(l.monster_slots.size(), 1u);
             EXPECT_EQ(l.monster_slots[0].kind, "armabee");
         }},
        {"monster slot clamps", R"({"monster_slots": [{"level": 99, "least_coins": -5, "most_coins": -9, "attack_damage": -1,
             "aggro_range": -1, "leash_range": -2, "experience_scale": 500}, {"level": -1, "least_coins": 10, "most_coins": 3}]})",
         [](const level& l) {
             const auto& a = l.monster_slots[0];
             // Levels are held from 0 to 40. For coins, least -5 goes to 0 before most -9 is
             // raised to meet it; in the second slot most 3 rises to the least of 10.
             EXPECT_EQ(a.level, 40);
             EXPECT_EQ(a.least_coins, 0);
             EXPECT_EQ(a.most_coins, 0);
             EXPECT_EQ(a.attack_damage, 0.0f);
             EXPECT_EQ(a.aggro_range, 0.0f);
             EXPECT_EQ(a.leash_range, 0.0f);
             EXPECT_EQ(a.experience_scale, 100.0f);
             EXPECT_EQ(l.monster_slots[1].level, 0);
             EXPECT_EQ(l.monster_slots[1].most_coins, 10);
         }},
        {"sky clamps", R"({"sky": {"sun_size": 45, "stars": -1, "horizon_falloff": 0, "sun_glow": 3}})",
         [](const level& l) {
             EXPECT_EQ(l.sky.sun_size, 30.0f);
             EXPECT_EQ(l.sky.stars, 0.0f);
             EXPECT_EQ(l.sky.horizon_falloff, 0.01f);
             EXPECT_EQ(l.sky.sun_glow, 1.0f);
         }},
        {"fog bank clamps", R"({"fog_bank": {"bottom": 5, "top": 2, "radius": 0, "density": -1}})",
         [](const level& l) {
             // Being written as an object is enough to turn the bank on. The top is kept at least
             // 0.1 above the bottom, so a bottom of 5 lifts the top from 2 to 5.1.
             EXPECT_TRUE(l.fog_bank.enabled);
             EXPECT_EQ(l.fog_bank.bottom, 5.0f);
             EXPECT_EQ(l.fog_bank.top, 5.1f);
             EXPECT_EQ(l.fog_bank.radius, 1.0f);
             EXPECT_EQ(l.fog_bank.density, 0.0f);
         }},
        {"a fog bank that is no object stays off", R"({"fog_bank": true, "horizon_wall": 3})",
         [](const level& l) {
             EXPECT_FALSE(l.fog_bank.enabled);
             EXPECT_FALSE(l.horizon_wall.enabled);
         }},
        {"fog is read from any value, not clamped", R"({"fog": {"enabled": true, "near": -5, "far": 1, "match_background": false}})",
         [](const level& l) {
             // Plain fog differs from the fog bank: it has its own enabled key, and a near
             // distance of -5 is kept as written.
             EXPECT_TRUE(l.fog.enabled);
             EXPECT_EQ(l.fog.near, -5.0f);
             EXPECT_FALSE(l.fog.match_background);
         }},
        {"horizon wall with a null ground", R"({"horizon_wall": {"ground": null, "height": 1, "tower_every": 5000, "haze": -1, "inset": -4}})",
         [](const level& l) {
             const auto& w = l.horizon_wall;
             EXPECT_TRUE(w.enabled);
             // Writing the ground key settles the matter even when its value is null: the wall
             // stands at 0 and does not find its own ground.
             EXPECT_FALSE(w.auto_ground);
             EXPECT_EQ(w.ground, 0.0f);
             EXPECT_EQ(w.height, 4.0f);
             EXPECT_EQ(w.tower_every, 1000.0f);
             EXPECT_EQ(w.haze, 0.0f);
             EXPECT_EQ(w.inset, 0.0f);
             EXPECT_EQ(w.style, "stone");
         }},
        {"water words, sizes and unknown names", R"({"water": [
             {"shape": "rectangle", "kind": "lava", "size": [3, 4, 5]}, {"shape": "square", "kind": "Lava", "size": [3]},
             {"kind": "ice "}, 7]})",
         [](const level& l) {
             // A size needs two elements and uses the first two: the 5 is ignored, and [3] alone
             // keeps 24 by 16. Words must match exactly, so "square", "Lava" and "ice " leave the
             // defaults, circle and lake.
             ASSERT_EQ(l.water.size(), 4u);
             EXPECT_EQ(l.water[0].shape, quillmere::area_shape::rectangle);
             EXPECT_EQ(l.water[0].kind, quillmere::water_kind_id::lava);
             EXPECT_EQ(l.water[0].size, glm::vec2(3.0f, 4.0f));
             EXPECT_EQ(l.water[1].shape, quillmere::area_shape::circle);
             EXPECT_EQ(l.water[1].kind, quillmere::water_kind_id::lake);
             EXPECT_EQ(l.water[1].size, glm::vec2(24.0f, 16.0f));
             EXPECT_EQ(l.water[2].kind, quillmere::water_kind_id::lake);
             EXPECT_EQ(l.water[3].id, "water");
         }},
        {"blocker sizes, npc scale and light flame at their floors", R"({"blockers": [{"size": [0, -1, 3]}],
             "npcs": [{"scale": -2}], "lights": [{"flame": -1}]})",
         [](const level& l) {
             // Each axis has its own floor of 0.05, so a blocker cannot become flat or inside out;
             // the 3 is untouched.
             expect_vec(l.blockers[0].size, {0.05f, 0.05f, 3.0f});
             EXPECT_EQ(l.npcs[0].scale, 0.0f);
             EXPECT_EQ(l.lights[0].flame, 0.0f);
         }},
        {"terrain lists need an object terrain", R"({"terrain": [1]})",
         [](const level& l) { EXPECT_TRUE(l.terrain.layers.empty()); }},
        {"terrain layers, paint layers and cliff", R"({"terrain": {"resolution": 4, "layers": [{"height": 2}, 1],
             "paint_layers": [{"name": "sand", "texture": "t/sand.png"}, {}], "cliff": 0, "noise": {"seed": 9}}})",
         [](const level& l) {
             const auto& t = l.terrain;
             EXPECT_EQ(t.resolution, 4);
             ASSERT_EQ(t.layers.size(), 2u);
             EXPECT_EQ(t.layers[0].height, 2.0f);
             expect_vec(t.layers[1].color, glm::vec3(1.0f));
             ASSERT_EQ(t.paint_layers.size(), 2u);
             EXPECT_EQ(t.paint_layers[0].texture, "t/sand.png");
             EXPECT_EQ(t.paint_layers[1].name, "layer");
             expect_vec(t.paint_layers[1].color, glm::vec3(0.5f));
             EXPECT_EQ(t.paint_layers[1].tiling, 24.0f);
             // The cliff is on although its value is 0, unlike the fog bank, which stays off
             // unless it is an object. In noise the given seed is taken and the octaves keep their
             // default.
             EXPECT_TRUE(t.cliff.enabled);
             EXPECT_EQ(t.noise.seed, 9);
             EXPECT_EQ(t.noise.octaves, 4);
         }},
        {"a paintmap without paint layers is ignored", R"({"terrain": {"paintmap": {"samples": 3}}})",
         [](const level& l) { EXPECT_TRUE(l.warnings.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(read(c.json));
    }
}

TEST(level_reader, malformed_three_number_arrays_end_reading) {
    // Each array has a length the reader accepts but holds something that is no number. Such an
    // array ends the whole read with an exception, where one of the wrong length would have been
    // ignored.
    const char* documents[] = {
        R"({"props": [{"position": [1, "x", 3]}]})",
        R"({"lighting": {"ambient": [null, 0, 0]}})",
        R"({"water": [{"size": [1, {}]}]})",
        R"({"terrain": {"layers": [{"color": [[], 1, 1]}]}})",
    };
    for (const char* text : documents) {
        try {
            read(text);
            ADD_FAILURE() << text;
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, 302) << text;
            EXPECT_NE(std::string(e.what()).find("type must be number, but is "), std::string::npos) << e.what();
        }
    }
    // A third element of a water size is never looked at.
    EXPECT_NO_THROW(read(R"({"water": [{"size": [1, 2, "x"]}]})"));
}

// The heightmap is pasted in as raw JSON, so "null" means a JSON null. Extra keys land inside the
// terrain object after it and must bring their own leading comma.
std::string ground(int resolution, const std::string& heightmap, const std::string& extra = "") {
    return R"({"terrain": {"resolution": )" + std::to_string(resolution) + R"(, "heightmap": )" + heightmap + extra + "}}";
}

TEST(level_reader, sculpted_and_painted_ground_against_the_grid) {
    std::vector<float> heights(65 * 65);
    // Each row climbs from 0 to 64, which is why the document below can give 0 and 64 as low and
    // high. A grid of resolution 64 has 65 samples along each side.
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<float>(i % 65);
    float low = 0.0f;
    float high = 0.0f;
    const std::string data = quillmere::encode_heightmap(heights, low, high);
    const std::string good = R"({"samples": 65, "low": 0, "high": 64, "data": ")" + data + "\"}";

    level lv = level_from_json(json::parse(ground(64, good)));
    EXPECT_EQ(lv.terrain.heights.size(), 65u * 65u);
    EXPECT_TRUE(lv.warnings.empty());

    // The same heights against resolution 96 need 97 samples. They are dropped with a warning and
    // not stretched to fit, and the level itself still loads.
    lv = level_from_json(json::parse(ground(96, good)));
    EXPECT_TRUE(lv.terrain.heights.empty());
    EXPECT_EQ(lv.warnings, (std::vector<std::string>{
                               "the sculpted ground was made at 65 samples and the terrain is now 97, so it has been discarded"}));
    // A null heightmap still counts as written and is told as 0 samples. The paint checks further
    // down pass null too, so this warning turns up in their lists as well.
    lv = level_from_json(json::parse(ground(96, "null")));
    EXPECT_EQ(lv.warnings, (std::vector<std::string>{
                               "the sculpted ground was made at 0 samples and the terrain is now 97, so it has been discarded"}));
    // The sample count matches this time, but "AAAA" holds only 3 bytes, far too few for the grid,
    // so the second kind of warning appears.
    lv = level_from_json(json::parse(ground(64, R"({"samples": 65, "data": "AAAA"})")));
    EXPECT_EQ(lv.warnings, (std::vector<std::string>{"the sculpted ground did not unpack cleanly"}));

    // Paint: 2 layers x 2 x 2 samples = 8 bytes.
    const std::string paint_layers = R"(, "paint_layers": [{}, {}], "paintmap": )";
    const std::string eight = quillmere::encode_base64({1, 2, 3, 4, 5, 6, 7, 8});
    lv = level_from_json(json::parse(ground(1, "null", paint_layers + R"({"samples": 2, "layers": 2, "data": ")" + eight + "\"}")));
    EXPECT_EQ(lv.terrain.paint_weights, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The painted ground's warning comes before the sculpted ground's.
    ASSERT_EQ(lv.warnings.size(), 1u);
    // The layer count must equal the number of paint layers exactly. With -2 the paint is dropped
    // for its header, although its 8 bytes are the right amount.
    lv = level_from_json(json::parse(ground(1, "null", paint_layers + R"({"samples": 2, "layers": -2, "data": ")" + eight + "\"}")));
    ASSERT_EQ(lv.warnings.size(), 2u);
    EXPECT_EQ(lv.warnings[0], "the painted ground was made against a different grid or set of layers, so it has been discarded");
    lv = level_from_json(json::parse(ground(1, "null", paint_layers + R"({"samples": 2, "layers": 2, "data": "AAAA"})")));
    EXPECT_EQ(lv.warnings[0], "the painted ground did not unpack cleanly");
    EXPECT_TRUE(lv.terrain.paint_weights.empty());
}

TEST(level_reader, numbers_out_of_range_are_held_with_one_yellow_line_each) {
    // The capture has to be in place before the read, because the yellow lines are written while
    // numbers are converted.
    qm_test::capture_cout out;
    const level lv = read(R"({"min_level": 1e20, "terrain": {"size": 1e300, "resolution": -1e20,
        "heightmap": {"samples": -2147483647, "low": -1e300, "high": 1e300}}, "monster_slots": [{"most_coins": 1e30}],
        "props": [{"position": [1e39, -1e39, 0]}]})");
    EXPECT_EQ(lv.min_level, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(lv.terrain.size, std::numeric_limits<float>::max());
    EXPECT_EQ(lv.terrain.resolution, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(lv.monster_slots[0].most_coins, std::numeric_limits<std::int64_t>::max());
    // Each component is held by itself and keeps its sign, and the 0 beside them is left as it is.
    expect_vec(lv.props[0].position, {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0.0f});
    // resolution + 1 is worked out in 64 bits, so the samples match and only the data fails.
    EXPECT_EQ(lv.warnings, (std::vector<std::string>{"the sculpted ground did not unpack cleanly"}));
    std::size_t yellow = 0;
    for (std::size_t at = out.text().find("\033[33m"); at != std::string::npos; at = out.text().find("\033[33m", at + 1)) ++yellow;
    // The eight are min_level, size, resolution, low, high, most_coins and the first two position
    // components. The samples value of -2147483647 just fits in 32 bits and adds no line.
    EXPECT_EQ(yellow, 8u) << out.text();
    EXPECT_NE(out.text().find("\033[33mlevel: size is beyond the float range"), std::string::npos) << out.text();
}

}  // namespace
