// The guild window against a client on the scripted server: what each rank may do to whom, the
// leave confirmation, founding at 999 and 1000 coins, the invitation popup and what is sent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/net/message_ids.hpp"
#include "game/ui/panels/guild_panel.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using quillmere::guild_member_action;
using quillmere::guild_panel;
using quillmere::net::id_of;
using quillmere::net::message_id;
using action_list = std::vector<guild_member_action>;
namespace net = quillmere::net;

constexpr auto promote = guild_member_action::promote;
constexpr auto demote = guild_member_action::demote;
constexpr auto remove = guild_member_action::remove;

// The table covers all nine pairs of the ranks 0 (member), 1 (officer) and 2 (leader). Only a
// higher rank may remove a lower one, except that a leader may remove another rank 2 too. The
// lists compare element by element, so the order of the actions counts as well as their presence.
TEST(guild_ranks, what_each_rank_may_do_to_each_rank) {
    const struct {
        std::uint8_t mine;
        std::uint8_t theirs;
        action_list actions;
    } rows[] = {
        {0, 0, {}},         {0, 1, {}},         {0, 2, {}},
        {1, 0, {remove}},   {1, 1, {}},         {1, 2, {}},
        {2, 0, {promote, remove}}, {2, 1, {demote, remove}}, {2, 2, {remove}},
    };
    for (const auto& row : rows) {
        // The ranks are cast to int because a std::uint8_t would be printed as a character, not as
        // a number.
        EXPECT_EQ(quillmere::guild_member_actions(row.mine, row.theirs, false), row.actions)
            << "rank " << int(row.mine) << " on rank " << int(row.theirs);
        // The last argument marks the row as the player's own. It overrides the table: even rank 2
        // on rank 2, which otherwise gives remove, offers nothing on oneself.
        EXPECT_TRUE(quillmere::guild_member_actions(row.mine, row.theirs, true).empty());
    }
}

// The arguments are the player's rank and the number of members, the player included. A count of 1
// decides before the rank does, so (2, 1) and (1, 1) give the same text; only a leader with others
// left, as in (2, 3), hears about the succession.
TEST(guild_ranks, leave_warnings) {
    EXPECT_STREQ(quillmere::guild_leave_warning(2, 3), "Leave? The guild passes to its most honoured officer.");
    EXPECT_STREQ(quillmere::guild_leave_warning(2, 1), "Leave? With nobody left, the guild is gone.");
    EXPECT_STREQ(quillmere::guild_leave_warning(1, 1), "Leave? With nobody left, the guild is gone.");
    EXPECT_STREQ(quillmere::guild_leave_warning(0, 4), "Leave the guild?");
    EXPECT_STREQ(quillmere::guild_leave_warning(1, 4), "Leave the guild?");
}

struct member_row {
    std::string name;
    std::uint8_t rank;
    bool about;
};

// Each test feeds messages as the server would send them, draws frames, clicks what was drawn and
// compares the frames the client sent byte for byte. The window reads the guild from the client,
// so guild_info() has to come before draw() where a test needs a guild.
class guild_window : public qm_test::connected_client {
protected:
    void SetUp() override {
        connected_client::SetUp();
        enter_world();
        guild.set_open(true);
    }
    // The fields are written in the order the client reads them: guild name, own rank, 16-bit
    // count, then one record for each member. The count is taken from the list itself, so it
    // cannot disagree with the records that follow.
    void guild_info(const std::string& name, std::uint8_t my_rank, const std::vector<member_row>& members) {
        qm_test::payload p(id_of(message_id::guild_info));
        p.str(name).u8(my_rank).u16(static_cast<std::uint32_t>(members.size()));
        for (const auto& m : members) p.str(m.name).str("Warrior").u16(12).u64(340).u8(m.rank).u8(m.about ? 1 : 0);
        feed(p);
    }
    // The lambda captures this and not the values, so a change to master_near or coins shows in
    // the next frame. The invitation is drawn beside the window and not by it, which lets it
    // appear while the window is closed. "Hero" tells the panel which row is the player's own.
    std::function<void()> body() {
        return [this] {
            guild.draw(client, master_near, coins, "Hero");
            guild.draw_invitation(client);
        };
    }
    // Enough frames for the auto-sized window and its roll to settle.
    void draw() { ui.frames(4, body()); }
    // The caption is looked up in what was drawn last, so a frame must have been drawn before. nth
    // counts from 0 among equal captions. A failed ASSERT leaves only this helper; the test itself
    // runs on.
    void click(const std::string& caption, std::size_t nth = 0) {
        const auto places = qm_test::find_all_drawn(caption);
        ASSERT_GT(places.size(), nth) << caption << "\n" << qm_test::drawn_text_dump();
        ui.click(places[nth].centre(), body());
        ui.frame(body());  // a button reports on release, after it was drawn
    }
    // Every frame the client sent since the last call, up to a marker (a kick nobody is named).
    std::vector<net::byte_vector> sent() {
        // The marker is queued behind everything sent before it, so reading up to it collects
        // exactly the earlier frames. It is taken off the queue but not returned, and the next
        // call starts after it.
        client.send_guild_kick("~marker~");
        const net::byte_vector marker = qm_test::payload(id_of(message_id::guild_kick)).str("~marker~");
        std::vector<net::byte_vector> frames;
        // An empty frame ends the loop too, so it cannot run on if the marker does not arrive.
        for (auto f = next_sent(); !f.empty() && f != marker; f = next_sent()) frames.push_back(f);
        return frames;
    }
    // Press and release go into separate frames so that ImGui sees both changes. By default Enter
    // ends the edit of a single-line field.
    void press_enter() {
        ui.key_down(GLFW_KEY_ENTER);
        ui.frame(body());
        ui.key_up(GLFW_KEY_ENTER);
        ui.frame(body());
    }

