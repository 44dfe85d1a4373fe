/*
 * Checks how skins are read from a JSON catalogue and found by id, class and side. Most tests fill
 * a local skin_catalogue through load_catalogue, which returns the captured console text, so a
 * value quietly left at its default can be told from a reported error. A refused value empties the
 * whole catalogue, including the per-side variants built beside the plain skins. The last test
 * uses the catalogue shared by the process instead, and depends on nothing having loaded it
 * before.
 */
#include "game/content/skins.hpp"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// Reads catalog.json text (null: no file) from a fresh root into `catalogue`; returns the console.
std::string load_catalogue(skin_catalogue& catalogue, const char* text, const std::string& root_name = "") {
    qm_test::temp_folder root;
    // With a root name the skins folder lies one level further down, so tests can look for a known
    // folder name inside the resulting model paths.
    const std::string prefix = root_name.empty() ? "" : root_name + "/";
    if (text != nullptr) root.write(prefix + "skins/catalog.json", text);
    testing::internal::CaptureStdout();
    catalogue.load(root_name.empty() ? root.str() : root.str() + "/" + root_name);
    return testing::internal::GetCapturedStdout();
}

// Shared by the reading and lookup tests, and it mixes good values with ones that are to be passed
// over. The two skins named "ember" differ in class, effects and sides on purpose, since the
// lookups treat first and last differently. The skin without an id carries a side effect on the
// bone "Lost", which must not turn up under another skin.
const char* sample_catalogue() {
    return R"({
        "boosts": [{"id": "not a skin"}],
        "skins": [
            {"id": "ember", "name": "Ember", "description": "Warm", "class": "magician",
             "models": {"humans": "skins/ember_h.glb", "smorcs": 4, "monsters": "skins/ember_m.glb"},
             "ambience": {
                 "sheen": {"amount": 0.8, "colour": [1, 0.5, 0]},
                 "weapon_light": true,
                 "effects": [
                     {"bone": "Head", "offset": [0, 0.2], "particles": {}},
                     {"bone": "Hand", "offset": [1, 2, 3], "light": {}, "model": {"path": "fx/orb.glb", "tint": "red"}},
                     {"particles": {"style": "smoke", "born": [0.1, 0.2, 0.3], "count": 7.9, "lifetime": true},
                      "light": {"colour": [0, 1, 0], "range": 5, "pulse": 0.5},
                      "model": {"scale": 2, "spin": 0, "bob": 0.1, "tint": [0.5, 0.5, 0.5]}}
                 ],
                 "humans": {"effects": [{"bone": "Spine", "model": {"path": "fx/halo.glb"}}]},
                 "smorcs": "not an object"
             }},
            {"name": "No id at all", "ambience": {"humans": {"effects": [{"bone": "Lost"}]}}},
            {"id": "plain"},
            {"id": "ember", "name": "Second ember", "class": "",
             "ambience": {"smorcs": {"effects": [{"bone": "Tusk"}]}}},
            {"id": "rogue_garb", "class": "rogue", "models": "nope", "ambience": {"sheen": {}}}
        ]
    })";
}

