/*
 * Exercises the table of class looks: reading it from characters/looks.json, choosing a body
 * model, laying a look over a built-in class and saving the table back. All of it goes through the
 * global list class_looks(), which a load replaces as a whole and the fixture clears after each
 * test. The load helper returns the captured console text, so a test can check the message and
 * then inspect the list. The save test depends on the reading rules, since it proves the written
 * file by loading it again.
 */
#include "game/content/looks.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "game/content/character_class.hpp"
#include "tests/support/item_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// Loads looks.json text from a fresh data root (null: a root without the file) and returns
// what the console got.
std::string load_looks_text(const char* text) {
    // The folder is needed only during the load; the looks stay in class_looks() for the caller to
    // inspect.
    qm_test::temp_folder root;
    if (text != nullptr) root.write("characters/looks.json", text);
    // Messages about looks go to standard output, so that is the stream captured, and it must
    // start before the load.
    testing::internal::CaptureStdout();
    load_looks(root.str());
    return testing::internal::GetCapturedStdout();
}

// Throws on an unknown key so the test fails with the name instead of dereferencing null. Use the
// reference before the looks are next loaded or cleared.
const class_look& the_look(const std::string& key) {
    const class_look* found = find_class_look(key);
    if (found == nullptr) throw std::runtime_error("no look " + key);
    return *found;
}

using triple = std::array<float, 3>;

class looks_file : public testing::Test {
protected:
    // Runs after a failed assertion as well, so looks from a broken test cannot change the class
    // records seen by later ones.
    void TearDown() override { class_looks().clear(); }
};

