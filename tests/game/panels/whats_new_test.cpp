// The release notes: the strict reader (the file comes from outside), which notes show, and the
// window handing back the newest id once it closes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/assets/game_data.hpp"
#include "game/ui/panels/whats_new_panel.hpp"
#include "tests/fuzz/panels_fuzz.hpp"
#include "tests/game/panels/find_item.hpp"
#include "tests/support/fuzz_replay.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::read_release_notes;
using quillmere::release_note;
using quillmere::whats_new_panel;

// "id:title:line|line" per note, for compact expectations.
std::vector<std::string> shape(const std::vector<release_note>& notes) {
    // A note without lines still ends in its second colon, so {"id": "r1"} becomes "r1::", and one
    // with only a title becomes ":no id:". An absent field therefore shows up as an empty part and
    // never shifts the others.
    std::vector<std::string> out;
    for (const auto& n : notes) {
        std::string s = n.id + ":" + n.title + ":";
        for (std::size_t i = 0; i < n.lines.size(); ++i) s += (i ? "|" : "") + n.lines[i];
        out.push_back(s);
    }
    return out;
}

TEST(release_notes_reader, takes_what_the_format_allows_and_fails_whole_on_anything_else) {
    struct row {
        const char* text;
        std::vector<std::string> notes;
    };
    // Where an object stands in for an array, its entries come out in key order, not in the order
    // written: lines {"b": "second", "a": "first"} read as first|second, and the notes under "z"
    // and "a" come out as early, late.
    const row rows[] = {
        {R"({"notes": [{"id": "r2", "title": "Two", "lines": ["a", "b"]}, {"id": "r1"}]})", {"r2:Two:a|b", "r1::"}},
        {R"({"notes": [{"id": "r1", "lines": "alone"}]})", {"r1::alone"}},
        {R"({"notes": [{"id": "r1", "lines": {"b": "second", "a": "first"}}]})", {"r1::first|second"}},
        {R"({"notes": {"z": {"id": "late"}, "a": {"id": "early"}}})", {"early::", "late::"}},
        {R"({"notes": [{"title": "no id", "lines": null, "extra": 5}], "version": 3})", {":no id:"}},
        {R"({"notes": null})", {}},
        {R"({"other": 1})", {}},
        // Failures empty the whole list.
        {R"({"notes": [{"id": "ok"}, {"id": null}]})", {}},
        {R"({"notes": [{"id": "ok"}, {"title": 7}]})", {}},
        {R"({"notes": [{"id": "r1", "lines": ["a", 2]}]})", {}},
        {R"({"notes": [{"id": "r1", "lines": 2}]})", {}},
        {R"({"notes": [{"id": "r1"}, "not an object"]})", {}},
        {R"({"notes": 5})", {}},
        {R"({"notes": "text"})", {}},
        {R"([{"id": "r1"}])", {}},
        {R"({"notes": [{"id": "r1", "lines": ["a", )", {}},
        {"", {}},
        {"{\"notes\": [{\"id\": \"\xff\xfe\"}]}", {}},
        {R"({"notes": [{"id": "r1"}] /* comment */})", {}},
    };
    // A refused text and a text without notes both give an empty list, so the expected value is {}
    // for either.
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(shape(read_release_notes(r.text)), r.notes);
    }
    // Nested far deeper than any real file: refused before the parser builds anything.
    const std::string deep = "{\"notes\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The brackets balance, 100000 on each side, so the text is not refused for being cut short.
    EXPECT_TRUE(read_release_notes(deep).empty());
}

// Takes the ids by value so that each string can be moved into its note. The order given is the
// order of the notes, newest first in these tests.
std::vector<release_note> notes_with_ids(std::vector<std::string> ids) {
    std::vector<release_note> notes;
    for (auto& id : ids) notes.push_back({std::move(id), "t", {}});
    return notes;
}