TEST(skin_catalogue, reads_skins_effects_and_defaults) {
    skin_catalogue catalogue;
    const std::string out = load_catalogue(catalogue, sample_catalogue(), "assets");
    EXPECT_EQ(out, "");
    ASSERT_EQ(catalogue.skins().size(), 4u);  // the skin without an id is dropped
    EXPECT_EQ(catalogue.skins()[1].id, "plain");

    const skin& ember = catalogue.skins()[0];
    EXPECT_EQ(ember.name, "Ember");
    EXPECT_EQ(ember.description, "Warm");
    EXPECT_EQ(ember.class_, "magician");
    // The number given for the smorcs is skipped, and the other two sides are kept. These paths
    // stay as written, unlike the model paths of effects.
    EXPECT_EQ(ember.models, (std::map<std::string, std::string>{{"humans", "skins/ember_h.glb"},
                                                                {"monsters", "skins/ember_m.glb"}}));
    EXPECT_FLOAT_EQ(ember.sheen_amount, 0.8f);
    EXPECT_EQ(ember.sheen_colour, glm::vec3(1.0f, 0.5f, 0.0f));
    EXPECT_TRUE(ember.weapon_light);
    ASSERT_EQ(ember.effects.size(), 3u);

    // "particles": {} gives the flame and every particle default; no light, no model.
    const skin_effect& head = ember.effects[0];
    EXPECT_EQ(head.bone, "Head");
    // An offset needs three numbers; this one has two and is ignored as a whole, so 0.2 does not
    // reach the second component.
    EXPECT_EQ(head.offset, glm::vec3(0.0f));
    EXPECT_EQ(head.style, "flame");
    EXPECT_EQ(head.born, glm::vec3(1.0f));
    EXPECT_EQ(head.dying, glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(head.lifetime, 1.0f);
    EXPECT_FLOAT_EQ(head.speed, 0.5f);
    EXPECT_FLOAT_EQ(head.size, 0.15f);
    EXPECT_FLOAT_EQ(head.radius, 0.06f);
    EXPECT_EQ(head.count, 32);
    EXPECT_FLOAT_EQ(head.intensity, 1.0f);
    // A range of 0 stands for no light, just as an empty style stands for no particles and an
    // empty path for no model.
    EXPECT_EQ(head.light_range, 0.0f);
    EXPECT_EQ(head.model_path, "");
    EXPECT_FALSE(head.has_tint);

    // "light": {} lights up to 3; a model path gets the root in front; "tint" alone sets the flag.
    const skin_effect& hand = ember.effects[1];
    EXPECT_EQ(hand.style, "");
    EXPECT_EQ(hand.offset, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(hand.light_range, 3.0f);
    EXPECT_EQ(hand.light_colour, glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(hand.light_intensity, 1.0f);
    EXPECT_FLOAT_EQ(hand.period, 2.0f);
    // The folder in front varies, so this checks the end of the path: the text is 18 characters
    // long, and the distance from its last occurrence to the end is 18 only if nothing follows it.
    EXPECT_EQ(hand.model_path.size() - hand.model_path.rfind("/assets/fx/orb.glb"), 18u);
    // The tint is a text and not a colour, yet its presence sets the flag, while the colour itself
    // stays at the default white.
    EXPECT_TRUE(hand.has_tint);
    EXPECT_EQ(hand.tint, glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(hand.spin, 90.0f);
    EXPECT_FLOAT_EQ(hand.model_scale, 1.0f);

    const skin_effect& third = ember.effects[2];
    EXPECT_EQ(third.style, "smoke");
    EXPECT_EQ(third.born, glm::vec3(0.1f, 0.2f, 0.3f));
    // The fraction is cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(third.count, 7);
    EXPECT_FLOAT_EQ(third.lifetime, 1.0f);
    EXPECT_EQ(third.light_colour, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(third.light_range, 5.0f);
    EXPECT_FLOAT_EQ(third.pulse, 0.5f);
    // Without a path the root is not put in front either; a bare root would look like a model to
    // load. The other model values are still read.
    EXPECT_EQ(third.model_path, "");
    EXPECT_FLOAT_EQ(third.model_scale, 2.0f);
    // An explicit 0 is kept and is not taken for a missing value, which would give 90.
    EXPECT_EQ(third.spin, 0.0f);
    EXPECT_FLOAT_EQ(third.bob, 0.1f);
    EXPECT_TRUE(third.has_tint);
    EXPECT_EQ(third.tint, glm::vec3(0.5f));

    const skin& garb = catalogue.skins()[3];
    // A "models" value that is a text gives no models, and an empty sheen gives amount 0 in white;
    // neither is an error.
    EXPECT_TRUE(garb.models.empty());
    EXPECT_EQ(garb.sheen_amount, 0.0f);
    EXPECT_EQ(garb.sheen_colour, glm::vec3(1.0f));
    EXPECT_FALSE(garb.weapon_light);
}

TEST(skin_catalogue, lookups_and_side_variants) {
    skin_catalogue catalogue;
    load_catalogue(catalogue, sample_catalogue(), "assets");

    // The first "ember" is the magician's only; the second one is never considered.
    ASSERT_NE(catalogue.find("ember", "magician"), nullptr);
    EXPECT_EQ(catalogue.find("ember", "magician")->name, "Ember");
    EXPECT_EQ(catalogue.find("ember", "warrior"), nullptr);
    EXPECT_EQ(catalogue.find("ember", "Magician"), nullptr);
    // A skin without a class fits whatever class is asked for, the empty one included.
    EXPECT_NE(catalogue.find("plain", "warrior"), nullptr);
    EXPECT_NE(catalogue.find("plain", ""), nullptr);
    EXPECT_EQ(catalogue.find("", "warrior"), nullptr);
    EXPECT_EQ(catalogue.find("Plain", "warrior"), nullptr);
    EXPECT_EQ(catalogue.find_by_id("rogue_garb")->class_, "rogue");
    EXPECT_EQ(catalogue.find_by_id(""), nullptr);

    EXPECT_EQ(catalogue.model_for_side("ember", "magician", "humans"), "skins/ember_h.glb");
    // An empty path covers each way to fail: no usable path for the side, a class that may not
    // wear the skin, or an unknown id.
    EXPECT_EQ(catalogue.model_for_side("ember", "magician", "smorcs"), "");
    EXPECT_EQ(catalogue.model_for_side("ember", "rogue", "humans"), "");
    EXPECT_EQ(catalogue.model_for_side("missing", "rogue", "humans"), "");

    // Another side name gives the skin itself.
    const skin* base = catalogue.find_for_side("ember", "magician", "monsters");
    EXPECT_EQ(base, catalogue.find("ember", "magician"));
    // The class is checked against the first skin with the id. The second "ember" has an empty
    // class, but that does not open the variants to a rogue.
    EXPECT_EQ(catalogue.find_for_side("ember", "rogue", "humans"), nullptr);

    // The variants are those of the last skin with the id, with every extra effect read under it.
    const skin* humans = catalogue.find_for_side("ember", "magician", "humans");
    ASSERT_NE(humans, nullptr);
    EXPECT_NE(humans, base);
    // The name comes from the second "ember" while the "Spine" effect was read under the first, so
    // a variant can differ from what find gives for the same id. The first skin's own three
    // effects are not in it.
    EXPECT_EQ(humans->name, "Second ember");
    ASSERT_EQ(humans->effects.size(), 1u);
    EXPECT_EQ(humans->effects[0].bone, "Spine");
    EXPECT_EQ(humans->effects[0].model_path.size() - humans->effects[0].model_path.rfind("/assets/fx/halo.glb"),
              19u);
    const skin* smorcs = catalogue.find_for_side("ember", "magician", "smorcs");
    ASSERT_EQ(smorcs->effects.size(), 1u);
    EXPECT_EQ(smorcs->effects[0].bone, "Tusk");

    // A variant holds the skin's own effects, then the side's.
    const char* ordered = R"({"skins": [{"id": "s", "ambience": {
        "effects": [{"bone": "a"}, {"bone": "b"}], "humans": {"effects": [{"bone": "c"}]}}}]})";
    // Loads into the same object again, which replaces the sample skins and their variants.
    load_catalogue(catalogue, ordered);
    const skin* variant = catalogue.find_for_side("s", "rogue", "humans");
    ASSERT_EQ(variant->effects.size(), 3u);
    EXPECT_EQ(variant->effects[0].bone, "a");
    EXPECT_EQ(variant->effects[2].bone, "c");
    // A side the skin does not mention still has a variant, holding just the skin's own two
    // effects.
    EXPECT_EQ(catalogue.find_for_side("s", "rogue", "smorcs")->effects.size(), 2u);
}