    // Members are built in this order and destroyed in reverse, so the harness is there before the
    // panel and outlives it.
    qm_test::imgui_harness ui{ImVec2(1000, 800)};
    guild_panel guild;
    bool master_near = false;
    std::int64_t coins = 0;
};

TEST_F(guild_window, a_member_sees_five_columns_and_no_asking_field) {
    guild_info("Oakshield", 0, {{"Hero", 0, true}, {"Ayla", 1, false}});
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Oakshield"));
    EXPECT_TRUE(qm_test::was_drawn("-- you are its member"));
    EXPECT_TRUE(qm_test::was_drawn("2 members, 1 about"));
    EXPECT_TRUE(qm_test::was_drawn("Warrior 12")) << qm_test::drawn_text_dump();
    EXPECT_TRUE(qm_test::was_drawn("away"));
    EXPECT_FALSE(qm_test::was_drawn("remove"));
    EXPECT_FALSE(qm_test::was_drawn("Ask them in"));
    // The player's own name stands out by its colour. The float colour is packed to 8 bits a
    // channel, the form ImGui keeps in its vertices, so the two can be compared exactly.
    EXPECT_EQ(qm_test::find_drawn("Hero")->colour, ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.78f, 0.35f, 1.0f)));
}

// The list holds one other member of each rank. Only Ayla, below the officer, gets a button; Bram
// is an equal and Cid stands above.
TEST_F(guild_window, an_officer_removes_members_only) {
    guild_info("Oakshield", 1, {{"Hero", 1, true}, {"Ayla", 0, true}, {"Bram", 1, true}, {"Cid", 2, true}});
    draw();
    EXPECT_EQ(qm_test::find_all_drawn("remove").size(), 1u);
    EXPECT_FALSE(qm_test::was_drawn("promote") || qm_test::was_drawn("demote"));
    click("remove");
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{qm_test::payload(id_of(message_id::guild_kick)).str("Ayla")}));
}

TEST_F(guild_window, a_leader_promotes_demotes_and_removes_but_not_themself) {
    guild_info("Oakshield", 2, {{"Hero", 2, true}, {"Ayla", 0, true}, {"Bram", 1, true}});
    draw();
    // Three rows but two buttons, since Hero's own row has none. The first belongs to Ayla and the
    // second to Bram, which is why index 1 below means Bram.
    EXPECT_EQ(qm_test::find_all_drawn("remove").size(), 2u);
    // Ayla's "promote" stands left of her "remove" (the first); its first glyph is clipped in the
    // harness font, so it is found through its neighbour.
    const auto ayla_remove = qm_test::find_drawn("remove");
    ASSERT_TRUE(ayla_remove);
    // A point 24 px left of the button's edge, at the same height, falls on "promote". It depends
    // on the two buttons standing next to each other in this order.
    ui.click(ImVec2(ayla_remove->min.x - 24.0f, ayla_remove->centre().y), body());
    ui.frame(body());
    click("demote");
    click("remove", 1);
    // Promoting and demoting share one message that carries the new rank: Ayla goes from 0 to 1,
    // Bram from 1 to 0. No new guild_info is fed between the clicks, so the rows stay as they were
    // drawn.
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{
                          qm_test::payload(id_of(message_id::guild_promote)).str("Ayla").u8(1),
                          qm_test::payload(id_of(message_id::guild_promote)).str("Bram").u8(0),
                          qm_test::payload(id_of(message_id::guild_kick)).str("Bram"),
                      }));
}

TEST_F(guild_window, asking_someone_in_sends_the_name_and_empties_the_field) {
    guild_info("Oakshield", 1, {{"Hero", 1, true}});
    draw();
    click("Ask them in");  // disabled while empty
    // The caption is the hint shown in the empty field, so clicking it puts the cursor into the
    // field.
    click("somebody's name");
    ui.type("Dara");
    ui.frame(body());
    press_enter();
    click("Ask them in");
    // A single frame in the list also shows that the first click, on the empty field, sent
    // nothing.
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{qm_test::payload(id_of(message_id::guild_invite)).str("Dara")}));
    // The hint is drawn only over an empty field, so its return shows that the name was cleared.
    EXPECT_TRUE(qm_test::was_drawn("somebody's name"));
}