// Mixes full, partial and oddly typed entries in one file, and none of them may print anything or
// stop the others from loading.
TEST_F(looks_file, reads_entries_with_their_defaults) {
    const std::string out = load_looks_text(R"({
        "_note": "ignored",
        "classes": {
            "warrior": {"animations": "chars/warrior.glb", "scale": 1.25, "portrait_turn": 15,
                        "models": {"humans": {"common": "h0.glb", "epic": "h2.glb"}, "smorcs": "nope"},
                        "clips": {"hit": "Ouch"},
                        "weapon_bone": "Hand.R",
                        "weapon_grip": {"offset": [1, 2], "rotation": [10, 20, 30], "scale": 2},
                        "offhand_grip": {"offset": [0.5, true, -1]},
                        "grips": {"weapon": {"sword": {"rotation": [0, 90, 0]}, "bow": {"bone": "Bow.R"}},
                                  "offhand": {"shield": {"scale": 0.5}}}},
            "magician": {"animations": ["a.glb", 7, "b.glb"]},
            "priest": {"animations": {}},
            "rogue": 5,
            "Rogue": {"scale": false}
        }
    })");
    EXPECT_EQ(out, "");
    // Iteration order of the JSON object: byte order of the keys; the non-object "rogue" is skipped.
    ASSERT_EQ(class_looks().size(), 4u);
    // Upper-case letters sort before lower-case ones in byte order, so "Rogue" comes ahead of
    // "magician".
    EXPECT_EQ(class_looks()[0].name, "Rogue");
    EXPECT_EQ(class_looks()[1].name, "magician");
    EXPECT_EQ(class_looks()[3].name, "warrior");
    // Keys are matched by case: the "Rogue" entry must not answer for "rogue".
    EXPECT_EQ(find_class_look("rogue"), nullptr);
    // A boolean is accepted as a number, so false gives a scale of 0 and not the default of 1.
    EXPECT_EQ(the_look("Rogue").scale, 0.0f);

    const class_look& w = the_look("warrior");
    // A single string is taken as a list of one.
    EXPECT_EQ(w.animations, std::vector<std::string>{"chars/warrior.glb"});
    EXPECT_EQ(w.scale, 1.25f);
    EXPECT_EQ(w.portrait_turn, 15.0f);
    // The first index is the side, humans then smorcs, and the second is the tier from common to
    // legendary. Tiers the file omits are empty strings, and the text given for smorcs leaves that
    // whole side empty.
    EXPECT_EQ(w.models[0][0], "h0.glb");
    EXPECT_EQ(w.models[0][1], "");
    EXPECT_EQ(w.models[0][2], "h2.glb");
    EXPECT_EQ(w.models[1][0], "");
    // Only "hit" is named in the file; each of the other clips keeps its default.
    EXPECT_EQ(w.clips.hit, "Ouch");
    EXPECT_EQ(w.clips.idle, "Idle");
    EXPECT_EQ(w.clips.walk, "Walk");
    EXPECT_EQ(w.clips.run, "Run");
    EXPECT_EQ(w.clips.death, "Death");
    EXPECT_EQ(w.clips.casting, "Spell1");
    EXPECT_EQ(w.clips.rest, "");
    EXPECT_EQ(w.clips.stunned, "Stunned2");
    EXPECT_EQ(w.weapon_bone, "Hand.R");
    // No offhand bone is given, so the default remains, and the shield grip below inherits it.
    EXPECT_EQ(w.offhand_bone, "mixamorig:LeftHand");
    // An offset of two numbers stays at zero while the rest of the grip is read.
    EXPECT_EQ(w.weapon_grip.offset, (triple{0, 0, 0}));
    EXPECT_EQ(w.weapon_grip.rotation, (triple{10, 20, 30}));
    EXPECT_EQ(w.weapon_grip.scale, 2.0f);
    // The true in the middle counts as 1, so the offset has three numbers and is accepted.
    EXPECT_EQ(w.offhand_grip.offset, (triple{0.5f, 1.0f, -1.0f}));
    EXPECT_EQ(w.offhand_grip.scale, 1.0f);
    ASSERT_EQ(w.weapon_grips.size(), 2u);
    // This grip names no bone and takes the weapon_bone of its class, "Hand.R"; the bow names its
    // own and keeps it.
    EXPECT_EQ(w.weapon_grips.at("sword").bone, "Hand.R");
    EXPECT_EQ(w.weapon_grips.at("sword").transform.rotation, (triple{0, 90, 0}));
    EXPECT_EQ(w.weapon_grips.at("bow").bone, "Bow.R");
    ASSERT_EQ(w.offhand_grips.size(), 1u);
    EXPECT_EQ(w.offhand_grips.at("shield").bone, "mixamorig:LeftHand");
    EXPECT_EQ(w.offhand_grips.at("shield").transform.scale, 0.5f);

    // The 7 between the two paths is dropped without rejecting the list.
    EXPECT_EQ(the_look("magician").animations, (std::vector<std::string>{"a.glb", "b.glb"}));
    EXPECT_TRUE(the_look("magician").weapon_grips.empty());
    EXPECT_EQ(the_look("magician").weapon_bone, "mixamorig:RightHand");
    // An object is neither a path nor a list of paths, so it gives no animations.
    EXPECT_TRUE(the_look("priest").animations.empty());
}