TEST(skin_catalogue, one_bad_value_empties_the_whole_catalogue) {
    struct case_ {
        const char* what;
        const char* text;
        const char* error;  // part of the library's text; null: no red line
    };
    // Quiet cases are those with no file or no skins to read. The others fail while parsing or on
    // a value of the wrong type, and the expected texts are fragments of the JSON library's own
    // messages. Several put a valid skin "a" in front of the bad value, or give "a" itself the bad
    // value, to show that nothing read before the error is kept.
    const case_ cases[] = {
        {"no file", nullptr, nullptr},
        {"no skins", R"({"boosts": []})", nullptr},
        {"empty skins", R"({"skins": []})", nullptr},
        {"null skins", R"({"skins": null})", nullptr},
        {"not JSON", R"({"skins": [)", "parse error"},
        {"comments", "{/* no */ \"skins\": []}", "parse error"},
        {"top level an array", "[]", "cannot use value() with array"},
        {"weapon light as a string", R"({"skins": [{"id": "a"}, {"id": "b", "ambience": {"weapon_light": "yes"}}]})",
         "type must be boolean, but is string"},
        {"element not an object", R"({"skins": [{"id": "a"}, 3]})", "cannot use value() with number"},
        {"skins an object of numbers", R"({"skins": {"x": 1}})", "cannot use value() with number"},
        {"null name", R"({"skins": [{"id": "a", "name": null}]})", "type must be string, but is null"},
        {"ambience a list", R"({"skins": [{"id": "a", "ambience": []}]})", "cannot use value() with array"},
        {"sheen a number", R"({"skins": [{"id": "a", "ambience": {"sheen": 2}}]})", "cannot use value() with number"},
        {"offset with a string", R"({"skins": [{"id": "a", "ambience": {"effects": [{"offset": [1, "2", 3]}]}}]})",
         "type must be number, but is string"},
        {"particles a string", R"({"skins": [{"id": "a", "ambience": {"effects": [{"particles": "x"}]}}]})",
         "cannot use value() with string"},
        {"light null", R"({"skins": [{"id": "a", "ambience": {"effects": [{"light": null}]}}]})",
         "cannot use value() with null"},
        {"model spin a string", R"({"skins": [{"id": "a", "ambience": {"effects": [{"model": {"spin": "fast"}}]}}]})",
         "type must be number, but is string"},
        {"side effect element", R"({"skins": [{"id": "a", "ambience": {"smorcs": {"effects": [7]}}}]})",
         "cannot use value() with number"},
    };
    for (const auto& c : cases) {
        skin_catalogue catalogue;
        // Starts from a filled catalogue, so that the empty results below cannot come from a fresh
        // object.
        load_catalogue(catalogue, R"({"skins": [{"id": "old"}]})");
        ASSERT_EQ(catalogue.skins().size(), 1u);
        const std::string out = load_catalogue(catalogue, c.text);
        EXPECT_TRUE(catalogue.skins().empty()) << c.what;
        EXPECT_EQ(catalogue.find("a", ""), nullptr) << c.what;
        EXPECT_EQ(catalogue.find_for_side("a", "", "humans"), nullptr) << c.what;
        // The variants are stored apart from the plain skins, so they need their own check that
        // the old ones are gone.
        EXPECT_EQ(catalogue.find_for_side("old", "", "humans"), nullptr) << c.what;
        if (c.error != nullptr) {
            // Searching backwards from position 0 can match just at the start, so this tests that
            // the output begins with the red prefix.
            EXPECT_EQ(out.rfind("\033[31mquillmere-online: the skin catalogue cannot be read: ", 0), 0u)
                << c.what << ": " << out;
            EXPECT_NE(out.find(c.error), std::string::npos) << c.what << ": " << out;
            // A single line break means one line per failed load, however many values are wrong.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what;
        } else {
            EXPECT_EQ(out, "") << c.what;
        }
    }
}

