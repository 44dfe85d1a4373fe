/*
 * Checks the writer from three sides: the exact text of a default level, a full level sent through
 * level_from_json and back, and a table of small changes with the JSON keys that must appear or
 * vanish. saved_text builds the expected file content from level_to_json, so the saving tests can
 * compare whole files. Those tests run write_level in a temporary folder, where the text goes to a
 * .tmp beside the target and a rename puts it in place. They also cover failures, after which the
 * old target must still be intact.
 */
#include "game/world/level/level_writer.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/world/level/level_reader.hpp"
#include "tests/support/level_fixtures.hpp"
#include "tests/support/recorded_writes.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using nlohmann::json;
using quillmere::level;
using quillmere::level_to_json;

// Binary mode keeps line ends as they are on disk, which the exact comparisons need. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole file for a default level, key by key (written independently of the writer).
const char* const default_level_file = R"({
  "blockers": [],
  "display_name": "",
  "factions": [],
  "fog": {
    "color": [
      0.800000011920929,
      0.8500000238418579,
      0.8999999761581421
    ],
    "enabled": false,
    "far": 260.0,
    "match_background": true,
    "near": 60.0
  },
  "format": 1,
  "lighting": {
    "ambient": [
      1.0,
      1.0,
      1.0
    ],
    "diffuse": [
      0.3499999940395355,
      0.3799999952316284,
      0.5
    ],
    "specular": [
      0.05000000074505806,
      0.05000000074505806,
      0.05000000074505806
    ],
    "sun_color": [
      0.550000011920929,
      0.6000000238418579,
      0.800000011920929
    ],
    "sun_rotation": [
      50.0,
      -30.0,
      0.0
    ]
  },
  "lights": [],
  "monster_slots": [],
  "music": [],
  "name": "untitled",
  "npcs": [],
  "portals": [],
  "props": [],
  "pvp": false,
  "sky": {
    "ground": [
      0.30000001192092896,
      0.30000001192092896,
      0.3199999928474426
    ],
    "horizon": [
      0.6200000047683716,
      0.7200000286102295,
      0.8199999928474426
    ],
    "horizon_falloff": 0.44999998807907104,
    "stars": 0.0,
    "sun_color": [
      1.0,
      0.9300000071525574,
      0.7799999713897705
    ],
    "sun_glow": 0.3499999940395355,
    "sun_size": 1.600000023841858,
    "zenith": [
      0.1599999964237213,
      0.3199999928474426,
      0.6200000047683716
    ]
  },
  "spawns": [
    {
      "facing": 180.0,
      "id": "start",
      "position": [
        0.0,
        0.0,
        0.0
      ]
    }
  ],
  "terrain": {
    "checker_first": [
      0.4000000059604645,
      0.41999998688697815,
      0.3700000047683716
    ],
    "checker_second": [
      0.3100000023841858,
      0.33000001311302185,
      0.28999999165534973
    ],
    "generated": true,
    "layers": [],
    "noise": {
      "amplitude": 6.0,
      "edge_falloff": 0.0,
      "flat_falloff": 12.0,
      "flat_radius": 0.0,
      "frequency": 0.019999999552965164,
      "gain": 0.5,
      "lacunarity": 2.0,
      "octaves": 4,
      "seed": 1337
    },
    "resolution": 96,
    "size": 180.0
  }
}
)";

// The two-space indent and the closing newline are part of the expected file. nlohmann::json sorts
// object keys, so the text does not depend on the order in which the writer sets them.
std::string saved_text(const level& lv) { return level_to_json(lv).dump(2) + "\n"; }

TEST(level_writer, the_default_level_file) {
    qm_test::temp_folder dir;
    const auto path = (dir.path() / "default.json").string();
    quillmere::write_level(level{}, path);
    // A changed default, a new key or another number form shows up here. The long decimals are
    // floats widened to double: 0.8f is written as 0.800000011920929.
    EXPECT_EQ(slurp(path), default_level_file);
}

