// The party panel: the player menu's choices by party size, side and guild rank, the invitation
// popup, and the party frame's members, marker, health and actions.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "game/content/character_class.hpp"
#include "game/ui/panels/party_panel.hpp"
#include "tests/game/panels/social_fixtures.hpp"

namespace {

using quillmere::party_panel;
namespace net = quillmere::net;

// The defaults describe an ordinary member at half health on the same level as the others, so a
// test spells out only the values it is about.
net::party_member member(std::uint32_t id, std::string name, std::string calling = "warrior", float health = 50.0f,
                         float max_health = 100.0f, std::string level = "meadow") {
    net::party_member m;
    m.unit_id = id;
    m.name = std::move(name);
    m.calling = std::move(calling);
    m.health = health;
    m.max_health = max_health;
    m.level_name = std::move(level);
    return m;
}

// Ids and names count from 1, so in a roster that is not empty "m1" has the fixture's my_id and
// stands for the player.
std::vector<net::party_member> roster_of(std::size_t n) {
    std::vector<net::party_member> roster;
    for (std::size_t i = 0; i < n; ++i) roster.push_back(member(static_cast<std::uint32_t>(i + 1), "m" + std::to_string(i + 1)));
    return roster;
}

// Tests set the roster, the invitation or the panel's switches, draw, and then collect what was
// chosen with take_action(). The panel is handed these fields afresh in each frame, so a change
// shows at the next draw without telling the panel.
class party_window : public panel_test::panel_harness {
protected:
    std::function<void()> body() {
        return [this] { party.draw(roster, invitation, my_id); };
    }
    // Two frames by default, because ImGui may need the first to measure a newly opened window
    // before it shows it.
    void draw(int frames = 2) { ui.frames(frames, body()); }
    void click(const std::string& caption) {
        // The caption is looked up in what was drawn last, so a test has to draw before it clicks.
        // If it is missing, the ASSERT ends this helper and the test itself goes on.
        const auto at = qm_test::find_drawn(caption);
        ASSERT_TRUE(at) << caption;
        ui.click(at->centre(), body());
    }
    void open_menu_on(std::uint32_t id, const std::string& name, bool same_side = true, bool may_join = true) {
        ui.mouse_move(ImVec2(300, 200));
        // An empty frame lets ImGui take in the new mouse position before the menu is opened and
        // drawn.
        ui.frame([] {});
        party.open_player_menu(id, name, same_side, may_join);
        draw();
    }

