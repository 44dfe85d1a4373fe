// The client object: its first state, connecting again, the per-frame tick, player updates,
// the names, and the state that only connect may leave once the connection failed or closed.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/net/client_fixture.hpp"

namespace {

using qm_test::payload;
using qm_test::wait_until;
namespace net = quillmere::net;
using net::connection_state;

TEST(client, starts_offline_with_its_defaults) {
    net::client c;
    EXPECT_EQ(c.state(), connection_state::offline);
    EXPECT_EQ(c.level(), 1);
    ASSERT_EQ(c.action_bar().size(), 32u);
    for (const auto& slot : c.action_bar())
        EXPECT_EQ(slot, "");
    EXPECT_TRUE(c.respawn_costs_experience());
    EXPECT_FALSE(c.is_game_master());
    EXPECT_EQ(c.inventory().coins(), 0);
    EXPECT_EQ(c.inventory().used_bag_slots(), 0);
    EXPECT_EQ(c.my_character().calling, "magician");
    EXPECT_EQ(c.my_character().level, 1);
    EXPECT_EQ(c.my_unit_id(), 0u);
    // The 5 is a marker: while no server time is known, the call must leave its argument alone.
    std::int64_t t = 5;
    EXPECT_FALSE(c.server_time(t));
    EXPECT_EQ(t, 5);
    // Unlike server_time and take_start_position, this call does write its argument when there is
    // nothing to take: 3 becomes 0.
    float value = 3;
    EXPECT_EQ(c.take_announcement(value), "");
    EXPECT_EQ(value, 0.0f);
    glm::vec3 start{7, 7, 7};
    EXPECT_FALSE(c.take_start_position(start));
    EXPECT_EQ(start, glm::vec3(7, 7, 7));
}

TEST(client, names_of_states_ranks_and_errors) {
    const char* states[] = {"offline", "connecting", "connected", "logged in", "playing", "failed"};
    // The array's order is the numbering of the states, so reordering the enum breaks this. The
    // values just outside, 6 and -1, must give a name too instead of reading past a table.
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(net::connection_state_name(i), states[i]);
    EXPECT_STREQ(net::connection_state_name(6), "unknown");
    EXPECT_STREQ(net::connection_state_name(-1), "unknown");
    EXPECT_STREQ(net::guild_rank_name(0), "member");
    EXPECT_STREQ(net::guild_rank_name(1), "officer");
    EXPECT_STREQ(net::guild_rank_name(2), "leader");
    // An unknown rank counts as a plain member, unlike an unknown state. 255 is the most a byte
    // from the wire can hold.
    EXPECT_STREQ(net::guild_rank_name(3), "member");
    EXPECT_STREQ(net::guild_rank_name(255), "member");
    EXPECT_EQ(net::windows_error_text(987654), "error 987654");
    EXPECT_EQ(net::windows_error_text(-3), "error -3");
    const std::string refused = net::windows_error_text(ECONNREFUSED);
    // The wording belongs to the system, so only its shape is checked: some text, with no line
    // break or space left at the end.
    EXPECT_FALSE(refused.empty());
    EXPECT_NE(refused.back(), '\n');
    EXPECT_NE(refused.back(), ' ');
}

TEST(client, tick_moves_other_players_toward_their_targets) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_until([&] { return c.state() == connection_state::connected; }));
    // push_inbound hands payloads to the decoder without the socket. The first adds player 3 at
    // the origin facing 350 degrees; the second sets a target of (12, 0, -12) facing 10.
    c.push_inbound(payload(69).u32(3).str("Bo").str("smorcs").vec3(0, 0, 0).f32(350).f32(1).f32(1).str("rogue")
                       .str("").u8(0).str("").u8(0).str("").u8(0).str("").u8(0).str(""));
    c.push_inbound(payload(71).u32(3).vec3(12, 0, -12).f32(10).u8(1));
    c.update_from_server();
    ASSERT_EQ(c.players().size(), 1u);

    // k = 12 * dt: half of 1/12 s moves half the way, turning the short way through 0.
    c.tick(1.0f / 24.0f);
    // The reference is read again after the next tick, so tick must move players in place.
    const auto& p = c.players()[0];
    // 12 / 24 = 0.5, so x goes from 0 to 6 and z to -6. From 350 to 10 the short way is +20; half
    // of that gives 360, shown as 0.
    EXPECT_NEAR(p.shown_position.x, 6.0f, 1e-4f);
    EXPECT_NEAR(p.shown_position.z, -6.0f, 1e-4f);
    EXPECT_NEAR(p.shown_facing, 0.0f, 1e-3f);
    // 1/12 s or more lands on the target.
    c.tick(0.1f);
    // 12 * 0.1 = 1.2 is capped at 1. The position is compared exactly because it must land on the
    // target and not pass it.
    EXPECT_EQ(p.shown_position, glm::vec3(12, 0, -12));
    EXPECT_NEAR(p.shown_facing, 10.0f, 1e-4f);

    EXPECT_EQ(c.update_player(99, {1, 1, 1}, 0, 0), c.players().end());
    auto it = c.update_player(3, {1, 1, 1}, 45, 7);
    ASSERT_NE(it, c.players().end());
    // A movement of 7 is stored as 0.
    EXPECT_EQ(it->movement, 0);
    EXPECT_EQ(it->target_position, glm::vec3(1, 1, 1));
    // An update changes only the target. The shown position stays where it was until a later tick.
    EXPECT_EQ(it->shown_position, glm::vec3(12, 0, -12));
}