TEST(level_writer, a_full_level_reads_back_bit_exact) {
    const level original = qm_test::full_level();
    const level back = quillmere::level_from_json(json::parse(saved_text(original)));
    // A warning would mean that the reader objected to something the writer had produced.
    EXPECT_TRUE(back.warnings.empty());
    // Every field goes through the writer again; equal documents mean equal doubles, so equal floats.
    EXPECT_EQ(level_to_json(back), level_to_json(original));
    EXPECT_EQ(back.terrain.paint_weights, original.terrain.paint_weights);
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(back.terrain.heights.size(), original.terrain.heights.size());
    // Heights are stored in 16-bit steps, so they need not come back exactly even when the
    // documents agree. The tolerance, about 0.00024, is one step for heights that span 16 units.
    for (std::size_t i = 0; i < back.terrain.heights.size(); ++i) {
        ASSERT_NEAR(back.terrain.heights[i], original.terrain.heights[i], 16.0f / 65535.0f) << i;
    }
}

TEST(level_writer, number_forms) {
    level lv;
    lv.terrain.noise.frequency = 0.1f;
    lv.sky.sun_glow = 0.35f;
    // JSON has no NaN, and the library prints such a number as null.
    lv.fog.near = std::numeric_limits<float>::quiet_NaN();
    const std::string text = saved_text(lv);
    EXPECT_NE(text.find("\"frequency\": 0.10000000149011612"), std::string::npos);
    EXPECT_NE(text.find("\"sun_glow\": 0.3499999940395355"), std::string::npos);
    EXPECT_NE(text.find("\"size\": 180.0"), std::string::npos);
    EXPECT_NE(text.find("\"near\": null"), std::string::npos);
    // The scalar's null reads back as its default.
    EXPECT_EQ(quillmere::level_from_json(json::parse(text)).fog.near, 60.0f);
    // Keys in byte order: "color" before "height" in a layer, "fog_bank" before "format".
    lv.terrain.layers.push_back({2.0f, glm::vec3(1.0f)});
    // The block is written only when enabled; without this the search for its key would find
    // nothing.
    lv.fog_bank.enabled = true;
    const std::string ordered = saved_text(lv);
    EXPECT_LT(ordered.find("\"fog_bank\""), ordered.find("\"format\""));
    // The search starts at the layers because a color key also occurs earlier, in the fog.
    const auto layer = ordered.find("\"layers\"");
    EXPECT_LT(ordered.find("\"color\"", layer), ordered.find("\"height\"", layer));
}

// One change to a default level and the keys that must then be present or absent.
struct key_case {
    // Shown with a failure through SCOPED_TRACE; the checks sit in one loop, so their line alone
    // would not tell which case failed.
    const char* what;
    std::function<void(level&)> change;
    // Numbers in a pointer are array indexes: /spawns/0/facing is the facing of the first spawn.
    std::vector<std::string> present;  // JSON pointers
    // contains is also false when a parent is missing, so a case that expects a key to be absent
    // inside a block should list a present key of that block too.
    std::vector<std::string> absent;
};