// A file that cannot be parsed, or has a value of the wrong type, costs all its looks and prints
// one red line. Valid JSON of the wrong overall shape gives no looks silently, as does a missing
// file, but an empty file is an error.
TEST_F(looks_file, files_that_give_no_looks) {
    struct case_ {
        const char* what;
        const char* text;  // null: no file
        bool red_line;
    };
    // Contains a valid class, so only the nesting can be the cause of the rejection. The table
    // below points into this string, which must stay alive through the loop.
    const std::string deep = std::string(R"({"classes": {"a": {}}, "deep": )") +
                             std::string(129, '[') + std::string(129, ']') + "}";
    const case_ cases[] = {
        {"no file", nullptr, false},
        {"empty file", "", true},
        {"not JSON", "{\"classes\": {", true},
        {"nested deeper than the JSON limit", deep.c_str(), true},
        {"top level an array", "[1, 2]", false},
        {"no classes", R"({"_note": "x"})", false},
        {"classes not an object", R"({"classes": ["warrior"]})", false},
        {"a number where a bone name goes", R"({"classes": {"a": {}, "b": {"weapon_bone": 3}, "c": {}}})", true},
        {"a string where the scale goes", R"({"classes": {"a": {"scale": "big"}}})", true},
        {"a grip entry that is no object", R"({"classes": {"a": {"grips": {"weapon": {"sword": 1}}}}})", true},
        {"a tier path that is no string", R"({"classes": {"a": {"models": {"humans": {"rare": 2}}}}})", true},
        {"an offset element that is no number", R"({"classes": {"a": {"weapon_grip": {"offset": [1, "x", 2]}}}})",
         true},
    };
    for (const auto& c : cases) {
        // Puts a known look in place first. Without it the checks below could not tell a cleared
        // list from one that was empty all along.
        load_looks_text(R"({"classes": {"priest": {}}})");
        ASSERT_EQ(class_looks().size(), 1u);
        const std::string out = load_looks_text(c.text);
        EXPECT_EQ(find_class_look("priest"), nullptr) << c.what;
        EXPECT_TRUE(class_looks().empty()) << c.what;
        if (c.red_line) {
            EXPECT_EQ(out.rfind("\033[31mlooks: could not read ", 0), 0u) << c.what << ": " << out;
            // The message has to name the file and then give a reason after the dash.
            EXPECT_NE(out.find("characters/looks.json - "), std::string::npos) << c.what << ": " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what;
        } else {
            EXPECT_EQ(out, "") << c.what;
        }
    }
}

// The order is: the wanted tier of the own side, its tier 0, the wanted tier of the other side,
// its tier 0, the first animation file, and last an empty string. For humans at tier 3, "h3" is
// missing, so "h0" wins over the "s3" of the other side. Monsters are treated as humans.
TEST_F(looks_file, body_model_path_falls_back_in_order) {
    class_look look;
    look.models[0] = {"h0", "h1", "h2", ""};
    look.models[1] = {"s0", "", "", "s3"};
    class_look humans_only;
    humans_only.models[0] = {"h0", "", "h2", ""};
    // Only the smorcs' tier 1 is filled. A request for their tier 2 goes on to the rig, because
    // other tiers than the wanted one and tier 0 are not tried.
    class_look rare_only;
    rare_only.models[1] = {"", "s1", "", ""};
    rare_only.animations = {"rig.glb", "other.glb"};
    class_look rig_only;
    rig_only.animations = {"rig.glb"};
    const class_look bare;

    struct case_ {
        const class_look* look;
        faction side;
        // Kept as an int so that a failure prints a number; an 8-bit value would be streamed as a
        // character.
        int tier;
        const char* want;
    };
    const case_ cases[] = {
        {&look, faction::humans, 1, "h1"},
        {&look, faction::humans, 3, "h0"},
        {&look, faction::smorcs, 3, "s3"},
        {&look, faction::smorcs, 1, "s0"},
        {&look, faction::monsters, 2, "h2"},
        {&humans_only, faction::smorcs, 2, "h2"},
        {&humans_only, faction::smorcs, 1, "h0"},
        {&rare_only, faction::humans, 1, "s1"},
        {&rare_only, faction::humans, 0, "rig.glb"},
        {&rare_only, faction::smorcs, 2, "rig.glb"},
        {&rig_only, faction::smorcs, 3, "rig.glb"},
        {&bare, faction::humans, 0, ""},
        // Tiers past the four slots count as tier 0.
        {&look, faction::smorcs, 4, "s0"},
        {&look, faction::humans, 255, "h0"},
        {&rare_only, faction::smorcs, 200, "rig.glb"},
    };
    for (const auto& c : cases) {
        // The cast is lossless because the tiers in the table go no higher than 255.
        EXPECT_EQ(look_model_path(*c.look, c.side, static_cast<std::uint8_t>(c.tier)), c.want)
            << "side " << static_cast<int>(c.side) << " tier " << c.tier;
    }
}

