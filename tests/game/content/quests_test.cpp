/*
 * Checks how quests are read from JSON, found by id, and tracked through a quest log. Reading
 * fills one global list that the lookups share, so each test loads its own text first and a later
 * load replaces the earlier one. The log is separate from that list: it works on quest objects
 * passed in, and its numeric states choose the marker text.
 */
#include "game/content/quests.hpp"

#include <gtest/gtest.h>

#include "tests/game/content/load_log.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// Replaces the global quest list with what the text holds. A null text writes no file, which is
// how the missing-file case is made.
void load_quest_text(const char* text) {
    qm_test::temp_folder root;
    if (text != nullptr) root.write("quests/quests.json", text);
    load_quests(root.str());
}

// Six elements give four quests: the empty id and the missing id are dropped, while the second
// "rats" stays in the list. The bad title beside the empty id raises no error, because that
// element is not kept.
TEST(quests, reading) {
    load_quest_text(R"({"quests": [
        {"id": "rats", "title": "Rats!", "text": "Clear the cellar.", "finished_text": "Thanks.", "other": 1},
        {"id": "wolf"},
        {"id": "", "title": 5},
        {"title": null, "words_only": "x"},
        {"id": "talk", "words_only": true},
        {"id": "rats", "title": "Second rats"}
    ]})");
    ASSERT_EQ(quests().size(), 4u);
    const quest* rats = find_quest("rats");
    ASSERT_NE(rats, nullptr);
    // With a duplicate id the lookup gives the first quest in the list.
    EXPECT_EQ(rats->title, "Rats!");
    EXPECT_EQ(rats->finished_text, "Thanks.");
    // A missing title falls back to the id; a missing text stays empty.
    EXPECT_EQ(find_quest("wolf")->title, "wolf");
    EXPECT_EQ(find_quest("wolf")->text, "");
    EXPECT_TRUE(find_quest("talk")->words_only);
    EXPECT_EQ(find_quest("Rats"), nullptr);
    EXPECT_EQ(find_quest(""), nullptr);
}

// Lookups go through an index of the ids: what is written through the list is what the next
// lookup finds.
TEST(quests, lookups_follow_changes_made_through_the_list) {
    load_quest_text(R"({"quests": [{"id": "rats", "title": "Rats!"}, {"id": "wolf"}]})");
    ASSERT_NE(find_quest("rats"), nullptr);
    // The list keeps its size here, so a check on size alone would not notice that the index is
    // out of date.
    quests()[0].id = "cellar";  // an id the index never held, in place
    const quest* renamed = find_quest("cellar");
    ASSERT_NE(renamed, nullptr) << "the renamed quest is not found";
    EXPECT_EQ(renamed->title, "Rats!");
    EXPECT_EQ(find_quest("rats"), nullptr);
    // Adding to the list may move its elements, so pointers from earlier lookups must not be used
    // after this; the checks below look up again.
    quests().push_back(quest{"boar", "Boar", "", "", false});
    ASSERT_NE(find_quest("boar"), nullptr);
    EXPECT_EQ(find_quest("boar")->title, "Boar");
    EXPECT_EQ(find_quest("wolf"), &quests()[1]);
}

TEST(quests, malformed_files_leave_the_list_empty) {
    struct file_case {
        const char* what;
        const char* text;
        bool red_line;
    };
    // The 129 arrays inside the root object nest 130 levels deep. Quest "a" is valid by itself, so
    // an empty list shows that the whole text was refused.
    const std::string deep = std::string(R"({"quests": [{"id": "a"}], "deep": )") +
                             std::string(129, '[') + std::string(129, ']') + "}";
    // A red line is expected where the text parses but a quest holds a value of the wrong type. A
    // missing file, unparsable text or an unusable "quests" value empties the list without one.
    const file_case cases[] = {
        {"missing", nullptr, false},
        {"not JSON", "{\"quests\": [", false},
        {"nested deeper than the JSON limit", deep.c_str(), false},
        {"no quests key", "{\"other\": []}", false},
        {"empty quests", "{\"quests\": []}", false},
        {"quests not an array", "{\"quests\": {}}", false},
        {"a root that is an array", "[{\"id\": \"a\"}]", false},
        {"an element that is not an object", R"({"quests": [{"id": "a"}, 3]})", true},
        {"a title that is a number", R"({"quests": [{"id": "a"}, {"id": "b", "title": 4}]})", true},
        {"a null text", R"({"quests": [{"id": "a", "text": null}]})", true},
        {"a flag that is a text", R"({"quests": [{"id": "a", "words_only": "yes"}]})", true},
        {"an id that is a number", R"({"quests": [{"id": 7}]})", true},
    };
    for (const auto& c : cases) {
        // One old quest is loaded first, so the empty list below proves that a failed load also
        // clears earlier content.
        load_quest_text(R"({"quests": [{"id": "old"}]})");
        ASSERT_EQ(quests().size(), 1u);
        testing::internal::CaptureStdout();
        load_quest_text(c.text);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(quests().empty()) << c.what;
        EXPECT_EQ(find_quest("a"), nullptr) << c.what;
        EXPECT_TRUE(qm_test::one_red_line_or_nothing(out, "quests", c.red_line)) << c.what;
    }
}

// States run 0 not taken, 1 taken, 2 ready, 3 finished, and move one step at a time. A call that
// does not fit the current state changes nothing, and a finished quest cannot be taken again.
TEST(quests, log_state_machine) {
    quest rats;
    rats.id = "rats";
    quest_log log;
    EXPECT_EQ(log.state(rats), 0);
    log.mark_ready(rats);
    log.finish(rats);
    EXPECT_EQ(log.state(rats), 0);
    // Refused calls must not leave an entry behind either.
    EXPECT_TRUE(log.states().empty());
    log.take(rats);
    EXPECT_EQ(log.state(rats), 1);
    log.take(rats);
    log.finish(rats);
    EXPECT_EQ(log.state(rats), 1);
    log.mark_ready(rats);
    EXPECT_EQ(log.state(rats), 2);
    log.take(rats);
    log.mark_ready(rats);
    EXPECT_EQ(log.state(rats), 2);
    log.finish(rats);
    EXPECT_EQ(log.state(rats), 3);
    log.take(rats);
    log.mark_ready(rats);
    log.finish(rats);
    EXPECT_EQ(log.state(rats), 3);

    // A words-only quest is never tracked, even under the id of a tracked one.
    quest talk;
    talk.id = "rats";
    talk.words_only = true;
    log.take(talk);
    // The flag decides before the id is looked at: "rats" stands at 3 in the log, yet this quest
    // reads as 0.
    EXPECT_EQ(log.state(talk), 0);
    quest chat;
    chat.id = "chat";
    chat.words_only = true;
    log.take(chat);
    log.mark_ready(chat);
    log.finish(chat);
    EXPECT_EQ(log.states().size(), 1u);
    EXPECT_STREQ(quest_marker(log.state(chat)), "?");

    EXPECT_STREQ(quest_marker(0), "?");
    EXPECT_STREQ(quest_marker(1), "?");
    EXPECT_STREQ(quest_marker(2), "!");
    EXPECT_STREQ(quest_marker(3), "");
    EXPECT_STREQ(quest_marker(-1), "");
}

}  // namespace