TEST(level_writer, keys_left_out_and_when) {
    // Optional blocks such as fog_bank, horizon_wall and cliff show by their presence that they
    // are on, so their enabled key is left out. Other keys go when they carry nothing: min_level
    // is written from 2 up, base_tiling only beside a base_texture, and a paintmap needs both
    // layers and weights. A water shape of 9, which the enum does not name, is written like a
    // circle, with a radius and no shape key.
    const key_case cases[] = {
        {"defaults", [](level&) {},
         {"/format", "/name", "/display_name", "/pvp", "/factions", "/fog/enabled", "/terrain/layers", "/terrain/noise/edge_falloff",
          "/spawns/0/facing", "/props", "/monster_slots", "/blockers", "/music", "/npcs", "/lights", "/portals", "/lighting/specular",
          "/sky/stars"},
         {"/min_level", "/parties_across_sides", "/fog_bank", "/horizon_wall", "/water", "/terrain/bounds_radius",
          "/terrain/base_texture", "/terrain/base_tiling", "/terrain/paint_layers", "/terrain/paintmap", "/terrain/heightmap",
          "/terrain/cliff", "/spawns/0/faction", "/lighting/clear_color"}},
        {"min level 1 and below", [](level& l) { l.min_level = -4; }, {}, {"/min_level"}},
        {"min level 2", [](level& l) { l.min_level = 2; }, {"/min_level"}, {}},
        {"parties", [](level& l) { l.parties_across_sides = true; }, {"/parties_across_sides"}, {}},
        {"fog bank", [](level& l) { l.fog_bank.enabled = true; }, {"/fog_bank/radius", "/fog_bank/color"}, {"/fog_bank/enabled"}},
        {"wall", [](level& l) { l.horizon_wall.enabled = true; }, {"/horizon_wall/gate", "/horizon_wall/haze"},
         {"/horizon_wall/enabled", "/horizon_wall/ground", "/horizon_wall/auto_ground"}},
        {"wall ground", [](level& l) { l.horizon_wall.enabled = true; l.horizon_wall.auto_ground = false; }, {"/horizon_wall/ground"}, {}},
        {"bounds", [](level& l) { l.terrain.bounds_radius = 5.0f; }, {"/terrain/bounds_radius"}, {}},
        {"base tiling without texture", [](level& l) { l.terrain.base_tiling = 3.0f; }, {}, {"/terrain/base_tiling"}},
        {"base texture", [](level& l) { l.terrain.base_texture = "g.png"; }, {"/terrain/base_texture", "/terrain/base_tiling"}, {}},
        {"paint layer without texture", [](level& l) { l.terrain.paint_layers.push_back({}); },
         {"/terrain/paint_layers/0/name", "/terrain/paint_layers/0/color"},
         {"/terrain/paint_layers/0/texture", "/terrain/paint_layers/0/tiling", "/terrain/paintmap"}},
        {"paint with weights", [](level& l) {
             l.terrain.paint_layers.push_back({"a", glm::vec3(1.0f), "a.png", 8.0f});
             l.terrain.paint_weights = {1, 2, 3};
         },
         {"/terrain/paint_layers/0/tiling", "/terrain/paintmap/samples", "/terrain/paintmap/layers"}, {}},
        {"weights without layers", [](level& l) { l.terrain.paint_weights = {1}; }, {}, {"/terrain/paintmap"}},
        {"heights", [](level& l) { l.terrain.heights = {1.0f}; }, {"/terrain/heightmap/low", "/terrain/heightmap/high"}, {}},
        {"cliff", [](level& l) { l.terrain.cliff.enabled = true; }, {"/terrain/cliff/angle"}, {"/terrain/cliff/enabled"}},
        {"faction spawn", [](level& l) { l.spawns[0].faction = "humans"; }, {"/spawns/0/faction"}, {}},
        {"no spawns", [](level& l) { l.spawns.clear(); }, {"/spawns"}, {"/spawns/0"}},
        {"circle water", [](level& l) { l.water.resize(1); l.water[0].shape = static_cast<quillmere::area_shape>(9); },
         {"/water/0/radius", "/water/0/kind"}, {"/water/0/shape", "/water/0/size", "/water/0/facing"}},
        {"rectangle water", [](level& l) { l.water.resize(1); l.water[0].shape = quillmere::area_shape::rectangle; },
         {"/water/0/shape", "/water/0/size/1", "/water/0/facing"}, {"/water/0/radius", "/water/0/size/2"}},
        {"landmark", [](level& l) { l.props.resize(2); l.props[1].landmark = true; }, {"/props/1/landmark", "/props/0/blocks"},
         {"/props/0/landmark"}},
        {"daily spawns and drops", [](level& l) {
             // With two slots, the untouched first one shows the defaults: drops stays as a list,
             // spawns_daily_at does not appear.
             l.monster_slots.resize(2);
             l.monster_slots[1].spawns_daily_at = "12:00";
             // The empty entry is skipped, so b moves up to index 1 and index 2 does not exist.
             l.monster_slots[1].drops = {{"a"}, {""}, {"b"}};
         },
         {"/monster_slots/1/spawns_daily_at", "/monster_slots/1/drops/1/item", "/monster_slots/0/drops"},
         {"/monster_slots/0/spawns_daily_at", "/monster_slots/1/drops/2"}},
        {"flame", [](level& l) { l.lights.resize(2); l.lights[1].flame = 0.5f; }, {"/lights/1/flame"}, {"/lights/0/flame"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        level lv;
        c.change(lv);
        const json doc = level_to_json(lv);
        for (const auto& p : c.present) EXPECT_TRUE(doc.contains(json::json_pointer(p))) << p;
        for (const auto& p : c.absent) EXPECT_FALSE(doc.contains(json::json_pointer(p))) << p;
    }
    level lv;
    lv.water.resize(1);
    lv.water[0].kind = quillmere::water_kind_id::swamp;
    lv.monster_slots.resize(1);
    // Larger than a 32-bit integer can hold, so the amount has to stay 64-bit on its way into the
    // document.
    lv.monster_slots[0].least_coins = 5'000'000'000;
    // Resolution counts cells along a side, which makes 11 samples a side and 121 heights; the two
    // stored below do not fit.
    lv.terrain.resolution = 10;
    lv.terrain.heights = {1.0f, 2.0f};
    const json doc = level_to_json(lv);
    EXPECT_EQ(doc["water"][0]["kind"], "swamp");
    EXPECT_EQ(doc["monster_slots"][0]["least_coins"].get<std::int64_t>(), 5'000'000'000);
    // samples is the grid's, whatever was stored; the reader then discards the heights.
    EXPECT_EQ(doc["terrain"]["heightmap"]["samples"], 11);
    EXPECT_EQ(quillmere::level_from_json(doc).warnings.size(), 1u);
}

class level_saving : public ::testing::Test {
protected:
    qm_test::temp_folder dir;
    std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }
    // Turns the outcome into text: the exception's message, or "saved" if nothing was thrown. A
    // save that should fail but succeeds then shows up as a mismatch.
    std::string error_of(const level& lv, const std::string& target) const {
        try {
            quillmere::write_level(lv, target);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "saved";
    }
};

TEST_F(level_saving, creates_folders_and_replaces_whole) {
    const std::string target = path("a/b/town.json");
    level lv;
    lv.name = "first";
    qm_test::recorded_writes disk;
    quillmere::write_level(lv, target, disk.ops());
    // If the rename came before the flush, a power cut could leave the final name on a file whose
    // text never reached the disk.
    EXPECT_TRUE(disk.flushed_before_rename(target)) << disk.listing();
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    lv.name = "second";
    quillmere::write_level(lv, target);
    EXPECT_EQ(slurp(target), saved_text(lv));
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
}

TEST_F(level_saving, failures_leave_the_old_file) {
    const std::string target = path("town.json");
    // This known text lets the checks below tell whether a failed save touched the target.
    dir.write("town.json", "old");
    level lv;

    // The byte FF occurs in no valid UTF-8 text, so the library throws while dumping the name.
    lv.name = "bad \xFF utf-8";
    EXPECT_NE(error_of(lv, target).find("[json.exception.type_error.316]"), std::string::npos);
    EXPECT_EQ(slurp(target), "old");
    // Holds for an empty .tmp as well as for none, since slurp returns the same for both.
    EXPECT_EQ(slurp(target + ".tmp"), "");

    lv = level{};
    lv.props.resize(1);
    // The library would print infinity as null without complaint, so the writer has to reject it
    // itself. The message counts components from 0, which makes y position[1].
    lv.props[0].position.y = std::numeric_limits<float>::infinity();
    EXPECT_EQ(error_of(lv, target), "could not write level " + target + ".tmp: props[0].position[1] is not a finite number");
    // A sculpted height that is not finite would null the heightmap's bounds and flatten every
    // height on reading back: the save fails and names it.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        lv = level{};
        // One cell has 2 x 2 corners, so four heights are the right number and only the value at
        // index 2 is wrong.
        lv.terrain.resolution = 1;
        lv.terrain.heights = {0.0f, 1.0f, bad, 2.0f};
        EXPECT_EQ(error_of(lv, target), "could not write level " + target + ".tmp: terrain.heights[2] is not a finite number");
    }
    lv = level{};
    lv.water.resize(1);
    // Needed for the NaN to matter: a rectangle's size is written, while a circle gets a radius
    // instead.
    lv.water[0].shape = quillmere::area_shape::rectangle;
    lv.water[0].size.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(error_of(lv, target).find("water[0].size[0] is not a finite number"), std::string::npos);
    EXPECT_EQ(slurp(target), "old");

    // A folder in the way of the rename: the complete .tmp stays beside it.
    const std::string blocked = path("blocked.json");
    // Makes blocked.json a folder with a file in it, which a file cannot be renamed over.
    dir.write("blocked.json/inside", "x");
    lv = level{};
    // rfind with position 0 tests for a prefix, so the reason that follows it may differ between
    // systems.
    EXPECT_EQ(error_of(lv, blocked).rfind("could not replace level " + blocked + ": ", 0), 0u);
    EXPECT_EQ(slurp(blocked + ".tmp"), saved_text(lv));

    // A file where a folder should be: the .tmp cannot be opened.
    dir.write("plain", "x");
    EXPECT_EQ(error_of(lv, path("plain/town.json")), "could not write level " + path("plain/town.json") + ".tmp");
}

}  // namespace