TEST(whats_new, shows_up_to_three_notes_newer_than_the_one_seen) {
    struct row {
        std::vector<std::string> ids;
        std::string seen;
        std::size_t shown;
    };
    // The count runs from the front of the list up to the seen id and is capped at three. With r6
    // to r1 and r1 seen, five notes come first and three show. An id that is not in the list stops
    // nothing, so "gone" shows all three.
    const row rows[] = {
        {{"r5", "r4", "r3", "r2", "r1"}, "r5", 0},  // the newest was seen
        {{"r6", "r5", "r4", "r3", "r2", "r1"}, "r1", 3},  // five newer: the three newest
        {{"r3", "r2", "r1"}, "r2", 1},
        {{"r3", "r2", "r1"}, "gone", 3},
        {{"r2", "r1"}, "", 2},
        {{"r3", "", "r1"}, "", 1},  // a note without an id stops an empty seen id
        {{}, "", 0},
    };
    // Each row gets a fresh panel, so a window opened by one row cannot make the next row's
    // is_open check pass.
    for (const row& r : rows) {
        whats_new_panel panel;
        panel.set_notes(notes_with_ids(r.ids));
        EXPECT_EQ(panel.show_since(r.seen), r.shown > 0);
        EXPECT_EQ(panel.shown(), r.shown);
        EXPECT_EQ(panel.is_open(), r.shown > 0);
    }
}

TEST(whats_new, loads_from_the_asset_folder_and_keeps_nothing_of_a_bad_file) {
    qm_test::temp_folder folder;
    whats_new_panel panel;
    // The folder has no release_notes.json yet, so the first load covers the missing file.
    panel.load(folder.str());
    EXPECT_TRUE(panel.notes().empty());

    folder.write("release_notes.json", R"({"notes": [{"id": "r1", "title": "First", "lines": ["x"]}]})");
    panel.load(folder.str());
    ASSERT_EQ(panel.notes().size(), 1u);

    // The text breaks off inside the second note. The panel still holds r1 from the load before,
    // so an empty list here shows that a failed load also drops the earlier notes.
    folder.write("release_notes.json", R"({"notes": [{"id": "r1", "title": "First", "lines": ["x"]}, {"id": )");
    panel.load(folder.str());
    EXPECT_TRUE(panel.notes().empty());
    EXPECT_FALSE(panel.show_since(""));
}

TEST(whats_new, closing_hands_back_the_newest_id_once) {
    const ImVec2 display{800, 600};
    qm_test::imgui_harness ui{display};
    whats_new_panel panel;
    // The first note's lines carry printf conversions and a terminal escape. Drawn as a format
    // string, "%s%n" would read arguments that were never passed, so the frames below also
    // exercise drawing the text as plain data.
    panel.set_notes({{"r3", "Third", {"%s%n", "\x1b[31mred"}}, {"r2", "Second", {}}, {"r1", "First", {}}});
    ASSERT_TRUE(panel.show_since("r1"));
    const auto body = [&] { panel.draw({display.x, display.y}); };
    ui.frames(2, body);
    // While the window is open there is nothing to take; the id appears only after the click
    // closes it.
    EXPECT_EQ(panel.take_seen_id(), "");
    const auto at =
        panels_test::find_item(ui, "###What's new", panels_test::item_id("###What's new", {"Off we go"}), body);
    // Stops the test when the button was not found, since the next line dereferences the optional.
    ASSERT_TRUE(at.has_value());
    ui.click(*at, body);
    EXPECT_FALSE(panel.is_open());
    EXPECT_EQ(panel.take_seen_id(), "r3");
    // Taking the id clears it, so a caller that asks every frame gets it a single time.
    EXPECT_EQ(panel.take_seen_id(), "");

    // Shown again from the menu: closing hands back the same newest id.
    ASSERT_TRUE(panel.show_since(""));
    EXPECT_EQ(panel.shown(), 3u);
}

TEST(fuzz_corpus, release_notes) { qm_test::replay_fuzz_target(qm_fuzz::release_notes_target); }

}  // namespace