TEST_F(guild_window, a_name_field_holds_31_bytes) {
    guild_info("Oakshield", 1, {{"Hero", 1, true}});
    draw();
    click("somebody's name");
    // Of the 40 one-byte letters the field keeps the first 31 and drops the other 9; the shortened
    // name can still be sent.
    ui.type(std::string(40, 'n').c_str());
    ui.frame(body());
    press_enter();
    click("Ask them in");
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{
                          qm_test::payload(id_of(message_id::guild_invite)).str(std::string(31, 'n'))}));
}

TEST_F(guild_window, leaving_asks_first_and_says_what_it_means) {
    const struct {
        std::uint8_t rank;
        std::size_t members;
        const char* warning;
    } rows[] = {
        {2, 1, "Leave? With nobody left, the guild is gone."},
        {2, 3, "Leave? The guild passes to its most honoured officer."},
        {0, 3, "Leave the guild?"},
    };
    for (const auto& row : rows) {
        std::vector<member_row> members{{"Hero", row.rank, true}, {"Ayla", 0, true}, {"Bram", 0, true}};
        // resize() cuts from the end, so Hero stays in the list: a count of 1 leaves Hero alone, 3
        // keeps everybody.
        members.resize(row.members);
        guild_info("Oakshield", row.rank, members);
        draw();
        click("Leave the guild");
        EXPECT_TRUE(qm_test::was_drawn(row.warning)) << row.warning;
        click("Stay");
        EXPECT_FALSE(guild.confirm_leave());
    }
    click("Leave the guild");
    click("Yes, leave");
    // This is the first call of sent(), so the single frame also proves that the three rounds
    // ended by "Stay" sent nothing. The message is its id alone, without a body.
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{net::byte_vector{id_of(message_id::guild_leave)}}));
}

TEST_F(guild_window, closing_by_key_drops_the_confirmation) {
    guild_info("Oakshield", 0, {{"Hero", 0, true}, {"Ayla", 0, true}});
    draw();
    click("Leave the guild");
    // An ASSERT, because without an open confirmation the checks below would pass without testing
    // anything.
    ASSERT_TRUE(guild.confirm_leave());
    // No frame is drawn between the two toggles, so the confirmation cannot depend on a frame
    // drawn while closed to be dropped.
    guild.toggle();
    EXPECT_FALSE(guild.is_open());
    guild.toggle();
    draw();
    EXPECT_FALSE(guild.confirm_leave());
    EXPECT_TRUE(qm_test::was_drawn("Leave the guild"));
    EXPECT_FALSE(qm_test::was_drawn("Yes, leave"));
}

TEST_F(guild_window, founding_needs_a_guild_master_a_name_and_1000_coins) {
    // No guild_info has been fed, so the client belongs to no guild.
    draw();
    EXPECT_TRUE(qm_test::was_drawn("You are in no guild."));
    EXPECT_TRUE(qm_test::was_drawn("Guilds are founded at a guild master."));
    EXPECT_FALSE(qm_test::was_drawn("the guild's name"));

    master_near = true;
    // One coin short: the field and the button are drawn, but the click below must send nothing.
    coins = 999;
    draw();
    EXPECT_TRUE(qm_test::was_drawn("You are carrying 999."));
    click("the guild's name");
    ui.type("Oaks");
    ui.frame(body());
    press_enter();
    click("Found it -- 1000 coins");
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(quillmere::may_found_guild(999, "Oaks"));
    EXPECT_FALSE(quillmere::may_found_guild(1000, ""));

    coins = 1000;
    draw();
    EXPECT_FALSE(qm_test::was_drawn("You are carrying"));
    // The name typed at 999 coins is still in the field, so the coins are the only thing that
    // changed between the two clicks.
    click("Found it -- 1000 coins");
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{qm_test::payload(id_of(message_id::guild_create)).str("Oaks")}));
}

TEST_F(guild_window, the_latest_news_stays_at_the_bottom) {
    // The news is set without any guild, so the line also has to show for a player who is in none.
    guild.set_last_news("Ayla joined Oakshield");
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Ayla joined Oakshield"));
}

TEST_F(guild_window, an_invitation_pops_up_until_answered) {
    // With the window closed, whatever is drawn below comes from the invitation.
    guild.set_open(false);
    feed(qm_test::payload(id_of(message_id::guild_invited)).str("Ayla").str("Oakshield"));
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Ayla asks you to join"));
    EXPECT_TRUE(qm_test::was_drawn("Oakshield"));
    click("Join");
    // The answer carries one byte, 1 for joining. Nothing more is fed afterwards, so the popup has
    // to go by the click itself.
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{qm_test::payload(id_of(message_id::guild_answer)).u8(1)}));
    draw();
    EXPECT_FALSE(qm_test::was_drawn("asks you to join"));
}

}  // namespace