TEST(client, connecting_again_empties_the_buffers_and_keeps_the_account) {
    qm_test::scripted_game_server server;
    net::client c;
    c.send_guild_leave();  // before any connect: dropped by connect
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_until([&] { return c.state() == connection_state::connected; }));
    ASSERT_TRUE(server.next_frame().has_value());  // hello
    c.send_login_token("tok");
    c.push_inbound(payload(101).u8(1).str("gold"));
    c.push_inbound(payload(105).str("Owls").u8(0).u16(0));
    c.push_inbound(payload(67).u16(1).u64(1).str("Ann").str("humans").str("town").u16(3).u64(0).str("priest")
                       .str("").u8(0).str("").u8(0).str(""));
    c.update_from_server();
    // Proves that the messages were decoded before connecting again; otherwise the empty list
    // further down would show nothing.
    ASSERT_EQ(c.characters().size(), 1u);
    c.push_inbound(payload(102).u8(0).str("x").str("never decoded").u8(0));

    c.connect(server.host(), server.port());
    // Waits for the second client on the server's side, so that the old connection's state is not
    // mistaken for the new one's.
    ASSERT_TRUE(server.wait_for_client(2));
    ASSERT_TRUE(wait_until([&] { return c.state() == connection_state::connected; }));
    // Were the old payloads still queued, this would decode the chat line left behind above.
    c.update_from_server();
    EXPECT_TRUE(c.take_chat().empty());
    EXPECT_TRUE(c.characters().empty());
    // The token, skins and guild outlive the connection, while the character list checked above
    // does not.
    EXPECT_EQ(c.login_token(), "tok");
    EXPECT_EQ(c.skins_owned(), std::vector<std::string>{"gold"});
    EXPECT_EQ(c.guild().name, "Owls");
    EXPECT_EQ(c.error_text(), "");
    // The new connection starts with its hello, and only that.
    const auto first = server.next_frame();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->at(0), 1);
    c.stop();
    EXPECT_EQ(c.state(), connection_state::offline);
}

TEST(client, failed_state_survives_frames_from_before_the_failure_and_leaving) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_until([&] { return c.state() == connection_state::connected; }));
    server.send_frame(payload(64).u32(1).u64(1).u64(0));
    server.send_frame(payload(66).u64(1).str("acct").u8(0));
    server.send_frame(payload(68).u32(7).u64(9).str("H").str("humans").str("rogue").str("town").vec3(0, 0, 0).u8(0)
                          .u8(0));
    server.close_client();
    // The failure has to come first: nothing is decoded until then, so the three frames meet a
    // state that is already failed.
    ASSERT_TRUE(wait_until([&] { return c.state() == connection_state::failed; }));
    EXPECT_EQ(c.error_text(), "the server hung up");
    // The frames came before the failure: they are decoded, but the state stays failed.
    c.update_from_server();
    // The 7 comes from the last of the three frames, so they were decoded through to the end.
    EXPECT_EQ(c.my_unit_id(), 7u);
    EXPECT_EQ(c.state(), connection_state::failed);
    // The unit id is taken over, but entering the world is not reported on a dead connection.
    EXPECT_FALSE(c.take_entered_world());
    c.send_leave_world();
    EXPECT_EQ(c.state(), connection_state::failed);
    EXPECT_EQ(c.error_text(), "the server hung up");

    // Closed by stop: nothing the decoder or a sender does brings it back.
    c.stop();
    // The socket is gone after stop, so the payloads are put straight into the decoder's queue.
    c.push_inbound(payload(64).u32(1).u64(1).u64(0));
    c.push_inbound(payload(66).u64(1).str("acct").u8(0));
    c.update_from_server();
    c.send_leave_world();
    EXPECT_EQ(c.state(), connection_state::offline);
}

}  // namespace