TEST(skin_catalogue, refuses_text_nested_deeper_than_the_json_limit) {
    skin_catalogue catalogue;
    // The root object counts as a level: 127 arrays make exactly 128, which is still accepted. The
    // second depth is far beyond the limit and must end in a plain refusal.
    for (const std::size_t depth : {std::size_t{127}, std::size_t{100000}}) {
        const std::string deep = R"({"skins": [{"id": "a"}], "deep": )" + std::string(depth, '[') +
                                 std::string(depth, ']') + "}";
        const std::string out = load_catalogue(catalogue, deep.c_str());
        if (depth < 128) {
            EXPECT_EQ(catalogue.skins().size(), 1u);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(catalogue.skins().empty());
            // The message shows the first 200 characters at most, to keep a failing run readable.
            EXPECT_NE(out.find("cannot be read: JSON nests deeper than 128 levels"), std::string::npos)
                << out.substr(0, 200);
        }
    }
}

TEST(skin_catalogue, values_left_at_their_defaults_quietly) {
    skin_catalogue catalogue;
    // These values have the wrong shape but do not empty the catalogue: a list as a model path, a
    // number as a side, four numbers as an offset and a single number as a colour.
    const std::string out = load_catalogue(catalogue, R"({"skins": [{"id": "a",
        "models": {"humans": ["x"], "smorcs": "orc.glb"},
        "ambience": {"humans": 5, "effects": {"first": {"bone": "b", "offset": [1, 2, 3, 4], "light": {"colour": 1},
                                                        "particles": {"count": -1e30}}}}}]})");
    EXPECT_EQ(out, "");
    ASSERT_EQ(catalogue.skins().size(), 1u);
    const skin& a = catalogue.skins()[0];
    EXPECT_EQ(a.models, (std::map<std::string, std::string>{{"smorcs", "orc.glb"}}));
    ASSERT_EQ(a.effects.size(), 1u);  // an object of effects is walked by its member values
    EXPECT_EQ(a.effects[0].bone, "b");
    EXPECT_EQ(a.effects[0].offset, glm::vec3(0.0f));
    EXPECT_EQ(a.effects[0].light_colour, glm::vec3(1.0f));
    // A number far outside the 32-bit range stops at the nearest limit. A plain cast of -1e30 to
    // an integer would be undefined behaviour.
    EXPECT_EQ(a.effects[0].count, std::numeric_limits<std::int32_t>::min());
}