TEST_F(looks_file, class_record_with_its_look) {
    load_looks_text(R"({"classes": {
        "warrior": {"animations": "rig.glb", "scale": 0.5, "models": {"smorcs": {"rare": "orc_rare.glb"}},
                    "clips": {"idle": "Stand"}, "weapon_bone": "R", "offhand_bone": "L"},
        "Rogue": {"scale": 3}}})");
    const character_class& builtin = character_class_of(character_class_id::warrior);
    // The result is a separate record: the built-in one with the look laid over it. Tier 1 is
    // rare, so the smorcs' rare path is used.
    const character_class looked = class_with_look(character_class_id::warrior, faction::smorcs, 1);
    EXPECT_EQ(looked.model, "orc_rare.glb");
    EXPECT_EQ(looked.scale, 0.5f);
    EXPECT_EQ(looked.clips.idle, "Stand");
    EXPECT_EQ(looked.clips.hit, "RecieveHit");
    EXPECT_EQ(looked.weapon_bone, "R");
    EXPECT_EQ(looked.offhand_bone, "L");
    // A look attaches weapons by bone, so the node name is expected to be empty. The rogue below,
    // having no look, keeps its own.
    EXPECT_EQ(looked.weapon_node, "");
    // A look changes appearance only: name, health and spells stay those of the built-in class.
    EXPECT_EQ(looked.name, builtin.name);
    EXPECT_EQ(looked.max_health, builtin.max_health);
    EXPECT_EQ(looked.spell_count(), builtin.spell_count());
    // Humans have no paths here, so tier 1 borrows the smorcs' rare model. Tier 0 is empty on both
    // sides and ends at the animation file.
    EXPECT_EQ(class_with_look(character_class_id::warrior, faction::humans, 1).model, "orc_rare.glb");
    EXPECT_EQ(class_with_look(character_class_id::warrior, faction::humans, 0).model, "rig.glb");

    // A key with a capital letter is not the rogue's look.
    const character_class rogue = class_with_look(character_class_id::rogue, faction::humans, 0);
    const character_class& rogue_builtin = character_class_of(character_class_id::rogue);
    EXPECT_EQ(rogue.model, rogue_builtin.model);
    EXPECT_EQ(rogue.scale, rogue_builtin.scale);
    EXPECT_EQ(rogue.weapon_node, rogue_builtin.weapon_node);
}

// The "look" of an armour overrides its rarity if it names a tier exactly. So shiny_mail, though
// common, gives 2, while "sparkly" and the capitalised "Epic" are ignored and the rarity decides,
// 3 and 1.
TEST_F(looks_file, armour_tier_of_the_worn_stack) {
    ASSERT_TRUE(qm_test::use_items(R"([
        {"id": "plain_mail", "type": "armor", "rarity": "rare"},
        {"id": "shiny_mail", "type": "armor", "rarity": "common", "look": "epic"},
        {"id": "odd_mail", "type": "armor", "rarity": "legendary", "look": "sparkly"},
        {"id": "cased_mail", "type": "armor", "rarity": "rare", "look": "Epic"}
    ])"));
    struct case_ {
        const char* id;
        int tier;
    };
    // An empty slot and an id not in the catalogue both count as tier 0.
    const case_ cases[] = {
        {"", 0}, {"no_such_item", 0}, {"plain_mail", 1}, {"shiny_mail", 2}, {"odd_mail", 3}, {"cased_mail", 1},
    };
    for (const auto& c : cases) {
        item_stack worn;
        worn.id = c.id;
        worn.count = 1;
        EXPECT_EQ(armour_look_tier(worn), c.tier) << c.id;
    }
    qm_test::use_items("[]");
}

