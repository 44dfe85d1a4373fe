/*
 * Pins down the action bar's slot list, its comma-separated text form, and the wording shown for
 * numbers, cast results and skills. A bar is a list of 32 ids in which an empty string marks a
 * free slot. Tests that need skills first write a skills.json into a temporary folder and load it,
 * and later lookups, repairs and descriptions read what was loaded, so loading has to come first.
 */
#include "game/content/action_bar.hpp"

#include <gtest/gtest.h>

#include "game/content/items.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// The loader gets the root folder and finds skills/skills.json below it. The folder object goes
// out of scope on return, so load_skills must have read the file by then.
void load_skill_text(const std::string& text) {
    qm_test::temp_folder root;
    root.write("skills/skills.json", text);
    load_skills(root.str());
}

std::vector<std::string> ids(int count, const char* prefix = "s") {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i));
    return list;
}

TEST(action_bar, split_and_join) {
    const bar_slots empty(32);
    // Empty slots keep their commas, so 32 slots give 31 of them. Splitting fills up to 32 slots
    // even from empty text, while joining follows the length of the list it gets, so an empty list
    // gives empty text.
    EXPECT_EQ(join_bar_slots(empty), std::string(31, ','));
    EXPECT_EQ(split_bar_slots(std::string(31, ',')), empty);
    EXPECT_EQ(split_bar_slots(""), empty);
    EXPECT_EQ(join_bar_slots({}), "");

    bar_slots two = split_bar_slots("a,b");
    ASSERT_EQ(two.size(), 32u);
    EXPECT_EQ(two[0], "a");
    EXPECT_EQ(two[1], "b");
    EXPECT_EQ(std::count(two.begin(), two.end(), ""), 30);

    // Builds s0 to s39; the split keeps the first 32, so s31 is the last one left.
    std::string forty;
    for (const auto& id : ids(40)) forty += (forty.empty() ? "" : ",") + id;
    const bar_slots cut = split_bar_slots(forty);
    ASSERT_EQ(cut.size(), 32u);
    EXPECT_EQ(cut[31], "s31");

    bar_slots bar = split_bar_slots("x,,y");
    // The text already has two commas, and 29 more make the 31 of a full bar.
    EXPECT_EQ(join_bar_slots(bar), "x,,y" + std::string(29, ','));
    EXPECT_EQ(split_bar_slots(join_bar_slots(bar)), bar);
}

TEST(action_bar, slot_edits) {
    bar_slots bar = split_bar_slots("a,b");
    // Slot 32 is one past the end, so the whole swap is ignored and "a" stays where it is.
    // Swapping a slot with itself changes nothing either.
    swap_bar_slots(bar, 0, 32);
    swap_bar_slots(bar, 1, 1);
    EXPECT_EQ(bar[0], "a");
    // Swapping with a free slot amounts to a move.
    swap_bar_slots(bar, 0, 5);
    EXPECT_EQ(bar[5], "a");
    EXPECT_EQ(bar[0], "");
    // Setting past the end must not grow the bar; slot 31 is the last that takes an id.
    set_bar_slot(bar, 32, "z");
    set_bar_slot(bar, 31, "z");
    EXPECT_EQ(bar.size(), 32u);
    EXPECT_EQ(bar[31], "z");
    clear_bar_slot(bar, 99);
    clear_bar_slot(bar, 31);
    EXPECT_TRUE(bar_holds(bar, "b"));
    // An empty id is never held, although most slots of this bar contain the empty string.
    EXPECT_FALSE(bar_holds(bar, ""));
    EXPECT_FALSE(bar_holds(bar, "z"));
    EXPECT_TRUE(any_bar_slot_set(bar));
    EXPECT_FALSE(any_bar_slot_set(bar_slots(32)));
}

