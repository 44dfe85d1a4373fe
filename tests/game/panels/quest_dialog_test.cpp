// The quest dialog: which buttons each state of the quest offers and what pressing them reports.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ui/panels/quest_dialog.hpp"
#include "tests/game/panels/find_item.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using quillmere::quest_dialog;

// Draws a quest dialog in a headless ImGui, finds its buttons by ImGui id and clicks them with a
// simulated mouse. The fixture's body() is the frame callback that has_button() and press() hand
// to the harness, and each draw it makes appends its result to choices. A test opens the dialog
// first, then uses the two helpers to look or to click. The last test needs no ImGui, since it
// only reads back what open() stored.
quillmere::quest wolves(bool words_only = false, std::string finished = "Thank you, the flock is safe.") {
    return {"wolves", "Wolves at the fold", "Drive off the wolves.", std::move(finished), words_only};
}

class quest_dialog_ui : public ::testing::Test {
protected:
    static inline const ImVec2 display{800, 600};
    qm_test::imgui_harness ui{display};
    quest_dialog dialog;
    std::vector<std::int32_t> choices;

    std::function<void()> body() {
        return [this] { choices.push_back(dialog.draw({display.x, display.y})); };
    }
    // ImGui builds a window's id from the "###" part onwards, so this finds the window whatever
    // caption stands before it. shown_title must therefore match the title that wolves() gives its
    // quest.
    std::string window() const { return "###" + shown_title; }
    bool has_button(const char* label) {
        // A freshly opened window has to be laid out by earlier frames before an item in it has a
        // settled place.
        ui.frames(2, body());
        const std::string name = window();
        return panels_test::find_item(ui, name.c_str(), panels_test::item_id(name.c_str(), {label}), body())
            .has_value();
    }
    std::int32_t press(const char* label) {
        ui.frames(2, body());
        const std::string name = window();
        const auto at = panels_test::find_item(ui, name.c_str(), panels_test::item_id(name.c_str(), {label}), body());
        EXPECT_TRUE(at.has_value()) << label;
        // The search above also draws frames, so their results are dropped and only those of the
        // click are left to read.
        choices.clear();
        if (at) ui.click(*at, body());
        std::int32_t reported = 0;
        // A click spans several frames and those without a report give 0, so the last nonzero
        // value is kept: 0, 0, n, 0 gives n. With no report, or no button to click, the result is
        // 0.
        for (const std::int32_t c : choices) reported = c != 0 ? c : reported;
        return reported;
    }
    std::string shown_title = "Wolves at the fold";
};

TEST_F(quest_dialog_ui, each_state_offers_its_buttons) {
    struct row {
        bool words_only;
        std::int32_t state;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const row rows[] = {
        {false, 0, {"Accept", "Not now"}, {"Complete", "Farewell"}},
        {false, 1, {"Farewell"}, {"Accept", "Complete"}},
        {false, 2, {"Complete"}, {"Accept", "Farewell"}},
        {false, 3, {"Farewell"}, {"Accept", "Complete"}},
        {true, 0, {"Farewell"}, {"Accept", "Complete"}},
        {true, 2, {"Farewell"}, {"Complete"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("state " + std::to_string(r.state) + (r.words_only ? ", words only" : ""));
        // open() returns true just for the quest that is words only. Nothing closes the dialog
        // between rows, so each open() must replace the state left by the previous row.
        EXPECT_EQ(dialog.open("Old Bran", wolves(r.words_only), r.state), r.words_only);
        for (const char* label : r.present) EXPECT_TRUE(has_button(label)) << label;
        for (const char* label : r.absent) EXPECT_FALSE(has_button(label)) << label;
    }
}

TEST_F(quest_dialog_ui, pressing_reports_once_and_closes) {
    dialog.open("Old Bran", wolves(), 0);
    EXPECT_EQ(press("Accept"), quest_dialog::accept);
    EXPECT_FALSE(dialog.is_open());

    dialog.open("Old Bran", wolves(), 0);
    EXPECT_EQ(press("Not now"), quest_dialog::none);
    EXPECT_FALSE(dialog.is_open());

    dialog.open("Old Bran", wolves(), 2);
    EXPECT_EQ(dialog.body_text(), "Thank you, the flock is safe.");
    EXPECT_EQ(press("Complete"), quest_dialog::complete);
    EXPECT_FALSE(dialog.is_open());

    dialog.open("Old Bran", wolves(true), 0);
    EXPECT_EQ(press("Farewell"), quest_dialog::none);
    EXPECT_FALSE(dialog.is_open());

    // Closed, it draws nothing and reports nothing.
    choices.clear();
    ui.frames(2, body());
    // Two frames must give exactly two zeros; an empty list would mean that the callback never
    // ran.
    EXPECT_EQ(choices, (std::vector<std::int32_t>{0, 0}));
}

TEST(quest_dialog, keeps_its_own_copy_and_the_ordinary_text_without_a_finished_one) {
    quest_dialog dialog;
    {
        // The quest dies at the end of this block, so the checks below hold only if the dialog
        // copied what it needs.
        const quillmere::quest passing = wolves(false, "");
        dialog.open("Old Bran", passing, 2);
    }
    EXPECT_EQ(dialog.quest_id(), "wolves");
    EXPECT_EQ(dialog.body_text(), "Drive off the wolves.");
    dialog.open("Mara", {"herbs", "Herbs", "Bring herbs.", "", false}, 1);
    EXPECT_EQ(dialog.quest_id(), "herbs");
    dialog.close();
    EXPECT_FALSE(dialog.is_open());
}

}  // namespace