TEST_F(looks_file, save_then_load_gives_equal_looks) {
    qm_test::temp_folder root;
    // Saving does not create this folder, so it has to exist beforehand.
    std::filesystem::create_directories(root.path() / "characters");
    // Gives nearly every field a value other than its default, so that a field lost in saving or
    // loading shows up in the comparison.
    class_look full;
    full.name = "warrior";
    full.animations = {"a.glb", "b.glb"};
    full.models[0] = {"h0.glb", "", "h2.glb", "h3.glb"};
    full.models[1] = {"", "s1.glb", "", ""};
    full.scale = 1.1f;
    full.portrait_turn = -12.5f;
    full.clips.rest = "Sit";
    full.clips.hit = "Hit";
    full.weapon_bone = "Hand.R";
    full.weapon_grip = {{0.1f, 0.2f, 0.3f}, {10.0f, 0.0f, -7.19f}, 0.9f};
    full.offhand_grip.scale = 2.0f;
    full.weapon_grips["sword"] = grip{"Blade.R", {{1, 2, 3}, {4, 5, 6}, 7}};
    full.offhand_grips["shield"] = grip{"Hand.L", {}};
    class_look one_rig;
    one_rig.name = "magician";
    one_rig.animations = {"mage.glb"};
    class_look none;
    none.name = "priest";
    none.scale = 0.3f;  // not exact in binary: written widened, read back equal

    // Deliberately not in key order; the file sorts its classes, so they come back as magician,
    // priest, warrior.
    class_looks() = {full, one_rig, none};
    // A stale temporary from an earlier failed save is replaced, not read.
    root.write("characters/looks.json.tmp", "junk");
    ASSERT_TRUE(save_looks(root.str()));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "characters/looks.json.tmp"));

    // Opened in binary so the line breaks are compared as written, without translation on any
    // platform.
    std::ifstream in(root.path() / "characters/looks.json", std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    const std::string text = written.str();
    EXPECT_EQ(text.rfind("{\n  \"_note\": \"Which body each class is drawn in", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    // A single animation is written as a plain string, not as a list of one; reading accepts both.
    EXPECT_NE(text.find("\"animations\": \"mage.glb\""), std::string::npos);
    // Empty grip tables are still written, as empty objects, with their keys in sorted order.
    EXPECT_NE(text.find("\"grips\": {\n        \"offhand\": {},\n        \"weapon\": {}\n      }"),
              std::string::npos)
        << text;
    // A turn of 0 is left out of the file, and the missing key reads back as 0 at the end of this
    // test.
    EXPECT_EQ(text.find("portrait_turn\": 0"), std::string::npos);

    const std::vector<class_look> saved = class_looks();
    // Emptied first, so that the looks compared below can only have come from the file.
    class_looks().clear();
    load_looks(root.str());
    ASSERT_EQ(class_looks().size(), 3u);
    // Read back in key order.
    EXPECT_TRUE(class_looks()[0] == one_rig);
    // Exact equality holds for 0.3f because widening a float to double and narrowing it again
    // loses nothing.
    EXPECT_TRUE(class_looks()[1] == none);
    EXPECT_TRUE(class_looks()[2] == full);
    EXPECT_EQ(class_looks()[1].portrait_turn, 0.0f);
    EXPECT_TRUE(the_look("priest").animations.empty());
}

// Covers two failures: one before anything can be written, and one after the temporary file
// exists. Both must return false and leave no temporary behind.
TEST_F(looks_file, save_reports_a_target_it_cannot_write) {
    qm_test::temp_folder root;
    class_looks().clear();
    // No "characters" folder under the root.
    EXPECT_FALSE(save_looks(root.str()));
    // The failed save must not have created the missing folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "characters"));
    // The target is a folder: the temporary is written, cannot be moved, and is cleaned away.
    std::filesystem::create_directories(root.path() / "characters/looks.json/inside");
    // A file cannot be moved over a folder, and the "inside" entry also keeps that folder from
    // being empty, so the final move has to fail.
    EXPECT_FALSE(save_looks(root.str()));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "characters/looks.json.tmp"));
    // The obstacle itself is left in place: a failed save does not delete what stands at the
    // target.
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "characters/looks.json"));
}

}  // namespace
