// What each request of the client puts on the wire, in which states it goes out, the move
// throttle and the chat cut.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/net/inventory_snapshot.hpp"
#include "tests/game/net/client_fixture.hpp"

namespace {

using qm_test::payload;
namespace net = quillmere::net;

// Drives the client's senders against the scripted server and compares the frames that arrive with
// expected bytes. One table of calls feeds two tests: the first runs it in the world, the second
// while merely logged in, where rows marked for the world must stay silent. Silence is proved by
// sending a guild leave and seeing it arrive as the very next frame, so frames have to be drained
// before such a check. The remaining tests cover what the table cannot: dropped arguments, local
// state changed by sending, the move timer and the chat cut.
class client_senders : public qm_test::connected_client {};

// One request with the exact frame it must produce, type byte first. The call must depend on
// nothing but the connection state, since the rows run one after another on the same client.
struct sender_case {
    const char* name;
    std::function<void(net::client&)> call;
    net::byte_vector bytes;
    // True when the request goes out only in the playing state; false rows must also go out when
    // just logged in.
    bool playing_only;
};

// Leaving the world is absent because it would change the state under the rows after it, guild
// leave because it serves as the marker, and moving because its timer can hold a call back. Rows
// in literal bytes pin the encoding itself: numbers are little-endian, so loot id 0x01020304
// travels as 4, 3, 2, 1, and a string is a 32-bit byte count followed by its bytes. The other rows
// rely on the payload builder.
std::vector<sender_case> sender_table() {
    const net::cast_effect fx{2, 5, 0.35f};
    quillmere::inventory bag;
    bag.set_coins(12);
    // The expected frame is built with write_inventory too, so this row checks that type byte 10
    // is followed by the snapshot, not how the snapshot is laid out.
    auto report = net::start_message(10);
    net::write_inventory(report, bag);
    return {
        {"login", [](net::client& c) { c.send_login("ann", "pw"); },
         {2, 3, 0, 0, 0, 'a', 'n', 'n', 2, 0, 0, 0, 'p', 'w'}, false},
        {"create account", [](net::client& c) { c.send_create_account("ann", "pw"); },
         payload(3).str("ann").str("pw"), false},
        {"login or create", [](net::client& c) { c.send_login_or_create(true, "a", "b"); },
         payload(3).str("a").str("b"), false},
        {"create character", [](net::client& c) { c.send_create_character("Bo", "smorcs", "priest"); },
         payload(5).str("Bo").str("smorcs").str("priest"), false},
        {"enter world", [](net::client& c) { c.send_enter_world(0x0102030405060708ull); },
         {6, 8, 7, 6, 5, 4, 3, 2, 1}, false},
        {"report inventory", [bag](net::client& c) { c.send_report_inventory(bag); }, report, true},
        {"market browse", [](net::client& c) { c.send_market_browse(1); }, {11, 1}, true},
        {"market sell", [](net::client& c) { c.send_market_sell("ore", 2, 5, -1); },
         payload(12).str("ore").u8(2).u32(5).u64(~0ull), true},
        {"market buy", [](net::client& c) { c.send_market_buy(9); }, payload(13).u64(9), true},
        {"market withdraw", [](net::client& c) { c.send_market_withdraw(9); }, payload(14).u64(9), true},
        {"travel", [](net::client& c) { c.send_travel("cave", {1, 2, 3}, 90); },
         payload(15).str("cave").vec3(1, 2, 3).f32(90), true},
        {"cast at monster", [fx](net::client& c) { c.send_cast_at_monster("bolt", 44, 12.5f, fx); },
         payload(16).str("bolt").u8(0).u32(44).vec3(0, 0, 0).f32(0).f32(12.5f).u8(2).u8(5).f32(0.35f), true},
        {"cast at point", [fx](net::client& c) { c.send_cast_at_point("storm", {4, 5, 6}, 3, 7, fx); },
         payload(16).str("storm").u8(1).u32(0).vec3(4, 5, 6).f32(3).f32(7).u8(2).u8(5).f32(0.35f), true},
        {"cast at self", [](net::client& c) { c.send_cast_at_self("heal", 20, {1, 0, 0}); },
         payload(16).str("heal").u8(2).u32(0).vec3(0, 0, 0).f32(0).f32(20).u8(1).u8(0).f32(0), true},
        {"cast at player", [](net::client& c) { c.send_cast_at_player("heal", 8, 20, {1, 0, 0}); },
         payload(16).str("heal").u8(3).u32(8).vec3(0, 0, 0).f32(0).f32(20).u8(1).u8(0).f32(0), true},
        {"take loot", [](net::client& c) { c.send_take_loot(0x01020304); }, {17, 4, 3, 2, 1}, true},
        {"party invite", [](net::client& c) { c.send_party_invite(8); }, payload(18).u32(8), true},
        {"party answer", [](net::client& c) { c.send_party_answer(1); }, {19, 1}, true},
        {"party leave", [](net::client& c) { c.send_party_leave(); }, {20}, true},
        {"spend attribute", [](net::client& c) { c.send_spend_attribute_point(2); },
         payload(21).u8(0).str("dexterity"), true},
        {"spend attribute, unknown index", [](net::client& c) { c.send_spend_attribute_point(9); },
         payload(21).u8(0).str("health"), true},
        {"spend skill", [](net::client& c) { c.send_spend_skill_point("fire"); }, payload(21).u8(1).str("fire"), true},
        {"reset stats", [](net::client& c) { c.send_reset_stats(); }, {21, 2, 0, 0, 0, 0}, true},
        {"reset skills", [](net::client& c) { c.send_reset_skills(); }, {21, 3, 0, 0, 0, 0}, true},
        {"spend point", [](net::client& c) { c.send_spend_point(7, "x"); }, payload(21).u8(7).str("x"), true},
        {"set action bar", [](net::client& c) { c.send_set_action_bar({"a", "", "b"}); }, payload(22).str("a,,b"), true},
        {"respawn", [](net::client& c) { c.send_respawn(); }, {23}, true},
        {"casting", [](net::client& c) { c.send_casting("bolt", 1.5f); }, payload(24).str("bolt").f32(1.5f), true},
        {"buy", [](net::client& c) { c.send_buy("merchant", "potion", 3); },
         payload(25).str("merchant").str("potion").u32(3), true},
        {"sell", [](net::client& c) { c.send_sell("merchant", "ore", 4, 2); },
         payload(26).str("merchant").str("ore").u8(4).u32(2), true},
        {"gm command", [](net::client& c) { c.send_gm_command(3, "troll"); }, payload(27).u8(3).str("troll"), true},
        {"use item", [](net::client& c) { c.send_use_item("potion"); }, payload(28).str("potion"), true},
        {"login token", [](net::client& c) { c.send_login_token("tok"); }, payload(29).str("tok"), false},
        {"token refresh", [](net::client& c) { c.send_token_refresh("tok2"); }, payload(30).str("tok2"), false},
        {"redeem boost", [](net::client& c) { c.send_redeem_boost("lvl20", 5); },
         payload(31).str("lvl20").u64(5), false},
        {"guild create", [](net::client& c) { c.send_guild_create("Owls"); }, payload(32).str("Owls"), false},
        {"guild invite", [](net::client& c) { c.send_guild_invite("Bo"); }, payload(33).str("Bo"), false},
        {"guild answer", [](net::client& c) { c.send_guild_answer(0); }, {34, 0}, false},
        {"guild kick", [](net::client& c) { c.send_guild_kick("Bo"); }, payload(36).str("Bo"), false},
        {"guild promote", [](net::client& c) { c.send_guild_promote("Bo", 1); }, payload(37).str("Bo").u8(1), false},
        {"wear skin", [](net::client& c) { c.send_wear_skin("gold"); }, payload(38).str("gold"), false},
        {"take skin off", [](net::client& c) { c.send_wear_skin(""); }, {38, 0, 0, 0, 0}, false},
        {"cancel status", [](net::client& c) { c.send_cancel_status("might"); }, payload(95).str("might"), true},
        {"rest", [](net::client& c) { c.send_rest(1); }, {96, 1}, true},
        {"ask board", [](net::client& c) { c.send_ask_board(); }, {97}, true},
        {"chat", [](net::client& c) { c.send_chat(3, "hi"); }, payload(102).u8(3).str("hi"), true},
    };
}

// Exactly one frame is taken per row. A sender that emitted two would make the next row fail,
// because the extra frame would be read there.
TEST_F(client_senders, each_sender_puts_its_exact_bytes_on_the_wire) {
    enter_world();
    for (const auto& row : sender_table()) {
        row.call(client);
        const auto sent = next_sent();
        EXPECT_EQ(sent, row.bytes) << row.name;
        // Each type it sends is in the id table as one of the client's own.
        ASSERT_FALSE(sent.empty()) << row.name;
        // The type byte is looked up only after the check for an empty frame, as sent[0] on an
        // empty vector is undefined.
        const net::message_info* m = net::find_message(sent[0]);
        ASSERT_NE(m, nullptr) << row.name;
        EXPECT_TRUE(m->direction == net::message_direction::to_server || m->direction == net::message_direction::both)
            << row.name << " sent " << m->name;
    }
}

TEST_F(client_senders, senders_for_the_world_send_nothing_outside_it) {
    // Logged in only: the world senders stay silent, the others go out.
    feed(payload(66).u64(1).str("acct").u8(0));
    ASSERT_EQ(client.state(), net::connection_state::logged_in);
    for (const auto& row : sender_table()) {
        row.call(client);
        // The marker is consumed by the check itself, so the queue is empty again for the next
        // row.
        if (row.playing_only)
            EXPECT_TRUE(nothing_sent_before_marker()) << row.name;
        else
            EXPECT_EQ(next_sent(), row.bytes) << row.name;
    }
}

// Runs in the world so that the arguments, not the state, are what stops the requests: an empty
// item, a count of 0 or -3, an empty destination, an empty text. A single marker covers all five
// calls.
TEST_F(client_senders, argument_checks_drop_the_request) {
    enter_world();
    client.send_market_sell("", 0, 1, 5);
    client.send_market_sell("ore", 0, 0, 5);
    client.send_market_sell("ore", 0, -3, 5);
    client.send_travel("", {1, 1, 1}, 0);
    client.send_chat(0, "");
    EXPECT_TRUE(nothing_sent_before_marker());
}

// These changes happen at the moment of sending; no server reply is fed between a call and its
// check.
TEST_F(client_senders, local_changes_of_the_account_senders) {
    // Gives the account an owned and a worn skin, so that the login below has something to clear.
    feed(payload(101).u8(1).str("gold"));
    feed(payload(108).str("gold"));
    client.send_login_token("old");
    next_sent();
    ASSERT_EQ(client.login_token(), "old");
    // A login by name and password drops the remembered token and the skins of the previous
    // account, whereas sending a token remembers it.
    client.send_login("ann", "pw");
    EXPECT_EQ(client.login_token(), "");
    EXPECT_TRUE(client.skins_owned().empty());
    EXPECT_EQ(client.worn_skin(), "");
    client.send_login_token("new");
    EXPECT_EQ(client.login_token(), "new");

    feed(payload(106).str("Bo").str("Owls"));
    ASSERT_EQ(client.guild_invitation().guild_name, "Owls");
    client.send_guild_answer(1);
    EXPECT_EQ(client.guild_invitation().guild_name, "");
    EXPECT_EQ(client.guild_invitation().inviter_name, "");
}

// The client is only connected here, so the answer is not sent, yet the invitation is still
// cleared locally.
TEST_F(client_senders, party_answer_clears_the_invitation_in_any_state) {
    feed(payload(86).u32(4).str("Bo"));
    ASSERT_TRUE(client.party_invitation().pending);
    client.send_party_answer(1);
    EXPECT_FALSE(client.party_invitation().pending);
    EXPECT_EQ(client.party_invitation().inviter_id, 0u);
    EXPECT_TRUE(nothing_sent_before_marker());
}

TEST_F(client_senders, leaving_the_world_returns_to_logged_in_and_forgets_the_others) {
    enter_world();
    // Another player, a party member and an invitation are put in place first; otherwise the empty
    // checks after leaving would prove nothing.
    feed(payload(69).u32(3).str("Bo").str("smorcs").vec3(1, 0, 1).f32(0).f32(50).f32(50).str("rogue").str("").u8(0)
             .str("").u8(0).str("").u8(0).str("").u8(0).str(""));
    feed(payload(87).u8(1).u32(3).str("Bo").str("rogue").f32(5).f32(9).vec3(0, 0, 0).str("town"));
    feed(payload(86).u32(3).str("Bo"));
    ASSERT_EQ(client.players().size(), 1u);
    // The state drops to logged in immediately, without waiting for the server to confirm.
    client.send_leave_world();
    EXPECT_EQ(next_sent(), net::byte_vector{8});
    EXPECT_EQ(client.state(), net::connection_state::logged_in);
    EXPECT_TRUE(client.players().empty());
    EXPECT_TRUE(client.party().empty());
    EXPECT_FALSE(client.party_invitation().pending);
    // Already logged in: still sent, still logged in.
    client.send_leave_world();
    EXPECT_EQ(next_sent(), net::byte_vector{8});
    EXPECT_EQ(client.state(), net::connection_state::logged_in);
}

net::byte_vector move_bytes(float x, float y, float z, float facing, std::uint8_t motion) {
    return payload(7).vec3(x, y, z).f32(facing).u8(motion);
}

// The last argument of send_move is the time in seconds since the previous call. A report needs
// both enough gathered time and a change from what was last reported.
TEST_F(client_senders, move_reports_at_most_every_tenth_of_a_second_and_only_on_change) {
    // Not playing: the timer does not even run.
    client.send_move({1, 0, 0}, 0, 1, 0.09f);
    enter_world();
    client.send_move({1, 0, 0}, 0, 1, 0.0625f);
    EXPECT_TRUE(nothing_sent_before_marker());  // 0.0625 s gathered, not 0.1525
    // 0.0625 + 0.0625 = 0.125 s passes the limit, so this call reports and the gathered time
    // restarts from zero.
    client.send_move({1, 0, 0}, 0, 1, 0.0625f);
    EXPECT_EQ(next_sent(), move_bytes(1, 0, 0, 0, 1));

    // Walking: one report each time the gathered time reaches 0.1 s; the excess is dropped.
    int sent = 0;
    // Carrying the excess over would give 7 reports instead of 6, as 12 frames add up to 0.72 s.
    for (int frame = 1; frame <= 12; ++frame) {
        client.send_move({1.0f + 0.1f * static_cast<float>(frame), 0, 0}, 0, 1, 0.06f);
    }
    // The marker ends the counting loop without waiting for a timeout.
    client.send_guild_leave();
    for (auto f = next_sent(); !f.empty() && f != net::byte_vector{35}; f = next_sent())
        ++sent;
    EXPECT_EQ(sent, 6);  // 12 frames of 0.06 s: every second frame reaches 0.12 and starts again

    // Standing still: nothing; a small turn: nothing; a turn of half a degree: a report.
    const glm::vec3 here{2.2f, 0, 0};
    // Frame 12 was reported at x = 1.0 + 1.2 = 2.2, so this is the last reported place. Each call
    // from here on brings a full 0.1 s, leaving only the change check to hold a report back.
    client.send_move(here, 0, 1, 0.1f);
    client.send_move(here, 0, 1, 0.1f);
    client.send_move({2.205f, 0, 0}, 0.4f, 1, 0.1f);
    EXPECT_TRUE(nothing_sent_before_marker());
    // The turn is measured from the last reported facing, 0, and not from the unsent 0.4, which
    // would make it only 0.1.
    client.send_move(here, 0.5f, 1, 0.1f);
    EXPECT_EQ(next_sent(), move_bytes(2.2f, 0, 0, 0.5f, 1));
    // The movement byte alone is reported.
    client.send_move(here, 0.5f, 0, 0.1f);
    EXPECT_EQ(next_sent(), move_bytes(2.2f, 0, 0, 0.5f, 0));
    // Moving a little is a change.
    client.send_move({2.25f, 0, 0}, 0.5f, 0, 0.1f);
    EXPECT_EQ(next_sent(), move_bytes(2.25f, 0, 0, 0.5f, 0));
}

TEST_F(client_senders, chat_is_cut_at_255_code_points_never_inside_one) {
    enter_world();
    // Sends a text on channel 1 and returns what reached the server. The reader's first byte is
    // the channel, so it starts after the type byte.
    const auto sent_text = [&](const std::string& text) {
        client.send_chat(1, text);
        const auto f = next_sent();
        net::message_reader r(f);
        EXPECT_EQ(r.get_u8(), 1);
        return r.get_string();
    };
    EXPECT_EQ(sent_text(std::string(300, 'a')), std::string(255, 'a'));
    EXPECT_EQ(sent_text(std::string(255, 'a')), std::string(255, 'a'));
    // The euro sign is three bytes but one code point, here the 256th, so it is dropped whole.
    EXPECT_EQ(sent_text(std::string(255, 'a') + "\xE2\x82\xAC"), std::string(255, 'a'));
    // Now the euro sign is the 255th code point and stays, giving 254 + 3 = 257 bytes; only the
    // "b" goes. A cut at 255 bytes would have split it.
    EXPECT_EQ(sent_text(std::string(254, 'a') + "\xE2\x82\xAC" + "b"), std::string(254, 'a') + "\xE2\x82\xAC");
    std::string euros;
    for (int i = 0; i < 300; ++i)
        euros += "\xE2\x82\xAC";
    const std::string cut = sent_text(euros);
    EXPECT_EQ(cut.size(), 255u * 3u);
    EXPECT_EQ(cut, euros.substr(0, 255 * 3));
    // Four-byte characters count once each too.
    std::string smiles;
    for (int i = 0; i < 256; ++i)
        smiles += "\xF0\x9F\x98\x80";
    // 256 characters of four bytes lose just the last one: 1024 bytes become 1020.
    EXPECT_EQ(sent_text(smiles).size(), 255u * 4u);
}

}  // namespace
