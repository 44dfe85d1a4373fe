// The bulletin board: when it asks for data (ImGui time injected through the frame's delta), the
// honour rank, progress and Pity lines, and the two ladders with the hero's own rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/content/game_rules.hpp"
#include "game/ui/panels/board_panel.hpp"
#include "tests/game/panels/social_fixtures.hpp"

namespace {

using quillmere::board_panel;
namespace net = quillmere::net;

// Checks when the bulletin board asks for fresh data, and which words and colours it draws for
// honour, players and guilds. The fixture keeps the values that are handed to the board on each
// draw; a test changes them, draws a few frames and looks the text up among what was drawn. The
// timing test instead steps single frames of a chosen length and reads what draw returns. Colours
// are compared in ImGui's packed form, which is what this helper makes.
ImU32 packed(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// Worked out before any test runs, which is fine because the conversion needs no ImGui context. It
// marks the rank's name and the hero's own rows.
const ImU32 gold = packed(ImVec4(1.0f, 0.78f, 0.35f, 1.0f));

class board_window : public panel_test::panel_harness {
protected:
    // One frame `seconds` after the last; whether the board asked for data in it.
    bool frame_after(double seconds) {
        // ImGui adds this delta to its clock as the frame begins, so it has to be set before the
        // frame.
        ui.io().DeltaTime = static_cast<float>(seconds);
        bool asked = false;
        ui.frame([&] { asked = draw_board(); });
        // Back to an ordinary frame, so that later draws do not each move the clock by the long
        // step.
        ui.io().DeltaTime = 1.0f / 60.0f;
        return asked;
    }
    bool draw_board() {
        return board.draw(honour, "Hero", players, place, guilds, guild_name, guild_place, guild_honour);
    }
    // Enough frames for the auto-sized window and its tables to settle.
    void draw() {
        ui.frames(4, [&] { draw_board(); });
    }
    // The first draw puts the tab's caption on screen so that it can be found and clicked; the
    // second lets the newly shown page settle.
    void show_guilds_tab() {
        draw();
        ui.click(qm_test::find_drawn("Guilds")->centre(), [&] { draw_board(); });
        draw();
    }

    board_panel board;
    std::int64_t honour = 0;
    std::vector<net::board_player> players;
    std::int64_t place = 0;
    std::vector<net::board_guild> guilds;
    // Empty means the hero is in no guild, which is what the board then says.
    std::string guild_name;
    std::int64_t guild_place = 0;
    std::int64_t guild_honour = 0;
};

TEST_F(board_window, asks_on_opening_then_every_30_seconds_and_again_on_reopening) {
    // Steps that are exact in binary, so 30 seconds are exactly 30.
    EXPECT_FALSE(frame_after(0.125));  // closed: never
    board.set_open(true);
    EXPECT_TRUE(frame_after(0.125));
    EXPECT_FALSE(frame_after(0.125));
    // 29.625 seconds since the request, still short of 30; the next 0.375 reaches exactly 30 and
    // the board asks again.
    EXPECT_FALSE(frame_after(29.5));
    EXPECT_TRUE(frame_after(0.375));
    // The wait starts over after each request.
    EXPECT_FALSE(frame_after(1.0));
    board.set_open(true);  // already open: nothing new
    EXPECT_FALSE(frame_after(0.125));
    // Closing forgets the wait: little more than a second has passed since the last request, yet
    // the first frame after reopening asks.
    board.set_open(false);
    board.set_open(true);
    EXPECT_TRUE(frame_after(0.125));
}

TEST_F(board_window, pity_below_100_honour_and_the_rank_above) {
    const auto& ranks = quillmere::honour_ranks();
    board.set_open(true);
    // 99 is the last value that gets the Pity lines, and 100 the first that does not.
    honour = 99;
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Pity"));
    EXPECT_TRUE(qm_test::was_drawn("Under 100 honour, killing you is worth nothing"));
    EXPECT_TRUE(qm_test::was_drawn("99 honour"));
    honour = 100;
    draw();
    EXPECT_FALSE(qm_test::was_drawn("Pity"));
    EXPECT_EQ(quillmere::honour_rank_of(100), 1u);
    const auto rank = qm_test::find_drawn(ranks[1].name);
    ASSERT_TRUE(rank);
    EXPECT_EQ(rank->colour, gold);
    // Built from the rank table, so the expected text follows the next rank's name and threshold
    // if they change.
    const std::string to_next = std::to_string(ranks[2].threshold - 100) + " more to " + ranks[2].name;
    EXPECT_TRUE(qm_test::was_drawn(to_next)) << to_next;
}

TEST_F(board_window, the_highest_rank_has_no_progress_bar) {
    const auto& ranks = quillmere::honour_ranks();
    board.set_open(true);
    // Past the last threshold there is no next rank to measure towards, so the "more to" text must
    // be gone.
    honour = ranks.back().threshold + 5;
    draw();
    EXPECT_TRUE(qm_test::was_drawn("The highest there is."));
    EXPECT_TRUE(qm_test::was_drawn(ranks.back().name));
    EXPECT_FALSE(qm_test::was_drawn("more to"));
}

TEST_F(board_window, the_hero_on_the_ladder_is_gold_and_below_it_is_told_the_place) {
    board.set_open(true);
    honour = 500;
    // Bram's second field is empty, and his row is expected in blue, apart from the smorcs colour
    // of Ayla's.
    players = {{"Ayla", "smorcs", "Rogue", 20, 900}, {"Hero", "humans", "Warrior", 18, 500},
               {"Bram", "", "Priest", 9, 90}};
    place = 2;
    draw();
    EXPECT_EQ(qm_test::find_drawn("Ayla")->colour, packed(ImVec4(1.0f, 0.7f, 0.55f, 1.0f)));
    EXPECT_EQ(qm_test::find_all_drawn("Hero").at(1).colour, gold);  // the heading first, then the row
    EXPECT_EQ(qm_test::find_drawn("Bram")->colour, packed(ImVec4(0.65f, 0.82f, 1.0f, 1.0f)));
    EXPECT_TRUE(qm_test::was_drawn("Rogue 20"));
    EXPECT_FALSE(qm_test::was_drawn("You are #"));

    // With the hero's row gone, the place has to be told in words; while he was listed, place 2
    // was not.
    players.erase(players.begin() + 1);
    place = 41;
    draw();
    EXPECT_TRUE(qm_test::was_drawn("You are #41."));
    players.clear();
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Nobody to show yet."));
}

TEST_F(board_window, the_guilds_tab) {
    board.set_open(true);
    show_guilds_tab();
    EXPECT_TRUE(qm_test::was_drawn("You are in no guild. A guild master founds them.")) << qm_test::drawn_text_dump();
    EXPECT_TRUE(qm_test::was_drawn("No guild has been founded yet."));

    guild_name = "Oakshield";
    guild_place = 2;
    guild_honour = 1200;
    guilds = {{"Tusks", "smorcs", 12, 3000}, {"Oakshield", "humans", 4, 1200}};
    draw();
    EXPECT_TRUE(qm_test::was_drawn("-- 1200 honour, #2"));
    // The name is drawn first in the line about the hero's own guild and then in the ladder, so
    // index 1 is the row.
    EXPECT_EQ(qm_test::find_all_drawn("Oakshield").at(1).colour, gold);
    EXPECT_EQ(qm_test::find_drawn("Tusks")->colour, packed(ImVec4(1.0f, 0.7f, 0.55f, 1.0f)));
}

}  // namespace