    party_panel party;
    std::vector<net::party_member> roster;
    net::party_invitation invitation;
    std::uint32_t my_id = 1;
};

// The limit is tried from both sides: with 7 members there is room for one more, with 8 there is
// none. The last two rows differ only in may_join, which shows that this flag, not the side,
// decides about the party.
TEST_F(party_window, the_menu_offers_an_invitation_until_the_party_is_full) {
    const struct {
        std::size_t members;
        bool same_side;
        bool may_join;
        const char* shown;
    } rows[] = {
        {0, true, true, "invite to party"},         {7, true, true, "invite to party"},
        {8, true, true, "your party is full"},      {3, false, false, "not of your side"},
        {3, false, true, "invite to party"},  // a level where parties cross sides
    };
    for (const auto& row : rows) {
        roster = roster_of(row.members);
        open_menu_on(42, "Stranger", row.same_side, row.may_join);
        EXPECT_TRUE(qm_test::was_drawn(row.shown)) << row.members << " members: " << row.shown;
        EXPECT_TRUE(qm_test::was_drawn("Stranger"));
        // The menu is closed between rows so that each one opens it afresh with its own roster and
        // flags.
        party.close_player_menu();
    }
}

TEST_F(party_window, inviting_reports_the_person_and_closes_the_menu) {
    roster = roster_of(2);
    open_menu_on(42, "Stranger");
    click("invite to party");
    EXPECT_FALSE(party.is_player_menu_open());
    EXPECT_EQ(party.take_action(), quillmere::party_invite);
    EXPECT_EQ(party.action_target(), 42u);
    // Taking an action clears it, so a second call yields none and the choice cannot be carried
    // out twice.
    EXPECT_EQ(party.take_action(), quillmere::party_none);
}

// Id 2 is in the roster, so the party line turns into a remark. The guild choice does not depend
// on party membership, and it reports the person by name.
TEST_F(party_window, a_member_is_already_with_you_and_may_still_be_asked_into_the_guild) {
    roster = roster_of(3);
    party.set_may_invite_to_guild(true);
    open_menu_on(2, "m2");
    EXPECT_TRUE(qm_test::was_drawn("already with you"));
    EXPECT_FALSE(qm_test::was_drawn("invite to party"));
    click("invite to guild");
    EXPECT_EQ(party.take_action(), quillmere::party_invite_to_guild);
    EXPECT_EQ(party.guild_invitee_name(), "m2");
    EXPECT_FALSE(party.is_player_menu_open());
}

TEST_F(party_window, the_guild_invitation_needs_the_rank_and_the_same_side) {
    party.set_may_invite_to_guild(true);
    // The person may join the party across sides here, yet the guild choice stays hidden. The
    // second half turns it round: same side, but no rank.
    open_menu_on(42, "Other", false, true);
    EXPECT_FALSE(qm_test::was_drawn("invite to guild"));
    party.close_player_menu();
    party.set_may_invite_to_guild(false);
    open_menu_on(42, "Same", true, true);
    EXPECT_FALSE(qm_test::was_drawn("invite to guild"));
    click("cancel");
    EXPECT_FALSE(party.is_player_menu_open());
    EXPECT_EQ(party.take_action(), quillmere::party_none);
}

TEST_F(party_window, a_party_of_one_shows_no_frame_and_two_show_both) {
    roster = roster_of(1);
    draw();
    // ImGui keeps a window once it has been created, so this check works only before the
    // two-member roster is drawn.
    EXPECT_EQ(ImGui::FindWindowByName("###party"), nullptr);
    roster = {member(1, "Ayla"), member(2, "Bram")};
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Ayla (you)"));
    EXPECT_TRUE(qm_test::was_drawn("Bram"));
    EXPECT_FALSE(qm_test::was_drawn("Bram (you)"));
}

TEST_F(party_window, the_target_is_marked_and_aiming_reports_the_member) {
    roster = {member(1, "Ayla"), member(2, "Bram"), member(3, "Cid")};
    // The mark follows the id the caller sets. Clicking a member only reports whom to aim at, and
    // action_target() can still be read after the action is taken.
    party.set_target_id(3);
    draw();
    EXPECT_TRUE(qm_test::was_drawn("> Cid"));
    EXPECT_FALSE(qm_test::was_drawn("> Bram"));
    click("Bram");
    EXPECT_EQ(party.take_action(), quillmere::party_aim);
    EXPECT_EQ(party.action_target(), 2u);
    ui.mouse_move(qm_test::find_drawn("Bram")->centre());
    draw();
    EXPECT_TRUE(qm_test::was_drawn("aim at Bram"));
}

TEST_F(party_window, names_take_their_calling_colour_and_unknown_callings_grey) {
    // "juggler" is no known calling, so Bram gets the plain grey of 0.85, while Ayla's colour is
    // looked up in the class table.
    roster = {member(1, "Ayla", "priest"), member(2, "Bram", "juggler")};
    draw();
    const glm::vec3 priest = quillmere::character_class_of(quillmere::character_class_id::priest).colour;
    EXPECT_EQ(qm_test::find_drawn("Ayla")->colour, ImGui::ColorConvertFloat4ToU32(ImVec4(priest.r, priest.g, priest.b, 1)));
    EXPECT_EQ(qm_test::find_drawn("Bram")->colour, ImGui::ColorConvertFloat4ToU32(ImVec4(0.85f, 0.85f, 0.85f, 1)));
}

TEST_F(party_window, health_against_a_maximum_of_zero_counts_as_one) {
    // A maximum of 0 is raised to 1, which avoids a division by zero for the bar. The health is
    // written as it came, hence "5 / 1".
    roster = {member(1, "Ayla", "warrior", 5.0f, 0.0f), member(2, "Bram", "rogue", 30.0f, 120.0f)};
    draw();
    EXPECT_TRUE(qm_test::was_drawn("5 / 1"));
    EXPECT_TRUE(qm_test::was_drawn("30 / 120"));
}

TEST_F(party_window, a_member_elsewhere_shows_their_level) {
    // Ayla is the player, so her "meadow" is the level the others are compared with, and only a
    // member on a different one has it shown.
    roster = {member(1, "Ayla", "warrior", 1, 1, "meadow"), member(2, "Bram", "rogue", 1, 1, "caves"),
              member(3, "Cid", "rogue", 1, 1, "")};
    draw();
    EXPECT_TRUE(qm_test::was_drawn("(caves)"));
    EXPECT_FALSE(qm_test::was_drawn("(meadow)"));
    click("leave party");
    EXPECT_EQ(party.take_action(), quillmere::party_leave);
}

TEST_F(party_window, the_invitation_counts_down_and_answers) {
    invitation.pending = true;
    invitation.inviter_id = 9;
    invitation.inviter_name = "Dara";
    // Time already run out is shown as 0 and not as a negative number.
    invitation.seconds_left = -2.0f;
    draw();
    EXPECT_TRUE(qm_test::was_drawn("Dara asks you into their party."));
    EXPECT_TRUE(qm_test::was_drawn("0s to answer"));
    click("join");
    EXPECT_EQ(party.take_action(), quillmere::party_join);
    // The invitation belongs to the fixture and stays pending after "join", so the popup is still
    // there and the other answer can be tried.
    click("decline");
    EXPECT_EQ(party.take_action(), quillmere::party_decline);
}

TEST_F(party_window, server_names_are_drawn_as_they_stand) {
    roster = {member(1, "Ayla"), member(2, "%s%n##x###y")};
    party.set_target_id(2);
    draw();
    EXPECT_TRUE(qm_test::was_drawn("> %s%n##x###y"));
    // The label is held to 95 bytes, with the target mark and the "(you)" counted in.
    EXPECT_EQ(quillmere::party_member_label(std::string(200, 'a'), true, true).size(), 95u);
    // Never cut inside a character: 93 ASCII bytes then a two-byte one ends before it.
    EXPECT_EQ(quillmere::party_member_label(std::string(93, 'a') + "\xc3\xa9", false, false).size(), 95u);
    // 94 bytes and a two-byte character make 96, one over the limit. Cutting at 95 would leave
    // half a character, so the whole of it goes and 94 remain; with 93 before it, it fits exactly.
    EXPECT_EQ(quillmere::party_member_label(std::string(94, 'a') + "\xc3\xa9", false, false).size(), 94u);
}

}  // namespace
