// Chat text: the grammar of words and item links, flattening, and the layout of a line of runs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/content/item_colours.hpp"
#include "game/ui/panels/chat_text.hpp"
#include "tests/game/panels/social_fixtures.hpp"

namespace {

using quillmere::chat_run;
using quillmere::parse_chat_text;

// Checks how chat text is split into coloured runs, how it is flattened to a plain string, and how
// the runs are laid out and hovered. Most parsing tests go through parse, which starts with an
// empty list, and notation, which writes the runs as one short string to compare. This colour is
// handed to the parser for ordinary words and is also how notation recognises them, so it must
// differ from the colour of every link.
const glm::vec4 plain_colour{0.1f, 0.2f, 0.3f, 1.0f};

// Runs one after another: plain ones in single quotes, links as <text|id|level>.
std::string notation(const std::vector<chat_run>& runs) {
    std::string out;
    for (const chat_run& run : runs) {
        if (!out.empty()) out += " ";
        // Decided by colour and not by an empty item_id, because [[]] gives a link whose id is
        // empty.
        if (run.color == plain_colour) {
            out += "'" + run.text + "'";
        } else {
            out += "<" + run.text + "|" + run.item_id + "|" + std::to_string(run.level) + ">";
        }
    }
    return out;
}

std::vector<chat_run> parse(const std::string& text) {
    std::vector<chat_run> runs;
    parse_chat_text(text, plain_colour, runs);
    return runs;
}

class chat_text : public panel_test::panel_harness {};

TEST_F(chat_text, grammar_table) {
    // runs is the expected result in the form that notation writes.
    struct row {
        const char* text;
        const char* runs;
    };
    // A run ends after a single space, so "a  b" gives 'a ', ' ' and 'b', while tabs and line
    // breaks split nothing. Brackets that never close stay plain words. The level is the number
    // after the last colon, with leading spaces, a plus sign and trailing letters passed over, and
    // it is held between 0 and 255: " +7up" gives 7, 300 gives 255, -4 gives 0. A link opens at
    // the first [[, so a third bracket belongs to the id and the spare ] at the end is plain.
    const row rows[] = {
        {"", ""},
        {" ", "' '"},
        {"hello world", "'hello ' 'world'"},
        {"a  b", "'a ' ' ' 'b'"},
        {" lead", "' ' 'lead'"},
        {"tab\there\nnext", "'tab\there\nnext'"},
        {"abc [[", "'abc ' '[['"},
        {"see [[fire_sword", "'see ' '[[fire_sword'"},
        {"x ]] [[y", "'x ' ']] ' '[[y'"},
        {"[[]]", "<[]||0>"},
        {"[[fire_sword]]", "<[Fire Sword]|fire_sword|0>"},
        {"[[fire_sword:0]]", "<[Fire Sword]|fire_sword|0>"},
        {"[[fire_sword:]]", "<[Fire Sword]|fire_sword|0>"},
        {"[[fire_sword:x7]]", "<[Fire Sword]|fire_sword|0>"},
        {"[[fire_sword:3]]", "<[Fire Sword +3]|fire_sword|3>"},
        {"[[fire_sword: +7up]]", "<[Fire Sword +7]|fire_sword|7>"},
        {"[[fire_sword:255]]", "<[Fire Sword +255]|fire_sword|255>"},
        {"[[fire_sword:300]]", "<[Fire Sword +255]|fire_sword|255>"},
        {"[[fire_sword:-4]]", "<[Fire Sword]|fire_sword|0>"},
        // Far past any integer: saturates instead of overflowing.
        {"[[fire_sword:99999999999999999999999]]", "<[Fire Sword +255]|fire_sword|255>"},
        {"[[fire_sword:-99999999999999999999999]]", "<[Fire Sword]|fire_sword|0>"},
        {"[[old:map:2]]", "<[Old Map +2]|old:map|2>"},
        {"[[nobody_knows:1]]", "<[nobody_knows +1]|nobody_knows|1>"},
        {"a[[fire_sword]]b", "'a' <[Fire Sword]|fire_sword|0> 'b'"},
        {"[[fire_sword]][[old:map:0]]", "<[Fire Sword]|fire_sword|0> <[Old Map]|old:map|0>"},
        {"[[old:map]]", "<[old]|old|0>"},  // the level follows the last colon
        {"take [[fire_sword:2]] now", "'take ' <[Fire Sword +2]|fire_sword|2> ' ' 'now'"},
        {"[[[fire_sword]]]", "<[[fire_sword]|[fire_sword|0> ']'"},
    };
    for (const row& r : rows) EXPECT_EQ(notation(parse(r.text)), r.runs) << "text: " << r.text;
}

TEST_F(chat_text, colours_plain_by_caller_links_by_rarity_unknown_white) {
    // The spaces between links are runs of their own, which makes six in all and puts the links at
    // 1, 3 and 5.
    const auto runs = parse("hi [[fire_sword]] [[nobody]] [[]]");
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].color, plain_colour);
    EXPECT_EQ(runs[1].color, glm::vec4(quillmere::rarity_color(2), 1.0f));
    // An id that the item list does not know, or an empty one, has no rarity to take a colour
    // from, so it is white.
    EXPECT_EQ(runs[3].color, glm::vec4(1.0f));
    EXPECT_EQ(runs[5].color, glm::vec4(1.0f));
    EXPECT_TRUE(runs[5].item_id.empty());
}

