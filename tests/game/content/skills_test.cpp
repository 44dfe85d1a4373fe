/*
 * Checks how skills, class basics and schools are read from one JSON file, and how points spent in
 * schools decide which skills a character knows. A load replaces the global catalogue, which
 * lookups by id, by class and by school then read. School points live outside it, in a map that
 * can be written as text and read back. The known-skills test joins the two: points choose how far
 * up a ladder a character stands, and the catalogue says which skills are there and what they
 * replace.
 */
#include "game/content/skills.hpp"

#include <gtest/gtest.h>

#include "tests/game/content/load_log.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// Loads skills.json text from a fresh data root; null loads from a root without the file.
void load_skill_text(const char* text) {
    qm_test::temp_folder root;
    if (text != nullptr) root.write("skills/skills.json", text);
    load_skills(root.str());
}

// Throws on a missing id, so that the test fails with the id in its message instead of
// dereferencing null.
const skill& the_skill(const std::string& id) {
    const skill* found = find_skill(id);
    if (found == nullptr) throw std::runtime_error("no skill " + id);
    return *found;
}

TEST(skill_catalogue, reading_rules_clamps_and_defaults) {
    // Of the ten skill elements seven are kept: the empty id, the missing id and the bare number 4
    // are passed over, while the second "plain" stays in the list. The lookup still gives the
    // first one.
    load_skill_text(R"({
        "skills": [
            {"id": "plain"},
            {"id": "bolt", "name": "Bolt", "description": "zap", "note": "n", "icon": "bolt.png", "replaces": "plain",
             "spell": {"school": "fire", "targeting": "ground_area", "effect": "drain", "power": 12, "scales": true,
                       "only_below": 0.3, "keeps": 0.5, "players_only": true, "two_blades": true, "strikes": 9,
                       "status_chance": 0.25, "share_of_their_health": true, "cast_time": 2, "cooldown": 8,
                       "mana_cost": 20, "range": 0.5, "radius": 4, "status": "stunned", "status_seconds": 3,
                       "status_power": 0.4, "animation": "Cast", "animation_speed": 0.01, "fit_animation": false,
                       "colour": [1, "x", 0.5]}},
            {"id": "s0", "spell": {"strikes": 0, "animation_speed": 12, "colour": [0.1, 0.2]}},
            {"id": "s27", "spell": {"strikes": 2.7, "needs_arrow": true, "cast_time": 0}},
            {"id": "strue", "spell": {"strikes": true, "weapon": "dagger", "cast_time": 1, "while_moving": true}},
            {"id": "wrong_texts", "name": 5, "spell": {"school": 3, "power": "lots", "range": null}},
            {"id": ""},
            {"name": "no id"},
            4,
            {"id": "plain", "name": "Second plain"}
        ],
        "basics": [
            {"class": "rogue", "skills": ["A", 5, "B"]},
            {"class": "", "skills": ["X"]},
            {"class": "warrior", "skills": "nope"},
            {"class": "rogue", "skills": ["C"]}
        ],
        "schools": [
            {"id": "fire", "name": "Fire", "class": "magician", "ladder": ["f1", 2, "f2", "f3"]},
            {"id": "", "ladder": ["zz"]},
            {"id": "steel"},
            {"id": "stealth", "class": "rogue", "ladder": "x"}
        ],
        "other": true
    })");
    ASSERT_EQ(all_skills().size(), 7u);
    const auto& plain = the_skill("plain");
    EXPECT_EQ(plain.name, "plain");
    // Without a "spell" object the spell is marked as not present, but its fields still hold
    // usable defaults.
    EXPECT_FALSE(plain.spell.present);
    EXPECT_EQ(plain.spell.school, "arcane");
    EXPECT_EQ(plain.spell.targeting, "single_target");
    EXPECT_EQ(plain.spell.effect, "damage");
    EXPECT_FLOAT_EQ(plain.spell.range, 28.0f);
    EXPECT_FLOAT_EQ(plain.spell.cooldown, 1.5f);
    EXPECT_EQ(plain.spell.animation, "Spell1");
    EXPECT_TRUE(plain.spell.while_moving);

    const auto& bolt = the_skill("bolt");
    EXPECT_EQ(bolt.description, "zap");
    EXPECT_EQ(bolt.replaces, "plain");
    EXPECT_EQ(bolt.icon, "bolt.png");
    const auto& s = bolt.spell;
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.school, "fire");
    EXPECT_EQ(s.effect, "drain");
    EXPECT_TRUE(s.scales && s.players_only && s.two_blades && s.share_of_their_health);
    EXPECT_FALSE(s.needs_arrow);
    EXPECT_EQ(s.weapon, "");
    // Strikes are held between 1 and 5, so 9 becomes 5 and the 0 of "s0" becomes 1. Fractions are
    // cut off, 2.7 giving 2, and true counts as 1.
    EXPECT_EQ(s.strikes, 5);
    // Animation speed is held between 0.1 and 5: 0.01 is raised to 0.1 and the 12 of "s0" is
    // lowered to 5.
    EXPECT_FLOAT_EQ(s.animation_speed, 0.1f);
    EXPECT_FALSE(s.fit_animation);
    // When the file does not say, casting on the move follows from the cast time: 2 seconds gives
    // false here and 0 gives true for "s27". An explicit value wins, as "strue" shows with a cast
    // time of 1.
    EXPECT_FALSE(s.while_moving);
    // The default colour is (0.6, 0.6, 1). A component that is not a number keeps its default,
    // here the middle one.
    EXPECT_EQ(s.colour, glm::vec3(1.0f, 0.6f, 0.5f));
    EXPECT_FLOAT_EQ(s.status_power, 0.4f);

    EXPECT_EQ(the_skill("s0").spell.strikes, 1);
    EXPECT_FLOAT_EQ(the_skill("s0").spell.animation_speed, 5.0f);
    // An array of two numbers is ignored as a whole; its 0.1 and 0.2 are not used.
    EXPECT_EQ(the_skill("s0").spell.colour, glm::vec3(0.6f, 0.6f, 1.0f));
    EXPECT_EQ(the_skill("s27").spell.strikes, 2);
    // A spell that needs an arrow and names no weapon gets the bow.
    EXPECT_EQ(the_skill("s27").spell.weapon, "bow");
    EXPECT_TRUE(the_skill("s27").spell.while_moving);
    EXPECT_EQ(the_skill("strue").spell.strikes, 1);
    EXPECT_EQ(the_skill("strue").spell.weapon, "dagger");
    EXPECT_TRUE(the_skill("strue").spell.while_moving);

    // Texts and numbers of the wrong type, null included, fall back to their defaults. Flags and
    // strikes are stricter: there a wrong type empties the catalogue, as the next test shows.
    const auto& wrong = the_skill("wrong_texts");
    EXPECT_EQ(wrong.name, "wrong_texts");
    EXPECT_EQ(wrong.spell.school, "arcane");
    EXPECT_FLOAT_EQ(wrong.spell.power, 0.0f);
    EXPECT_FLOAT_EQ(wrong.spell.range, 28.0f);

    // The two rogue entries are joined in file order and the number between the names is skipped.
    // An entry with an empty class is dropped, so it cannot be reached by asking for the empty
    // class.
    EXPECT_EQ(basics_of_class("rogue"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(basics_of_class("warrior").empty());
    EXPECT_TRUE(basics_of_class("").empty());

    ASSERT_EQ(all_schools().size(), 3u);
    // Entries that are not texts are left out of the ladder, which moves the later skills down:
    // "f2" is the second step, not the third.
    EXPECT_EQ(find_school("fire")->ladder, (std::vector<std::string>{"f1", "f2", "f3"}));
    EXPECT_EQ(find_school("steel")->name, "steel");
    EXPECT_TRUE(find_school("stealth")->ladder.empty());
    EXPECT_EQ(find_school("Fire"), nullptr);

    // The school without a calling is offered to everybody.
    std::vector<std::string> magician;
    for (const school* each : schools_of_class("magician")) magician.push_back(each->id);
    EXPECT_EQ(magician, (std::vector<std::string>{"fire", "steel"}));
    std::vector<std::string> priest;
    for (const school* each : schools_of_class("priest")) priest.push_back(each->id);
    EXPECT_EQ(priest, (std::vector<std::string>{"steel"}));

    skill f2;
    f2.id = "f2";
    // The school is found by searching the ladders for the skill's id, so a skill made by hand
    // with nothing but an id will do. No match gives an empty text.
    EXPECT_EQ(school_of_skill(f2), "fire");
    f2.id = "none";
    EXPECT_EQ(school_of_skill(f2), "");
}

TEST(skill_catalogue, malformed_files_leave_it_empty) {
    struct file_case {
        const char* what;
        const char* text;
        bool red_line;
    };
    // The 129 arrays and the root object make 130 levels. The valid skill in front must not
    // survive the refusal.
    const std::string deep = std::string(R"({"skills": [{"id": "a"}], "deep": )") +
                             std::string(129, '[') + std::string(129, ']') + "}";
    // The last four texts parse but hold a flag or a strike count of a refused type, so they print
    // a red line. The others empty the catalogue quietly.
    const file_case cases[] = {
        {"missing", nullptr, false},
        {"not JSON", "{\"skills\": [", false},
        {"nested deeper than the JSON limit", deep.c_str(), false},
        {"a root that is an array", "[{\"id\": \"a\"}]", false},
        {"a flag that is a number", R"({"skills": [{"id": "a"}, {"id": "b", "spell": {"scales": 1}}]})", true},
        {"strikes as text", R"({"skills": [{"id": "a"}, {"id": "b", "spell": {"strikes": "3"}}]})", true},
        {"strikes as null", R"({"skills": [{"id": "b", "spell": {"strikes": null}}]})", true},
        {"while_moving as text", R"({"skills": [{"id": "b", "spell": {"while_moving": "yes"}}]})", true},
    };
    for (const auto& c : cases) {
        // Fills skills, schools and basics alike, so the checks below show that a failed load
        // clears all three.
        load_skill_text(R"({"skills": [{"id": "old"}], "schools": [{"id": "s"}], "basics": [{"class": "rogue", "skills": ["old"]}]})");
        ASSERT_EQ(all_skills().size(), 1u);
        testing::internal::CaptureStdout();
        load_skill_text(c.text);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(all_skills().empty()) << c.what;
        EXPECT_TRUE(all_schools().empty()) << c.what;
        EXPECT_TRUE(basics_of_class("rogue").empty()) << c.what;
        EXPECT_TRUE(qm_test::one_red_line_or_nothing(out, "skills", c.red_line)) << c.what;
    }
}

TEST(skill_catalogue, school_points_text_and_numbers) {
    // Empty parts, a part without a colon, a part without an id and zero points are dropped
    // without spoiling the rest.
    EXPECT_EQ(parse_school_points("fire:10,ice:3,,bad,:4,holy:0"), (school_points_map{{"fire", 10}, {"ice", 3}}));
    // Space before a number and letters after it are tolerated. The negative "a" is dropped and so
    // leaves the earlier 12 in place, "b" does not fit 32 bits and is dropped, and the later valid
    // "c" replaces 7 with 8.
    EXPECT_EQ(parse_school_points("a: 12x,a:-3,b:99999999999,c:7,c:8"), (school_points_map{{"a", 12}, {"c", 8}}));
    EXPECT_TRUE(parse_school_points("").empty());
    EXPECT_EQ(format_school_points({{"ice", 3}, {"fire", 10}}), "fire:10,ice:3");
    EXPECT_EQ(format_school_points({}), "");
    const school_points_map round{{"a", 1}, {"b", 20}};
    EXPECT_EQ(parse_school_points(format_school_points(round)), round);

    school_points_map points;
    EXPECT_EQ(add_school_points(points, "fire", 4), 4);
    EXPECT_EQ(add_school_points(points, "fire", 3), 7);
    // Reaching zero removes the entry, so the map holds no zeros. Taking points from an absent
    // school gives 0 and adds no entry.
    EXPECT_EQ(add_school_points(points, "fire", -7), 0);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(add_school_points(points, "ice", -2), 0);
    EXPECT_TRUE(points.empty());
    add_school_points(points, "ice", 2147483647);
    // The sum stops at the largest 32-bit value instead of wrapping round to a negative one.
    EXPECT_EQ(add_school_points(points, "ice", 5), 2147483647);
    points["fire"] = 6;
    school fire;
    fire.id = "fire";
    EXPECT_EQ(school_points(points, fire), 6);
    fire.id = "holy";
    EXPECT_EQ(school_points(points, fire), 0);
    // The total is 2147483653, which no longer fits 32 bits, so it has to be summed in a wider
    // type.
    EXPECT_EQ(total_school_points(points), 2147483647LL + 6);

    // One skill opens per five points: 12 / 5 gives 2, and a ladder of three costs 15. Negative
    // input counts as nothing.
    EXPECT_EQ(skills_unlocked_by_points(12), 2);
    EXPECT_EQ(skills_unlocked_by_points(-5), 0);
    EXPECT_EQ(points_for_whole_school(3), 15);
    EXPECT_EQ(points_for_whole_school(-1), 0);
    // The step counts from 0, so step 3 needs level (3 + 1) * 5 = 20, and the result stops at 40.
    // The huge step checks that the product does not overflow before that limit is applied.
    EXPECT_EQ(level_for_school_skill(0), 5);
    EXPECT_EQ(level_for_school_skill(3), 20);
    EXPECT_EQ(level_for_school_skill(7), 40);
    EXPECT_EQ(level_for_school_skill(2000000000), 40);
    EXPECT_EQ(clamp_level(0), 1);
    EXPECT_EQ(clamp_level(41), 40);
}

TEST(skill_catalogue, known_skills_with_replaces) {
    // The repeated "jab" should be known once, and "loop" replaces itself, which must neither
    // remove it nor go round forever. "h1" has no skill entry of its own.
    load_skill_text(R"({
        "skills": [
            {"id": "jab"}, {"id": "kick"},
            {"id": "f1"}, {"id": "f2"}, {"id": "f3"},
            {"id": "big_jab", "replaces": "jab"},
            {"id": "f4", "replaces": "kick"},
            {"id": "loop", "replaces": "loop"}
        ],
        "basics": [{"class": "rogue", "skills": ["jab", "kick", "jab", "loop"]}],
        "schools": [
            {"id": "fire", "ladder": ["f1", "f2", "f3"]},
            {"id": "might", "class": "rogue", "ladder": ["big_jab", "f4"]},
            {"id": "holy", "class": "priest", "ladder": ["h1"]}
        ]
    })");
    struct known_case {
        school_points_map points;
        std::vector<std::string> known;
    };
    // Basics come first, then ladder skills. 12 fire points open two steps and 40 open no more
    // than the three there are; holy points give a rogue nothing, as that school belongs to
    // priests. A replacing skill takes the place of the old one, so "big_jab" stands where "jab"
    // stood and is not added at the end.
    const known_case cases[] = {
        {{}, {"jab", "kick", "loop"}},
        {{{"fire", 12}}, {"jab", "kick", "loop", "f1", "f2"}},
        {{{"fire", 15}}, {"jab", "kick", "loop", "f1", "f2", "f3"}},
        {{{"fire", 40}, {"holy", 40}}, {"jab", "kick", "loop", "f1", "f2", "f3"}},
        {{{"might", 5}}, {"big_jab", "kick", "loop"}},
        {{{"might", 10}, {"fire", 5}}, {"big_jab", "f4", "loop", "f1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(known_skills("rogue", c.points), c.known) << format_school_points(c.points);
        EXPECT_EQ(known_skill_set("rogue", c.points), std::set<std::string>(c.known.begin(), c.known.end()))
            << format_school_points(c.points);
    }
    // Priests have no basics in this text, but the fire school names no class and is open to them.
    EXPECT_EQ(known_skills("priest", {{"fire", 5}}), (std::vector<std::string>{"f1"}));
}

}  // namespace