TEST(action_bar, repair_and_fill) {
    // Two skills name jab as the one they replace, so the repair has to choose between them; kick
    // has a single successor.
    load_skill_text(R"({"skills": [
        {"id": "jab"}, {"id": "big_jab", "replaces": "jab"}, {"id": "bigger_jab", "replaces": "jab"},
        {"id": "kick"}, {"id": "sweep", "replaces": "kick"}
    ]})");
    ASSERT_TRUE(load_items_from_text(R"([{"id": "potion"}])"));

    // Each entry takes another path: jab is upgraded, potion stays because it is a loaded item,
    // "gone" is neither skill nor item and is cleared, and kick gives way because its successor
    // sweep already sits in slot 5. The six entries are then padded to 32.
    bar_slots short_bar = {"jab", "potion", "gone", "kick", "", "sweep"};
    refresh_bar_slots(short_bar, {"big_jab", "bigger_jab", "sweep"});
    ASSERT_EQ(short_bar.size(), 32u);
    // The last successor in the known list wins; a successor already on the bar clears the entry.
    EXPECT_EQ(short_bar[0], "bigger_jab");
    EXPECT_EQ(short_bar[1], "potion");
    EXPECT_EQ(short_bar[2], "");
    EXPECT_EQ(short_bar[3], "");
    EXPECT_EQ(short_bar[5], "sweep");

    bar_slots long_bar(40, "");
    long_bar[39] = "jab";
    refresh_bar_slots(long_bar, {"jab"});
    EXPECT_EQ(long_bar.size(), 32u);

    bar_slots fresh;
    // New skills go only into the first eight slots. With ten ids, s0 to s7 fill them, and s8 and
    // s9 are left out although slots 8 to 31 are free.
    add_new_skills_to_bar(fresh, ids(10));
    ASSERT_EQ(fresh.size(), 32u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fresh[static_cast<std::size_t>(i)], "s" + std::to_string(i));
    EXPECT_FALSE(bar_holds(fresh, "s8"));
    EXPECT_FALSE(bar_holds(fresh, "s9"));

    // Slots 0 and 2 are free. s0 takes the first, s1 is already on the bar and is not added again,
    // and s2 takes the second; x stays in slot 3. The two trailing commas in the expected text
    // show that slot 4 is still free.
    bar_slots partial = split_bar_slots(",s1,,x");
    add_new_skills_to_bar(partial, {"s0", "s1", "s2"});
    EXPECT_EQ(join_bar_slots(partial).substr(0, 12), "s0,s1,s2,x,,");
}

TEST(action_bar, number_texts) {
    struct number_case {
        float value;
        const char* text;
    };
    // Numbers get at most two decimals and lose trailing zeros after the point, while the zeros of
    // 100 and 10 stay. 0.001 rounds down to "0", and 1.005f is stored slightly below 1.005, so it
    // rounds to 1.00 and prints as "1".
    for (const auto& c : {number_case{2.5f, "2.5"}, {3.0f, "3"}, {0.25f, "0.25"}, {100.0f, "100"}, {0.001f, "0"},
                          {-0.5f, "-0.5"}, {10.0f, "10"}, {1.005f, "1"}}) {
        EXPECT_EQ(format_number(c.value), c.text) << c.value;
    }
    EXPECT_EQ(format_percent(0.25f), "25%");
    EXPECT_EQ(format_seconds(1.5f), "1.5s");
    // The first flag turns the number into a percentage; the second then picks whether it is a
    // share of health or of attack. With both off, 30 is printed as it is.
    EXPECT_EQ(format_power(0.3f, true, true), "30% of their health");
    EXPECT_EQ(format_power(0.3f, true, false), "30% of attack");
    EXPECT_EQ(format_power(30, false, false), "30 damage");
    // A value near the top of the float range has 39 digits before the point, so the formatter
    // must cope with a long text and still return something.
    EXPECT_FALSE(format_number(3e38f).empty());
}

TEST(action_bar, cast_result_texts) {
    EXPECT_STREQ(cast_result_name(0), "started");
    EXPECT_STREQ(cast_result_name(6), "out of range");
    EXPECT_STREQ(cast_result_name(12), "already have that -- take it off first");
    // Codes past the last text and negative ones both read "unknown" instead of indexing outside
    // the table.
    EXPECT_STREQ(cast_result_name(13), "unknown");
    EXPECT_STREQ(cast_result_name(-1), "unknown");
}

// Splices the spell's JSON into skill x and puts extra right behind it, inside the same object, so
// extra must be empty or start with a comma. Skill "old" is there for x to replace. The skill is
// returned by value, so the caller's copy does not depend on the loaded list.
skill spell_skill(const std::string& json_spell, const std::string& extra = "") {
    load_skill_text(R"({"skills": [{"id": "old", "name": "Old Trick"},
        {"id": "x", "spell": )" + json_spell + extra + "}]}");
    return *find_skill("x");
}