// The process-wide catalogue loads once per run, whatever root a later call names.
TEST(skin_catalogue, process_catalogue_loads_once) {
    // Before the first load a lookup finds nothing and must not fail. This needs the shared
    // catalogue to be untouched, so another test that loads it earlier in the same process would
    // break the checks below.
    EXPECT_EQ(find_skin("solo", "warrior"), nullptr);
    qm_test::temp_folder first;
    first.write("skins/catalog.json", R"({"skins": [{"id": "solo", "models": {"smorcs": "solo.glb"},
        "ambience": {"smorcs": {"effects": [{"bone": "x"}]}}}]})");
    qm_test::temp_folder second;
    second.write("skins/catalog.json", R"({"skins": [{"id": "other"}]})");
    ASSERT_EQ(load_skins(first.str()).size(), 1u);
    const std::vector<skin>& again = load_skins(second.str());
    // The same object comes back on each call, and the second root is not read: its skin "other"
    // stays unknown.
    EXPECT_EQ(&again, &load_skins(first.str()));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, "solo");
    EXPECT_EQ(find_skin_by_id("other"), nullptr);
    EXPECT_NE(find_skin("solo", "warrior"), nullptr);
    EXPECT_EQ(skin_model_for_side("solo", "warrior", "smorcs"), "solo.glb");
    EXPECT_EQ(find_skin_for_side("solo", "warrior", "smorcs")->effects.size(), 1u);
    // The skin has no effects of its own, and its one extra effect belongs to the smorcs, so the
    // variant for humans exists but is empty.
    EXPECT_TRUE(find_skin_for_side("solo", "warrior", "humans")->effects.empty());
}

}  // namespace