TEST_F(chat_text, parse_appends_without_clearing) {
    // Begins with one run already in the list, because the parser adds to what the caller has and
    // never empties it.
    std::vector<chat_run> runs{chat_run{"kept", plain_colour, {}, 0}};
    parse_chat_text("more", plain_colour, runs);
    EXPECT_EQ(notation(runs), "'kept' 'more'");
}

TEST_F(chat_text, flattening) {
    EXPECT_EQ(quillmere::flatten_chat_text("no links here, ]] or [[ alone"), "no links here, ]] or [[ alone");
    // Any closed pair counts as a link, spaces and all, so an unknown id comes out as it was
    // written, in single brackets.
    EXPECT_EQ(quillmere::flatten_chat_text("a [[ b ]] c"), "a [ b ] c");
    EXPECT_EQ(quillmere::flatten_chat_text("get [[fire_sword:2]]!"), "get [Fire Sword +2]!");
    EXPECT_EQ(quillmere::flatten_chat_text(""), "");
    // The length is given because the text has a zero byte in it, where a plain C string would
    // end. That byte and those that are not valid UTF-8 must come through unchanged: 10 bytes go
    // in, and 9 come out with the level written as " +9".
    const std::string bytes("\xff\x00\xc3[[\x80:9]]", 10);
    EXPECT_EQ(quillmere::flatten_chat_text(bytes), std::string("\xff\x00\xc3[\x80 +9]", 9));
}

TEST_F(chat_text, a_line_wraps_between_runs_never_inside_one) {
    std::vector<chat_run> runs;
    parse_chat_text("alpha beta [[fire_sword:1]] gamma", plain_colour, runs);
    // "alpha beta " fits in 120 pixels of the 7-pixel default font; the link does not follow it.
    ui.frames(2, in_window(120.0f + 2 * 8.0f, [&] { quillmere::draw_chat_runs(runs); }));
    const auto alpha = qm_test::find_drawn("alpha");
    const auto beta = qm_test::find_drawn("beta");
    const auto link = qm_test::find_drawn("[Fire Sword +1]");
    const auto gamma = qm_test::find_drawn("gamma");
    ASSERT_TRUE(alpha && beta && link && gamma);
    // At 7 pixels a character, "alpha beta " takes 77 and the link 105, together 182, so the link
    // moves to the next row, where it fits whole. A space and "gamma" would bring that row to 147,
    // so gamma moves down again.
    EXPECT_EQ(alpha->min.y, beta->min.y);
    EXPECT_GT(beta->min.x, alpha->max.x);
    EXPECT_GT(link->min.y, beta->min.y);  // a new row, whole
    EXPECT_NEAR(link->min.x, alpha->min.x, 2.0f);  // glyphs differ in their left bearing
    EXPECT_GT(gamma->min.y, link->min.y);  // " gamma" passes the width after the link
}

TEST_F(chat_text, hovering_a_link_shows_its_item) {
    std::vector<chat_run> runs;
    parse_chat_text("[[fire_sword]] and [[mystery]]", plain_colour, runs);
    const auto body = in_window(600.0f, [&] { quillmere::draw_chat_runs(runs); });
    // Drawn once before the mouse moves, since the links' places are only known from what was
    // drawn.
    ui.frame(body);
    const auto known = qm_test::find_drawn("[Fire Sword]");
    const auto unknown = qm_test::find_drawn("[mystery]");
    ASSERT_TRUE(known && unknown);
    // The unknown item comes first: it still gets a tooltip, and moving on to the known link must
    // make that text disappear.
    ui.mouse_move(unknown->centre());
    ui.frames(2, body);
    EXPECT_TRUE(qm_test::was_drawn("nothing here knows what this is"));
    ui.mouse_move(known->centre());
    ui.frames(2, body);
    EXPECT_FALSE(qm_test::was_drawn("nothing here knows what this is"));
    EXPECT_EQ(qm_test::find_all_drawn("Fire Sword").size(), 2u);  // the link and the tooltip's name
}

}  // namespace