// A description runs in a fixed order: the effect with its status, limits such as "only below 35%
// health", cast time, cooldown, mana cost, and last the replaced skill and the note, each behind a
// double dash.
TEST(action_bar, spell_descriptions) {
    struct describe_case {
        const char* spell;
        const char* extra;
        const char* text;
    };
    // Fields a row leaves out show their defaults: no cast time reads "instant", no cooldown 1.5s
    // and no mana cost "free", while an explicit cooldown of 0 reads "no cooldown". For ground
    // areas the range decides the wording: 0.5 is still "of you", 0.6 is "of where it lands". A
    // replaced skill appears by name if it is loaded and by its raw id if not, as with "lost". An
    // effect without wording of its own, such as juggle, is shown as written.
    const describe_case cases[] = {
        {R"({"effect": "damage", "power": 40, "strikes": 3, "status": "stunned", "status_seconds": 2,
             "status_chance": 0.25, "cast_time": 1.5, "cooldown": 8, "mana_cost": 20})",
         "", "40 damage in 3 blows and, 25% of the time, stuns for 2s, 1.5s cast, 8s cooldown, 20 mana"},
        {R"({"effect": "status", "status": "ward", "share_of_their_health": true, "power": 1.0,
             "status_seconds": 10, "cooldown": 30})",
         "", "a barrier as strong as your whole health, for 10s, instant, 30s cooldown, free"},
        {R"({"effect": "status", "status": "ward", "share_of_their_health": true, "power": 0.5,
             "status_seconds": 10, "cooldown": 0})",
         "", "a barrier of 50% of your health, for 10s, instant, no cooldown, free"},
        {R"({"effect": "status", "status": "ward", "power": 60, "status_seconds": 15})", "",
         "absorbs 60 damage, for 15s, instant, 1.5s cooldown, free"},
        {R"({"effect": "healing", "share_of_their_health": true, "targeting": "self", "power": 0.3})", "",
         "restores 30% of your health, instant, 1.5s cooldown, free"},
        {R"({"effect": "healing", "share_of_their_health": true, "power": 0.3})", "",
         "restores 30% of their health, instant, 1.5s cooldown, free"},
        {R"({"effect": "healing", "scales": true, "power": 1.5, "targeting": "ground_area", "radius": 7,
             "range": 24})",
         "", "restores health equal to 150% of attack to everybody of yours within 7m of where it lands, instant, "
             "1.5s cooldown, free"},
        {R"({"effect": "damage", "power": 26, "targeting": "ground_area", "radius": 5, "range": 0.5,
             "status": "hobbled", "status_seconds": 3, "status_power": 0.4})",
         "", "26 damage to everything within 5m of you and slows by 40% for 3s, instant, 1.5s cooldown, free"},
        {R"({"effect": "damage", "power": 26, "targeting": "ground_area", "radius": 5, "range": 0.6,
             "status": "stunned", "status_seconds": 1})",
         "", "26 damage to everything within 5m of where it lands and stuns for 1s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "stunned", "targeting": "ground_area", "radius": 4, "range": 0,
             "status_seconds": 2})",
         "", "stuns everything within 4m of you, for 2s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "hobbled", "targeting": "ground_area", "radius": 4, "range": 0,
             "power": 0.5, "status_seconds": 2})",
         "", "slows everything within 4m of you by 50%, for 2s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "taunted", "targeting": "ground_area", "radius": 4, "range": 0,
             "status_seconds": 2})",
         "", "monsters within 4m of you fight only you, for 2s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "might", "targeting": "ground_area", "radius": 10, "range": 0,
             "power": 0.25, "status_seconds": 15})",
         "", "+25% attack to everything within 10m of you, for 15s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "renewal", "power": 6, "status_seconds": 12})", "",
         "6 health back every second, for 12s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "affliction", "power": 7, "status_seconds": 12})", "",
         "7 damage every second, for 12s, instant, 1.5s cooldown, free"},
        {R"({"effect": "status", "status": "glowing", "status_seconds": 1})", "",
         "glowing, for 1s, instant, 1.5s cooldown, free"},
        {R"({"effect": "dispel", "power": 2, "status": "stunned", "status_seconds": 4})", "",
         "removes up to 2 harmful effects, instant, 1.5s cooldown, free"},
        {R"({"effect": "drain", "power": 20, "keeps": 0.5, "only_below": 0.35, "players_only": true})", "",
         "20 damage, and you keep 50% of it as health, only below 35% health, players only, instant, "
         "1.5s cooldown, free"},
        {R"({"effect": "leap", "power": 8})", "", "8 units forward, instant, 1.5s cooldown, free"},
        {R"({"effect": "close", "power": 18, "range": 24, "status": "frailty", "status_seconds": 5,
             "status_power": 0.2, "status_chance": 0.5})",
         "", "leaps to them from up to 24 units, then 18 damage and, 50% of the time, they take 20% more for 5s, "
             "instant, 1.5s cooldown, free"},
        {R"({"effect": "fetch"})", "", "brings a party member to you, instant, 1.5s cooldown, free"},
        {R"({"effect": "exchange", "power": 0.2})", "",
         "spends 20% of your mana, restores all your health, instant, 1.5s cooldown, free"},
        {R"({"effect": "revive"})", "", "offers to raise the dead, instant, 1.5s cooldown, free"},
        {R"({"effect": "juggle"})", "", "juggle, instant, 1.5s cooldown, free"},
        {R"({"power": 10})", R"(, "replaces": "old", "note": "a classic")",
         "10 damage, instant, 1.5s cooldown, free -- in place of Old Trick -- a classic"},
        {R"({"power": 10})", R"(, "replaces": "lost")", "10 damage, instant, 1.5s cooldown, free -- in place of lost"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_skill(spell_skill(c.spell, c.extra)), c.text) << c.spell;

    skill quiet;
    // A default-built skill has nothing to describe, so a fixed text stands in until a note is
    // set, and then the note appears alone.
    EXPECT_EQ(describe_skill(quiet), "not yet written");
    quiet.note = "ask the mentor";
    EXPECT_EQ(describe_skill(quiet), "ask the mentor");
}

}  // namespace
