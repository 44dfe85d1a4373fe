/*
 * Runs level files through the read path and checks what comes out: whole levels, the gate alone,
 * and which names and paths may reach a file at all. Tests that read put their own files in the
 * pack table first, so nothing depends on levels on disk. A full load reports trouble as a
 * std::runtime_error that names the file, while a peek answers with a default gate or lets a JSON
 * type error through. The cache test at the end sits on top of the peek and turns that type error
 * into a single red line.
 */
#include "game/world/level/level_loading.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "game/assets/game_data.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/level/level_gate_cache.hpp"
#include "game/world/level/level_paths.hpp"
#include "game/world/level/level_writer.hpp"
#include "tests/support/capture_cout.hpp"
#include "tools/sample_level.hpp"

namespace {

using quillmere::level_gate;
using quillmere::load_level;
using quillmere::peek_level_gate;

// Level files served by the data pack, the first road of the one read path.
void serve(std::map<std::string, std::string> files) { quillmere::install_pack_table(std::move(files)); }

// Only std::runtime_error is caught. The JSON library's exceptions derive from std::exception
// instead, so one that load_level let out unwrapped would escape from here and fail the test.
std::string load_error(const std::string& path) {
    try {
        load_level(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "loaded";
}

TEST(level_loading, failures_name_the_file) {
    // The four files fail at different points: a format that is too new, text after a complete
    // object, a comment the parser does not take, and a wrong element type met only while the
    // parsed document is being read.
    serve({{"levels/keep.json", R"({"format": 2})"},
           {"levels/tail.json", R"({"name": "x"} 1)"},
           {"levels/comment.json", "{ /* no */ }"},
           {"levels/bad_vector.json", R"({"spawns": [{"position": [1, "a", 2]}]})"}});
    EXPECT_EQ(load_error("levels/nowhere.json"), "could not open level levels/nowhere.json");
    EXPECT_EQ(load_error("levels/keep.json"),
              "could not parse level levels/keep.json: level was written by a newer editor (format 2, this reads up to 1)");
    // rfind with position 0 is a prefix test. It pins the file name and the error id and leaves
    // the library's own wording free.
    EXPECT_EQ(load_error("levels/tail.json").rfind("could not parse level levels/tail.json: [json.exception.parse_error.101]", 0), 0u);
    EXPECT_EQ(load_error("levels/comment.json").rfind("could not parse level levels/comment.json: ", 0), 0u);
    const std::string vector_error = load_error("levels/bad_vector.json");
    EXPECT_NE(vector_error.find("type must be number, but is string"), std::string::npos) << vector_error;
}

TEST(level_loading, nesting_deeper_than_any_level_is_refused_before_parsing) {
    // The brackets balance, so the text is well-formed JSON and depth is the only reason to refuse
    // it.
    const std::string deep = R"({"name": "x", "spawns": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    serve({{"levels/deep.json", deep}});
    EXPECT_EQ(load_error("levels/deep.json").rfind("could not parse level levels/deep.json: ", 0), 0u);
    // The peek does not throw on the same file. It reports nothing found and keeps the default
    // minimum level of 1.
    const level_gate gate = peek_level_gate("levels/deep.json");
    EXPECT_FALSE(gate.found);
    EXPECT_EQ(gate.min_level, 1);
}

// The count of values that keeps a level's document and records small still takes the largest
// honest level: every list at the world builder's bound, each element with every key written,
// every monster slot with all its drops.
TEST(level_loading, the_largest_honest_level_is_within_the_values_a_level_may_hold) {
    const quillmere::level full = quillmere::tools::make_full_level();
    const std::string text = quillmere::level_to_json(full).dump(2);
    // The three bounds hold the cap from both sides: the fullest level must fit under it, yet fill
    // more than half of it. Raising a list bound or adding a key to an element moves this count.
    const std::size_t values = orv::json_extent_of(text).values;
    EXPECT_GT(values, 287000u);
    EXPECT_LT(values, quillmere::max_level_values);
    EXPECT_GT(values, quillmere::max_level_values / 2) << "the cap is not far above what a level needs";
    serve({{"levels/full.json", text}});
    const quillmere::level read = load_level("levels/full.json");
    EXPECT_EQ(read.props.size(), quillmere::max_level_props);
    EXPECT_EQ(read.monster_slots.size(), quillmere::max_level_monster_slots);
    EXPECT_EQ(read.monster_slots.back().drops.size(), quillmere::max_level_drops);

    // One value more than a level may hold is refused before it is parsed; the catalogues keep
    // their own, smaller cap.
    std::string over = R"({"props": [0)";
    // The array already holds one 0, so max_level_values more make one number too many.
    for (std::size_t i = 0; i < quillmere::max_level_values; ++i) over += ",0";
    serve({{"levels/over.json", over + "]}"}});
    EXPECT_EQ(load_error("levels/over.json"), "could not parse level levels/over.json: JSON holds more than " +
                                                  std::to_string(quillmere::max_level_values) + " values");
    EXPECT_FALSE(peek_level_gate("levels/over.json").found);
    // This is the same text that loaded as a level above, so only the smaller catalogue cap can
    // discard it.
    EXPECT_TRUE(quillmere::parse_game_data(text, false).is_discarded());
}

TEST(level_loading, a_good_file_loads) {
    serve({{"levels/town.json", R"({"name": "town", "min_level": 3, "spawns": [{"id": "gate"}]})"}});
    const auto lv = load_level("levels/town.json");
    EXPECT_EQ(lv.name, "town");
    EXPECT_EQ(lv.min_level, 3);
    EXPECT_EQ(lv.spawns.at(0).id, "gate");
}

TEST(level_gate, peeks_read_only_the_gate) {
    // The peek does not look at the format, so a level that load_level refuses as too new still
    // shows its gate. 12.9 is cut to 12, and the 4 among the factions is dropped because it is no
    // string.
    serve({{"levels/keep.json", R"({"format": 2, "min_level": 12.9, "factions": ["humans", 4]})"},
           {"levels/plain.json", "{}"},
           {"levels/tail.json", "{} x"},
           {"levels/bool.json", R"({"min_level": true, "factions": "humans"})"}});
    level_gate gate = peek_level_gate("levels/keep.json");
    EXPECT_TRUE(gate.found);
    EXPECT_EQ(gate.min_level, 12);
    EXPECT_EQ(gate.factions, std::vector<std::string>{"humans"});
    // An empty object is a readable gate: found is true and the defaults stand. That differs from
    // the unreadable files below, which give the same numbers with found false.
    gate = peek_level_gate("levels/plain.json");
    EXPECT_TRUE(gate.found);
    EXPECT_EQ(gate.min_level, 1);
    EXPECT_TRUE(gate.factions.empty());
    gate = peek_level_gate("levels/bool.json");
    EXPECT_EQ(gate.min_level, 1);
    EXPECT_TRUE(gate.factions.empty());
    for (const char* path : {"levels/tail.json", "levels/missing.json"}) {
        gate = peek_level_gate(path);
        EXPECT_FALSE(gate.found) << path;
        EXPECT_EQ(gate.min_level, 1);
    }
}

// Text that is valid JSON of the wrong type makes the peek throw instead of answering not found,
// so callers must be ready for nlohmann's type_error. Id 306 comes from asking an array for a key,
// id 302 from converting a string to a number.
TEST(level_gate, type_errors_are_left_to_the_caller) {
    serve({{"levels/array.json", "[1]"}, {"levels/text.json", R"({"min_level": "5"})"}, {"levels/huge.json", R"({"min_level": 1e30})"}});
    try {
        peek_level_gate("levels/array.json");
        ADD_FAILURE();
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_EQ(e.id, 306);
        EXPECT_NE(std::string(e.what()).find("cannot use value() with array"), std::string::npos);
    }
    try {
        peek_level_gate("levels/text.json");
        ADD_FAILURE();
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_EQ(e.id, 302);
        EXPECT_NE(std::string(e.what()).find("type must be number, but is string"), std::string::npos);
    }
    // A number too large for 32 bits is held at the maximum instead of throwing.
    EXPECT_EQ(peek_level_gate("levels/huge.json").min_level, std::numeric_limits<std::int32_t>::max());
}

TEST(level_names, names_that_would_leave_the_levels_folder_are_refused) {
    struct row {
        std::string name;
        bool safe;
    };
    // Only a whole ".." between slashes is a parent step, so "..town" passes, while "a/.." fails
    // although it never leaves the folder. The explicit length 3 keeps the zero byte inside
    // "a\0b"; a plain literal would end at "a".
    const row rows[] = {
        {"town", true},           {"old town.v2", true},  {"dungeons/crypt", true}, {"k\xC3\xB6nigsberg", true},
        {"..town", true},         {"", false},            {"/etc/passwd", false},   {"C:town", false},
        {"c:/x", false},          {"../town", false},     {"a/../../b", false},     {"a/..", false},
        {"..", false},            {"a\\b", false},        {std::string("a\0b", 3), false},
        {"line\nbreak", false},   {"tab\there", false},   {"del\x7f", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(quillmere::is_safe_level_name(r.name), r.safe) << r.name;
        EXPECT_EQ(quillmere::level_file_path(r.name).has_value(), r.safe) << r.name;
    }
    EXPECT_EQ(quillmere::level_file_path("old town.v2"), "levels/old town.v2.json");

    // etc.json lies exactly where levels/../etc.json leads once the parent step is resolved, so
    // finding its gate would show that the name got out.
    serve({{"levels/town.json", R"({"name": "town", "factions": ["smorcs"]})"}, {"etc.json", R"({"factions": ["x"]})"}});
    EXPECT_EQ(quillmere::load_level_named("town").name, "town");
    EXPECT_EQ(quillmere::peek_level_gate_named("town").factions, std::vector<std::string>{"smorcs"});
    EXPECT_FALSE(quillmere::peek_level_gate_named("../etc").found);
    try {
        quillmere::load_level_named("../etc");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // A refused name gives the same words as a file that is not there.
        EXPECT_STREQ(e.what(), "could not open level levels/../etc.json");
    }
}

TEST(level_names, asset_paths_must_stay_under_the_root) {
    // Asset paths are judged by where they end up, unlike level names: "a/../b.glb" goes down one
    // and up one and may pass. In "a/b/../../../x" two steps down and three up end above the root.
    // Backslashes count as separators too.
    for (const char* good : {"", "models/tree.glb", "a/../b.glb", "./x.png", "models\\tree.glb", "..name/x"}) {
        EXPECT_TRUE(quillmere::stays_under_asset_root(good)) << good;
    }
    for (const char* bad : {"../x.glb", "a/../../x.glb", "/abs.glb", "C:/x.glb", "..\\x.glb", "a/b/../../../x"}) {
        EXPECT_FALSE(quillmere::stays_under_asset_root(bad)) << bad;
    }
}

}  // namespace

namespace {

// Both good and bad answers are kept. Asking three times for the odd file gives one red line, and
// a name refused as unsafe adds none, so the count is still 1 at the end.
TEST(level_gate_cache, reads_each_name_once_and_tells_a_bad_gate_once) {
    quillmere::install_pack_table({{"levels/keep.json", R"({"min_level": 9, "factions": ["smorcs"]})"},
                                   {"levels/odd.json", "[1]"}});
    quillmere::level_gate_cache cache;
    qm_test::capture_cout out;
    EXPECT_EQ(cache.gate("keep").min_level, 9);
    quillmere::install_pack_table({});  // the cache answers without reading again
    EXPECT_EQ(cache.gate("keep").factions, std::vector<std::string>{"smorcs"});
    EXPECT_TRUE(cache.gate("keep").found);
    quillmere::install_pack_table({{"levels/odd.json", "[1]"}});
    for (int i = 0; i < 3; ++i) {
        const auto& gate = cache.gate("odd");
        EXPECT_FALSE(gate.found);
        EXPECT_EQ(gate.min_level, 1);
    }
    EXPECT_FALSE(cache.gate("../odd").found);
    EXPECT_EQ(out.red_lines(), 1u) << out.text();
    EXPECT_NE(out.text().find("level: odd has a gate that cannot be read: [json.exception.type_error.306]"), std::string::npos);
}

}  // namespace
