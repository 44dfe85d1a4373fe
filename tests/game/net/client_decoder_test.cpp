// The decoder of the server's messages: for each message a whole, a short and a hostile form,
// injected as received frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/net/inventory_snapshot.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

using qm_test::payload;
namespace net = quillmere::net;
using net::connection_state;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

class client_decoder : public qm_test::connected_client {};

// Builds a whole message 69. The position's y and z are fixed at 2 and 3, so checks such as (9, 2,
// 3) follow from x alone. The chained calls work on a temporary, which is moved out before it
// ends.
payload player_joined(std::uint32_t id, const std::string& name, float x = 1, float facing = 10, float health = 50) {
    return std::move(payload(69).u32(id).str(name).str("smorcs").vec3(x, 2, 3).f32(facing).f32(health).f32(80)
                         .str("warrior").str("axe").u8(2).str("shield").u8(1).str("plate").u8(9).str("gold").u8(1)
                         .str("Owls"));
}

// Appends one status to a payload taken by value, so calls can be nested to build a list. The
// caller writes the count first, and may write one that does not match the entries.
payload status_entry(payload p, std::uint8_t kind, const std::string& id, float power = 1, float time = 5) {
    return std::move(p.u8(kind).f32(power).f32(time).u32(3).str(id).str(id + " shown").str("spark"));
}

TEST_F(client_decoder, welcome_sets_the_clock_and_connected) {
    std::int64_t t = 0;
    EXPECT_FALSE(client.server_time(t));
    // The 8 bytes cut off are the last u64, the offset in minutes; the clock before it is whole
    // but is not used alone.
    feed(payload(64).u32(1).u64(1000).u64(0).cut(8));  // cut after the clock: no clock
    EXPECT_FALSE(client.server_time(t));
    EXPECT_EQ(client.state(), connection_state::connected);

    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch()).count();
    // One hour in milliseconds plus 2 minutes of offset, so the result in seconds is now + 3600 +
    // 120.
    feed(payload(64).u32(1).u64(static_cast<std::uint64_t>(now_ms) + 3'600'000).u64(2));
    ASSERT_TRUE(client.server_time(t));
    // The tolerance covers the rounding to whole seconds and the time that passes between the two
    // readings.
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(now_ms / 1000 + 3600 + 120), 2.0);

    // Hostile clocks: past the signed range, and minutes that would overflow. No crash, no wrap.
    net::client other;
    other.push_inbound(payload(64).u32(1).u64(~0ull).u64(0));
    other.update_from_server();
    EXPECT_FALSE(other.server_time(t));
    // The largest clock that is accepted, with the largest offset: minutes * 60 would overflow, so
    // the sum stops at the maximum.
    feed(payload(64).u32(1).u64(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())).u64(~0ull >> 1));
    ASSERT_TRUE(client.server_time(t));
    EXPECT_EQ(t, std::numeric_limits<std::int64_t>::max());
    // Read as signed, 1 << 63 is the lowest value, and the sum stops at the minimum in the same
    // way.
    feed(payload(64).u32(1).u64(0).u64(1ull << 63));  // minutes as the most negative value
    ASSERT_TRUE(client.server_time(t));
    EXPECT_EQ(t, std::numeric_limits<std::int64_t>::min());
}

TEST_F(client_decoder, refused_sets_the_text_and_keeps_the_state) {
    // Logs in first, so that a refusal which reset the state would be noticed.
    feed(payload(66).u64(1).str("acct").u8(0));
    feed(payload(65).u8(2).str("wrong name or password"));
    EXPECT_EQ(client.error_text(), "wrong name or password");
    EXPECT_EQ(client.state(), connection_state::logged_in);
    // The cut takes the last three letters, leaving a string shorter than its count. The earlier
    // text is replaced by an empty one, not kept.
    feed(payload(65).u8(2).str("ignored").cut(3));  // short: the text is empty
    EXPECT_EQ(client.error_text(), "");
}

TEST_F(client_decoder, logged_in_with_and_without_the_game_master_byte) {
    // Without its last byte the message still logs in; the flag then counts as not set.
    feed(payload(66).u64(1).str("acct").u8(1).cut(1));
    EXPECT_EQ(client.state(), connection_state::logged_in);
    EXPECT_FALSE(client.is_game_master());
    feed(payload(66).u64(1).str("acct").u8(1));
    EXPECT_TRUE(client.is_game_master());
    // The count is far beyond the payload, so reading fails there and the 1 behind it is not taken
    // as the flag. The message still applies, which turns the flag off again.
    feed(payload(66).u64(1).raw({0xFF, 0xFF, 0xFF, 0xFF}).u8(1));  // hostile string count
    EXPECT_FALSE(client.is_game_master());
}

// Appends one character entry; the caller writes the u16 count in front. Taken by value so that
// two calls can be nested.
payload character(payload p, std::uint64_t id, const std::string& name) {
    return std::move(p.u64(id).str(name).str("humans").str("town").u16(12).u64(500).str("priest").str("book").u8(1)
                         .str("").u8(0).str("robe"));
}

TEST_F(client_decoder, character_list_keeps_the_entries_read_before_the_end) {
    auto whole = character(character(payload(67).u16(2), 1, "Ann"), 2, "Bo");
    feed(whole);
    ASSERT_EQ(client.characters().size(), 2u);
    const auto& c = client.characters()[0];
    EXPECT_EQ(c.id, 1u);
    EXPECT_EQ(c.name, "Ann");
    EXPECT_EQ(c.level, 12);
    EXPECT_EQ(c.coins, 500);
    EXPECT_EQ(c.calling, "priest");
    EXPECT_EQ(c.look_item_1, "book");
    EXPECT_EQ(c.look_item_1_level, 1);
    EXPECT_EQ(c.look_armour, "robe");

    // Three announced, the payload ends inside the second: two entries, the second partial.
    auto p = character(payload(67).u16(3), 1, "Ann");
    p.u64(2).str("Bo").str("smorcs");
    feed(p);
    ASSERT_EQ(client.characters().size(), 2u);
    EXPECT_EQ(client.characters()[1].name, "Bo");
    // Fields after the end of the payload keep their empty defaults.
    EXPECT_EQ(client.characters()[1].level_name, "");
    EXPECT_EQ(client.characters()[1].calling, "");

    // Hostile count with nothing behind it: the one entry begun, then the reading stops.
    feed(payload(67).u16(65535));
    ASSERT_EQ(client.characters().size(), 1u);
    EXPECT_EQ(client.characters()[0].id, 0u);
}

TEST_F(client_decoder, entered_world_whole_short_and_hostile) {
    // Starts from logged_in, so the short message below can be seen not to reach playing.
    feed(payload(66).u64(1).str("acct").u8(0));
    auto whole = payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("cave").vec3(0, 5, 3).u8(1).u8(1);

    // Last byte missing: fields filed, state unchanged.
    feed(whole.cut(1));
    EXPECT_EQ(client.state(), connection_state::logged_in);
    EXPECT_EQ(client.my_unit_id(), 7u);
    EXPECT_EQ(client.my_character().name, "Hero");
    EXPECT_EQ(client.level_name(), "cave");
    EXPECT_EQ(client.my_character().level_name, "cave");
    glm::vec3 start{};
    ASSERT_TRUE(client.take_start_position(start));
    EXPECT_EQ(start, glm::vec3(0, 5, 3));
    // Taking the position uses it up, so the hero is placed once per message.
    EXPECT_FALSE(client.take_start_position(start));

    // A player known from before: entering a world has to clear the list.
    feed(player_joined(3, "Bo"));
    feed(whole);
    EXPECT_EQ(client.state(), connection_state::playing);
    EXPECT_TRUE(client.take_entered_world());
    // The flag reports one entry once, so a second take is false although the state is still
    // playing.
    EXPECT_FALSE(client.take_entered_world());
    EXPECT_TRUE(client.players().empty());
    EXPECT_TRUE(client.level_has_market());

    // (0, 5, 0) is no start position.
    feed(payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("cave").vec3(0, 5, 0).u8(1).u8(0));
    // A height alone does not count: x and z are both 0 here, while (0, 5, 3) above was accepted.
    EXPECT_FALSE(client.take_start_position(start));
}

// A NaN or infinity costs its field, never the message: the field takes a safe value (0, or the
// value it would replace) and one yellow line names each message kind once.
TEST_F(client_decoder, a_float_that_is_not_finite_is_repaired_and_the_message_applied) {
    // Set up before the first frame, so that the log read at the end holds the first warning of
    // each kind.
    qm_test::capture_cout out;
    feed(payload(66).u64(1).str("acct").u8(0));
    // The NaN height becomes 0, but the message still brings the client into the world.
    feed(payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("cave").vec3(0, nan_f, 0).u8(1).u8(0));
    EXPECT_EQ(client.state(), connection_state::playing);
    EXPECT_TRUE(client.take_entered_world());
    glm::vec3 start;
    EXPECT_FALSE(client.take_start_position(start));  // (0, 0, 0): no start

    client.send_leave_world();
    feed(payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("cave").vec3(inf_f, 2, 4).u8(1).u8(0));
    EXPECT_EQ(client.state(), connection_state::playing);
    ASSERT_TRUE(client.take_start_position(start));
    // Just the infinite x is replaced; 2 and 4 come through as sent.
    EXPECT_EQ(start, glm::vec3(0, 2, 4));

    // A new player has no earlier facing to keep, so both the target and the shown facing start at
    // 0.
    feed(player_joined(5, "Di", 1, nan_f));
    feed(player_joined(6, "Ed", -inf_f, 10, nan_f));
    ASSERT_EQ(client.players().size(), 2u);
    EXPECT_EQ(client.players()[0].target_facing, 0.0f);
    EXPECT_EQ(client.players()[0].shown_facing, 0.0f);
    EXPECT_EQ(client.players()[1].shown_position, glm::vec3(0, 2, 3));
    EXPECT_EQ(client.players()[1].health, 0.0f);

    // A move keeps the player's current target for the field that is not finite.
    feed(payload(71).u32(5).vec3(6, nan_f, 7).f32(inf_f).u8(2));
    // y stays at 2 from the join, and the infinite facing leaves the 0 already there.
    EXPECT_EQ(client.players()[0].target_position, glm::vec3(6, 2, 7));
    EXPECT_EQ(client.players()[0].target_facing, 0.0f);
    EXPECT_EQ(client.players()[0].movement, 2);
    feed(payload(88).u32(7).f32(33).f32(100));
    // The two figures are repaired separately: health stays at 33 while the maximum moves to 120.
    feed(payload(88).u32(7).f32(nan_f).f32(120));
    EXPECT_EQ(client.my_health(), 33.0f);
    EXPECT_EQ(client.my_health_max(), 120.0f);

    // Events describe something new and have no earlier value to fall back on, so their bad fields
    // become 0 and they are still queued.
    feed(payload(72).u8(1).u32(5).u32(6).f32(nan_f).str("fireball").vec3(1, 2, 3).f32(inf_f));
    feed(payload(80).u32(11).vec3(inf_f, 0, 3).f32(90));
    feed(payload(90).vec3(1, 2, 3).f32(nan_f));
    feed(payload(83).u32(5).vec3(1, nan_f, 3).str("ore").u32(4).u8(2).u64(50).u32(7));
    feed(status_entry(payload(89).u32(7).u8(1), 1, "might", nan_f));
    const auto world = client.take_world_events();
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(world[0].amount, 0.0f);
    EXPECT_EQ(world[0].value, 0.0f);
    const auto monsters = client.take_monster_events();
    ASSERT_EQ(monsters.size(), 1u);
    EXPECT_EQ(monsters[0].position, glm::vec3(0, 0, 3));
    const auto areas = client.take_area_effects();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].radius, 0.0f);
    const auto loot = client.take_loot_events();
    ASSERT_EQ(loot.size(), 1u);
    EXPECT_EQ(loot[0].position, glm::vec3(1, 0, 3));
    ASSERT_EQ(client.my_statuses().effects().size(), 1u);
    EXPECT_EQ(client.my_statuses().effects()[0].power, 0.0f);

    // One yellow line per message kind, however often it comes.
    const std::string log = out.text();
    // Counts occurrences of the quoted name. The quotes keep a longer name from matching, and each
    // search starts one past the last hit, so the loop moves forward.
    const auto lines_naming = [&](const std::string& name) {
        std::size_t n = 0;
        for (auto at = log.find("\"" + name + "\""); at != std::string::npos; at = log.find("\"" + name + "\"", at + 1))
            ++n;
        return n;
    };
    // "entered world" and "player joined" both came twice with a bad value and must still appear
    // once.
    for (const char* kind : {"entered world", "player joined", "player moved", "player health", "world event",
                             "monster moved", "area effect", "loot dropped", "player statuses"})
        EXPECT_EQ(lines_naming(kind), 1u) << kind;
    // The escape sequence that switches a terminal to yellow.
    EXPECT_NE(log.find("\033[33m"), std::string::npos);
}

TEST_F(client_decoder, inventory_only_whole_snapshots) {
    // The bag is filled with an item by its id, so the item definitions are loaded first.
    ASSERT_TRUE(qm_test::use_items(qm_test::gear_items_json()));
    quillmere::inventory bag;
    bag.set_owner("rogue", {});
    bag.add("potion", 3);
    bag.set_coins(77);
    // The payload is made with the game's own snapshot writer, so this also checks that reader and
    // writer agree.
    auto whole = net::start_message(74);
    net::write_inventory(whole, bag);
    // A copy without the last byte; the whole message is fed afterwards.
    net::byte_vector short_one(whole.begin(), whole.end() - 1);

    feed(short_one);
    EXPECT_FALSE(client.take_inventory_changed());
    // Still 0 and not 77: a snapshot that ends early must not leave some of its fields behind.
    EXPECT_EQ(client.inventory().coins(), 0);
    feed(whole);
    EXPECT_TRUE(client.take_inventory_changed());
    EXPECT_EQ(client.inventory().coins(), 77);
    EXPECT_EQ(client.inventory().count("potion"), 3);
    // The coins are also kept in the character's record, which has to follow the inventory.
    EXPECT_EQ(client.my_character().coins, 77);
}

TEST_F(client_decoder, travelled_moves_the_hero_only_when_asked) {
    // The last byte decides whether the hero moves: 0 here gives no travel target, 1 for "peak"
    // does. The level's name changes in both cases.
    feed(payload(77).str("cave").u8(0).u8(1).u8(0));
    EXPECT_EQ(client.level_name(), "cave");
    EXPECT_TRUE(client.level_has_market());
    EXPECT_EQ(client.take_travel_target(), "");
    feed(payload(77).str("peak").u8(0).u8(0).u8(1));
    EXPECT_EQ(client.take_travel_target(), "peak");
    EXPECT_EQ(client.take_travel_target(), "");
    // Losing that last byte drops the whole message, so the name stays "peak".
    feed(payload(77).str("abyss").u8(0).u8(0).u8(1).cut(1));
    EXPECT_EQ(client.level_name(), "peak");
}

TEST_F(client_decoder, announcements_notices_and_game_master_lines) {
    // Starts at 1, so the 0 below proves that the value is written even when there is nothing to
    // take.
    float value = 1;
    EXPECT_EQ(client.take_announcement(value), "");
    EXPECT_EQ(value, 0.0f);
    feed(payload(93).str("Boss up").f32(3));
    feed(payload(93).str("").f32(9));  // empty: changes nothing
    // The empty announcement did not replace the one that was waiting, nor its 3 seconds.
    EXPECT_EQ(client.take_announcement(value), "Boss up");
    EXPECT_EQ(value, 3.0f);
    feed(payload(93).str("Odd").f32(nan_f));  // the value that is not finite reads as 0
    EXPECT_EQ(client.take_announcement(value), "Odd");
    EXPECT_EQ(value, 0.0f);

    feed(payload(94).str("Server restarts").f32(0.3f));
    EXPECT_EQ(client.notice_text(), "Server restarts");
    // The tick is longer than the 0.3 s left, and the time stops at 0 and does not go negative.
    client.tick(0.5f);
    EXPECT_EQ(client.notice_time(), 0.0f);
    // An infinite time reads as 0, so a notice cannot be given an endless life this way.
    feed(payload(94).str("Forever").f32(inf_f));
    EXPECT_EQ(client.notice_time(), 0.0f);
    client.clear_notice();
    EXPECT_EQ(client.notice_text(), "");

    feed(payload(92).str("who: Ann"));
    feed(payload(92).str("cut").cut(1));
    EXPECT_EQ(client.take_gm_lines(), std::vector<std::string>{"who: Ann"});
    // All 600 are applied in one update with no take in between, so it is the queue's own limit
    // that holds.
    for (int i = 0; i < 600; ++i)
        client.push_inbound(payload(92).str("flood"));
    client.update_from_server();
    EXPECT_EQ(client.take_gm_lines().size(), net::max_text_lines);
}

TEST_F(client_decoder, account_lists_are_replaced_only_by_whole_messages) {
    feed(payload(101).u8(2).str("gold").str("frost"));
    EXPECT_EQ(client.skins_owned(), (std::vector<std::string>{"gold", "frost"}));
    // Three names announced and two sent: the list of two from before stays.
    feed(payload(101).u8(3).str("x").str("y"));
    EXPECT_EQ(client.skins_owned().size(), 2u);
    feed(payload(103).u16(1).str("cave"));
    // The entry that did arrive is not used either, so "cave" is not replaced by "peak".
    feed(payload(103).u16(2).str("peak"));
    EXPECT_EQ(client.level_access(), std::vector<std::string>{"cave"});
    feed(payload(104).u8(1).str("lvl20").u8(3));
    ASSERT_EQ(client.boosts_owned().size(), 1u);
    EXPECT_EQ(client.boosts_owned()[0].name, "lvl20");
    EXPECT_EQ(client.boosts_owned()[0].count, 3);
    // The name is there but its count byte is missing, so the old boost stays.
    feed(payload(104).u8(1).str("lvl30"));
    EXPECT_EQ(client.boosts_owned()[0].name, "lvl20");
    feed(payload(108).str("gold"));
    // The count is little-endian: bytes 01 10 00 00 are 0x1001, which is 4097. The skin set before
    // is kept.
    feed(payload(108).raw({0x01, 0x10, 0, 0}));  // count 4097: refused
    EXPECT_EQ(client.worn_skin(), "gold");
}

TEST_F(client_decoder, pong_unknown_and_the_clients_own_types_change_nothing) {
    // The 12 bytes of body give a handler that wrongly read one of these types something to act
    // on.
    for (std::uint8_t type : {0, 1, 63, 73, 95, 96, 97, 111, 200, 255})
        feed(payload(type).u32(7).u64(1));
    EXPECT_EQ(client.state(), connection_state::connected);
    EXPECT_TRUE(client.take_world_events().empty());
    EXPECT_TRUE(client.take_monster_events().empty());

    // The decoder dispatches through the id table: it reads exactly the server's types.
    for (int type = 0; type < 256; ++type) {
        const net::message_info* m = net::find_message(static_cast<std::uint8_t>(type));
        EXPECT_EQ(net::client::reads_message(static_cast<std::uint8_t>(type)),
                  m != nullptr && net::reads_from_server(m->direction))
            << type;
    }
}

// ---- players

TEST_F(client_decoder, player_joined_replaces_a_known_record) {
    enter_world();
    feed(player_joined(3, "Bo"));
    // Gives the first record a status, so that the second join can be seen to clear it.
    feed(status_entry(payload(89).u32(3).u8(1), 2, "curse"));
    ASSERT_EQ(client.players().size(), 1u);
    ASSERT_FALSE(client.players()[0].statuses.empty());
    feed(player_joined(3, "Bo again", 9));
    ASSERT_EQ(client.players().size(), 1u);
    const auto& p = client.players()[0];
    EXPECT_EQ(p.name, "Bo again");
    EXPECT_TRUE(p.statuses.empty());
    // The shown position jumps to the new place along with the target, as the record is new and
    // there is nothing to glide from.
    EXPECT_EQ(p.shown_position, glm::vec3(9, 2, 3));
    EXPECT_EQ(p.target_position, glm::vec3(9, 2, 3));
    EXPECT_EQ(p.shown_facing, 10.0f);
    EXPECT_EQ(p.calling, "warrior");
    EXPECT_EQ(p.look_item_1_level, 2);
    EXPECT_EQ(p.skin, "gold");
    EXPECT_TRUE(p.is_game_master);
    EXPECT_EQ(p.guild, "Owls");
    EXPECT_EQ(p.movement, 0);

    // One byte short, and no player is added, not even a partial one.
    feed(player_joined(4, "Cy").cut(1));
    EXPECT_EQ(client.players().size(), 1u);

    feed(payload(70).u32(3));
    EXPECT_TRUE(client.players().empty());
}

TEST_F(client_decoder, players_list_is_bounded) {
    enter_world();
    // 50 more distinct ids than the list may hold, queued and then applied in one update.
    for (std::uint32_t id = 1; id <= net::max_players + 50; ++id)
        client.push_inbound(player_joined(id, "p"));
    client.update_from_server();
    EXPECT_EQ(client.players().size(), net::max_players);
}

TEST_F(client_decoder, player_moved_one_and_many) {
    enter_world();
    feed(player_joined(3, "Bo"));
    feed(player_joined(4, "Cy"));
    // A move sets the target; the shown position stays at (1, 2, 3), since no tick has run.
    feed(payload(71).u32(3).vec3(5, 0, 5).f32(90).u8(9));
    EXPECT_EQ(client.players()[0].target_position, glm::vec3(5, 0, 5));
    EXPECT_EQ(client.players()[0].target_facing, 90.0f);
    EXPECT_EQ(client.players()[0].movement, 0);  // 9 is no movement kind
    EXPECT_EQ(client.players()[0].shown_position, glm::vec3(1, 2, 3));
    // Neither a short move nor one for an id nobody has may change a player or add one.
    feed(payload(71).u32(3).vec3(6, 0, 6).f32(90).u8(2).cut(1));
    feed(payload(71).u32(99).vec3(6, 0, 6).f32(0).u8(2));
    EXPECT_EQ(client.players()[0].target_position, glm::vec3(5, 0, 5));

    // Three announced, the payload ends inside the third: the two whole ones apply.
    auto many = payload(99).u16(3).u32(3).vec3(7, 0, 7).f32(1).u8(1).u32(4).vec3(8, 0, 8).f32(2).u8(2).u32(3).vec3(9, 9, 9);
    feed(many);
    // The unfinished third entry is for this same player, so (9, 9, 9) would show here if it were
    // applied.
    EXPECT_EQ(client.players()[0].target_position, glm::vec3(7, 0, 7));
    EXPECT_EQ(client.players()[1].target_position, glm::vec3(8, 0, 8));
    EXPECT_EQ(client.players()[1].movement, 2);
    // A field that is not finite keeps the player's current one; the list goes on.
    feed(payload(99).u16(2).u32(3).vec3(inf_f, 0, 0).f32(1).u8(1).u32(4).vec3(1, 1, 1).f32(2).u8(2));
    // x keeps the 7 of the last move, while y and z take the new zeros.
    EXPECT_EQ(client.players()[0].target_position, glm::vec3(7, 0, 0));
    EXPECT_EQ(client.players()[1].target_position, glm::vec3(1, 1, 1));
}

TEST_F(client_decoder, player_geared_guild_and_health) {
    enter_world();
    feed(player_joined(3, "Bo"));
    // Puts the same unit in the party as well, so the health message below has two records to
    // update.
    feed(payload(87).u8(1).u32(3).str("Bo").str("warrior").f32(1).f32(2).vec3(0, 0, 0).str("town"));
    feed(payload(78).u32(3).str("priest").str("book").u8(3).str("").u8(0).str("robe").u8(0).str("frost"));
    // A reference into the list, used to the end of the test. It stays valid because no message
    // below adds or removes a player.
    const auto& p = client.players()[0];
    EXPECT_EQ(p.calling, "priest");
    EXPECT_EQ(p.look_item_1, "book");
    EXPECT_EQ(p.look_item_1_level, 3);
    EXPECT_EQ(p.look_armour, "robe");
    EXPECT_EQ(p.skin, "frost");
    // The cut shortens the last string, the skin, yet the calling read long before it must not
    // change either.
    feed(payload(78).u32(3).str("mage").str("staff").u8(3).str("").u8(0).str("robe").u8(0).str("x").cut(1));
    EXPECT_EQ(p.calling, "priest");

    feed(payload(109).u32(3).str("Hawks"));
    feed(payload(109).u32(3).str("Doves").cut(1));
    EXPECT_EQ(p.guild, "Hawks");

    feed(payload(88).u32(3).f32(40).f32(90));
    EXPECT_EQ(p.health, 40.0f);
    EXPECT_EQ(client.party()[0].health, 40.0f);
    EXPECT_EQ(client.party()[0].max_health, 90.0f);
    feed(payload(88).u32(7).f32(33).f32(100));  // the hero, who is in no list
    EXPECT_EQ(client.my_health(), 33.0f);
    EXPECT_EQ(client.my_health_max(), 100.0f);
    feed(payload(88).u32(7).f32(1).f32(1).cut(1));
    EXPECT_EQ(client.my_health(), 33.0f);
    // The hero's health was addressed to unit 7 and left unit 3 alone.
    EXPECT_EQ(p.health, 40.0f);
}

TEST_F(client_decoder, player_statuses_drop_unknown_kinds) {
    enter_world();
    feed(player_joined(3, "Bo"));
    // Kind 15 is unknown. Its fields must still be read to find where "burn" begins, so two of the
    // three entries remain. Unit 7 is the hero.
    auto p = status_entry(status_entry(status_entry(payload(89).u32(7).u8(3), 2, "curse"), 15, "odd"), 4, "burn");
    feed(p);
    ASSERT_EQ(client.my_statuses().effects().size(), 2u);
    EXPECT_EQ(client.my_statuses().effects()[0].kind, quillmere::status_kind::frailty);
    EXPECT_EQ(client.my_statuses().effects()[0].id, "curse");
    EXPECT_EQ(client.my_statuses().effects()[0].display_name, "curse shown");
    EXPECT_EQ(client.my_statuses().effects()[0].source_id, 3u);
    EXPECT_EQ(client.my_statuses().effects()[1].kind, quillmere::status_kind::affliction);

    // The same message with another id goes to that player's record and not to the hero's.
    feed(status_entry(payload(89).u32(3).u8(1), 1, "might"));
    ASSERT_EQ(client.players()[0].statuses.effects().size(), 1u);
    // Short or hostile: nothing changes.
    feed(status_entry(payload(89).u32(7).u8(2), 1, "might"));
    EXPECT_EQ(client.my_statuses().effects().size(), 2u);
    // The hero's statuses run out by tick.
    client.tick(10.0f);
    EXPECT_TRUE(client.my_statuses().empty());
}

// ---- creatures, world events, loot, experience

TEST_F(client_decoder, creature_messages_queue_events) {
    enter_world();
    // Five message types share one queue, and the event's kind, 0 to 4, tells them apart. They
    // come out in the order in which they arrived.
    feed(payload(79).u32(11).str("wolf").vec3(1, 0.5f, 2).f32(45).f32(30).f32(40).str("slot_a").u16(7).u8(1));
    feed(payload(80).u32(11).vec3(2, 0, 3).f32(90));
    feed(payload(81).u32(11).f32(20).f32(10).u32(7));
    feed(payload(82).u32(11).u32(7));
    feed(status_entry(payload(110).u32(11).u8(1), 5, "slow"));
    auto events = client.take_monster_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, 0u);
    EXPECT_EQ(events[0].creature, "wolf");
    EXPECT_EQ(events[0].slot, "slot_a");
    EXPECT_EQ(events[0].level, 7);
    EXPECT_TRUE(events[0].elite);
    EXPECT_EQ(events[0].position, glm::vec3(1, 0.5f, 2));
    EXPECT_EQ(events[0].max_health, 40.0f);
    EXPECT_EQ(events[1].kind, 1u);
    EXPECT_EQ(events[1].facing, 90.0f);
    EXPECT_EQ(events[2].kind, 2u);
    // The message holds 20 and then 10; the amount is the second figure.
    EXPECT_EQ(events[2].amount, 10.0f);
    EXPECT_EQ(events[2].source_id, 7u);
    EXPECT_EQ(events[3].kind, 3u);
    EXPECT_EQ(events[4].kind, 4u);
    EXPECT_EQ(events[4].statuses.effects().size(), 1u);
    EXPECT_TRUE(client.take_monster_events().empty());

    // Short and hostile forms queue nothing.
    feed(payload(79).u32(11).str("wolf").vec3(1, 0, 2).f32(45).f32(30).f32(40).str("slot_a").u16(7).u8(1).cut(1));
    feed(payload(80).u32(11).vec3(2, 0, 3).f32(90).cut(1));
    feed(payload(82).u32(11).u32(7).cut(1));
    // Two statuses announced and one sent: the event is not queued with half a list.
    feed(status_entry(payload(110).u32(11).u8(2), 5, "slow"));
    EXPECT_TRUE(client.take_monster_events().empty());

    // The third entry lacks its facing, so just the first two moves are queued.
    auto many = payload(100).u16(3).u32(1).vec3(1, 0, 1).f32(0).u32(2).vec3(2, 0, 2).f32(0).u32(3).vec3(3, 0, 3);
    feed(many);
    EXPECT_EQ(client.take_monster_events().size(), 2u);
}

TEST_F(client_decoder, event_queues_are_bounded) {
    enter_world();
    // Feeds four queues side by side, each 100 past the limit, to show that they are bounded
    // separately.
    for (std::size_t i = 0; i < net::max_queued_events + 100; ++i) {
        client.push_inbound(payload(82).u32(1).u32(2));
        client.push_inbound(payload(72).u8(1).u32(1).u32(2).f32(5).str("hit").vec3(0, 0, 0).f32(0));
        client.push_inbound(payload(90).vec3(0, 0, 0).f32(2));
        client.push_inbound(payload(84).u32(1).u32(2).str("").u32(0).u8(0).u64(5));
    }
    client.update_from_server();
    EXPECT_EQ(client.take_monster_events().size(), net::max_queued_events);
    EXPECT_EQ(client.take_world_events().size(), net::max_queued_events);
    EXPECT_EQ(client.take_area_effects().size(), net::max_queued_events);
    EXPECT_EQ(client.take_loot_events().size(), net::max_queued_events);
}

TEST_F(client_decoder, world_events_and_area_effects) {
    enter_world();
    // Kind 3 is accepted. The next line differs in its kind alone, 6, which is unknown, and the
    // third is short, so one event remains.
    feed(payload(72).u8(3).u32(5).u32(6).f32(1.5f).str("fireball").vec3(1, 2, 3).f32(4));
    feed(payload(72).u8(6).u32(5).u32(6).f32(1.5f).str("fireball").vec3(1, 2, 3).f32(4));
    feed(payload(72).u8(1).u32(5).u32(6).f32(1.5f).str("fireball").vec3(1, 2, 3).f32(4).cut(1));
    auto events = client.take_world_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 3);
    EXPECT_EQ(events[0].source_id, 5u);
    EXPECT_EQ(events[0].target_id, 6u);
    EXPECT_EQ(events[0].amount, 1.5f);
    EXPECT_EQ(events[0].text, "fireball");
    EXPECT_EQ(events[0].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(events[0].value, 4.0f);

    feed(payload(90).vec3(1, 2, 3).f32(4));
    feed(payload(90).vec3(1, 2, 3).f32(4).cut(1));
    auto areas = client.take_area_effects();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].radius, 4.0f);
}

// Taking a queue into a vector hands the storage round: two buffers take turns, so a steady frame
// update allocates nothing for its events.
TEST_F(client_decoder, queues_are_handed_over_with_their_room) {
    enter_world();
    std::vector<net::server_event> world;
    std::vector<net::monster_event> monsters;
    // The addresses are stored to be compared and are not read through.
    const void* world_buffers[4] = {};
    const void* monster_buffers[4] = {};
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < 50; ++i) {
            client.push_inbound(payload(72).u8(1).u32(5).u32(6).f32(1).str("bolt").vec3(1, 2, 3).f32(0));
            client.push_inbound(payload(82).u32(11).u32(7));
        }
        client.update_from_server();
        // This form swaps the caller's vector with the queue, so last frame's buffer goes back to
        // be filled again.
        client.take_world_events(world);
        client.take_monster_events(monsters);
        ASSERT_EQ(world.size(), 50u);
        ASSERT_EQ(monsters.size(), 50u);
        world_buffers[frame] = world.data();
        monster_buffers[frame] = monsters.data();
    }
    // Frame 0 hands out one buffer and frame 1 a second, after which they alternate. 50 events fit
    // in the room already there, so neither is reallocated.
    EXPECT_EQ(world_buffers[2], world_buffers[0]);
    EXPECT_EQ(world_buffers[3], world_buffers[1]);
    EXPECT_EQ(monster_buffers[2], monster_buffers[0]);
    EXPECT_EQ(monster_buffers[3], monster_buffers[1]);
    EXPECT_TRUE(client.take_world_events().empty());
}

TEST_F(client_decoder, loot_dropped_and_taken) {
    enter_world();
    feed(payload(83).u32(5).vec3(1, 2, 3).str("ore").u32(4).u8(2).u64(50).u32(7));
    // The two messages put the unit in different places: last when loot is dropped, second when it
    // is taken. Both end up in unit_id.
    feed(payload(84).u32(5).u32(7).str("ore").u32(4).u8(2).u64(50));
    feed(payload(83).u32(5).vec3(1, 2, 3).str("ore").u32(4).u8(2).u64(50).u32(7).cut(1));
    feed(payload(84).u32(5).u32(7).str("ore").u32(4).u8(2).u64(50).cut(1));
    auto loot = client.take_loot_events();
    ASSERT_EQ(loot.size(), 2u);
    EXPECT_EQ(loot[0].kind, 0);
    EXPECT_EQ(loot[0].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(loot[0].item, "ore");
    EXPECT_EQ(loot[0].count, 4);
    EXPECT_EQ(loot[0].item_level, 2);
    EXPECT_EQ(loot[0].coins, 50);
    EXPECT_EQ(loot[0].unit_id, 7u);
    EXPECT_EQ(loot[1].kind, 1);
    // A taken message carries no position, so the field keeps its zero.
    EXPECT_EQ(loot[1].position, glm::vec3(0, 0, 0));
    EXPECT_EQ(loot[1].unit_id, 7u);
}

// Fixes the fields that do not vary: level 9, 250 of 1000 experience, 2 attribute and 1 skill
// point, and 42 honour at the end. Attributes, schools and the action bar travel as
// comma-separated text.
payload experience(std::uint64_t gained, std::uint64_t total, const std::string& bar) {
    return std::move(payload(85).u64(gained).u64(total).u8(9).u64(1000).u64(250).u8(2).u8(1)
                         .str("health:3,strength:7").str("fire:2,frost:1").str(bar).u64(42));
}

TEST_F(client_decoder, experience_gained_fills_the_figures) {
    enter_world();
    // Makes "s0,s1,...,s39", eight more names than the bar's 32 slots.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += (i ? ",s" : "s") + std::to_string(i);
    feed(experience(10, 110, forty));
    // A shorter bar after a full one: slot 3 held "s3" and has to be empty afterwards.
    feed(experience(5, 115, "a,b,c"));
    std::uint64_t gained = 0, total = 0;
    client.take_experience(gained, total);
    // Gains add up between takes, 10 + 5, while the total is the last one sent.
    EXPECT_EQ(gained, 15u);
    EXPECT_EQ(total, 115u);
    client.take_experience(gained, total);
    EXPECT_EQ(gained, 0u);
    EXPECT_EQ(total, 115u);
    EXPECT_TRUE(client.take_stats_changed());
    EXPECT_FALSE(client.take_stats_changed());
    EXPECT_EQ(client.level(), 9);
    EXPECT_EQ(client.level_experience_needed(), 1000u);
    EXPECT_EQ(client.level_experience(), 250u);
    EXPECT_EQ(client.unspent_attribute_points(), 2);
    EXPECT_EQ(client.unspent_skill_points(), 1);
    EXPECT_EQ(client.attributes().get(0), 3);
    EXPECT_EQ(client.attributes().get(1), 7);
    EXPECT_EQ(client.school_points().at("fire"), 2);
    EXPECT_EQ(client.honour(), 42u);
    ASSERT_EQ(client.action_bar().size(), 32u);
    EXPECT_EQ(client.action_bar()[2], "c");
    EXPECT_EQ(client.action_bar()[3], "");

    // Honour comes last and is cut short, so the bar "x" and the total 999 before it are dropped
    // too.
    feed(experience(5, 999, "x").cut(1));
    EXPECT_FALSE(client.take_stats_changed());
    EXPECT_EQ(client.action_bar()[0], "a");
    // A flood of gains between two takes stops at the top.
    feed(experience(~0ull, 1, "a"));
    feed(experience(~0ull, 1, "a"));
    client.take_experience(gained, total);
    EXPECT_EQ(gained, ~0ull);

    feed(payload(91).u8(0));
    EXPECT_FALSE(client.respawn_costs_experience());
    // With no byte at all the flag stays off; below, 7 shows that any value but 0 turns it on.
    feed(payload(91));
    EXPECT_FALSE(client.respawn_costs_experience());
    feed(payload(91).u8(7));
    EXPECT_TRUE(client.respawn_costs_experience());
}

// ---- market, party, board, chat, guild

payload listing(payload p, std::uint64_t id) {
    return std::move(p.u64(id).str("Bo").str("ore").u8(1).u32(5).u64(300).u64(0).u8(0).u8(1));
}

TEST_F(client_decoder, market_page_and_result) {
    enter_world();
    feed(listing(listing(payload(75).u8(1).u16(2), 1), 2));
    EXPECT_TRUE(client.take_market_page_changed());
    ASSERT_EQ(client.market_page().size(), 2u);
    EXPECT_TRUE(client.market_page_is_mine());
    EXPECT_EQ(client.market_page()[1].id, 2u);
    EXPECT_EQ(client.market_page()[0].price, 300u);
    EXPECT_TRUE(client.market_page()[0].mine);
    EXPECT_FALSE(client.market_page()[0].sold);

    // Five announced, three whole and a fourth begun. Unlike the character list, a page keeps none
    // of a short message, so the old two listings stay and so does the flag for whose page it is.
    auto p = listing(listing(listing(payload(75).u8(0).u16(5), 1), 2), 3);
    p.u64(4).str("Cy");
    feed(p);
    EXPECT_FALSE(client.take_market_page_changed());
    EXPECT_EQ(client.market_page().size(), 2u);
    EXPECT_TRUE(client.market_page_is_mine());

    // The first byte is success and the second a reason, used for refusals: 9 is ignored beside
    // "done", and 200, which has no text, reads as unknown.
    feed(payload(76).u8(0).u8(2).u64(0));
    EXPECT_EQ(client.take_market_result(), "refused: wrong name or password");
    feed(payload(76).u8(1).u8(9).u64(0));
    EXPECT_EQ(client.take_market_result(), "done");
    feed(payload(76).u8(0).u8(200).u64(0));
    EXPECT_EQ(client.take_market_result(), "refused: unknown");
    feed(payload(76).u8(1).u8(9).u64(0).cut(1));
    // The earlier result was taken already and the short message adds none, so there is nothing
    // left.
    EXPECT_EQ(client.take_market_result(), "");
}

TEST_F(client_decoder, party_invitation_and_roster) {
    enter_world();
    feed(payload(86).u32(4).str("Bo"));
    // Leaves 20 of the first invitation's 30 seconds, so a timer that was not restarted would
    // show.
    client.tick(10);
    feed(payload(86).u32(5).str("Cy"));  // replaces and restarts the 30 s
    EXPECT_EQ(client.party_invitation().inviter_name, "Cy");
    EXPECT_EQ(client.party_invitation().seconds_left, 30.0f);
    feed(payload(86).u32(6).str("Di").cut(1));
    EXPECT_EQ(client.party_invitation().inviter_id, 5u);
    // Thirty steps of one second reach exactly 0, which must already end the invitation and clear
    // its name.
    for (int i = 0; i < 30; ++i)
        client.tick(1.0f);
    EXPECT_FALSE(client.party_invitation().pending);
    EXPECT_EQ(client.party_invitation().inviter_name, "");

    // The count is followed by one run of fields per member, with two health figures, a position
    // and a level name each.
    auto roster = payload(87).u8(2).u32(3).str("Bo").str("rogue").f32(5).f32(9).vec3(1, 2, 3).str("town")
                      .u32(4).str("Cy").str("priest").f32(6).f32(8).vec3(0, 0, 0).str("cave");
    feed(roster);
    EXPECT_TRUE(client.take_party_changed());
    ASSERT_EQ(client.party().size(), 2u);
    EXPECT_EQ(client.party()[1].level_name, "cave");
    EXPECT_EQ(client.party()[0].position, glm::vec3(1, 2, 3));
    feed(roster.cut(1));
    EXPECT_FALSE(client.take_party_changed());
    EXPECT_EQ(client.party().size(), 2u);
}

// Two players, then the reader's own place 5; one guild, then the reader's own guild with place 1
// and 5000 honour.
payload board() {
    return std::move(payload(98).u8(2).str("Ann").str("humans").str("priest").u16(30).u64(900)
                         .str("Bo").str("smorcs").str("rogue").u16(28).u64(800).u64(5).u64(0)
                         .u8(1).str("Owls").str("humans").u16(12).u64(5000).str("Owls").u64(1).u64(5000));
}

TEST_F(client_decoder, bulletin_board_whole_or_not_at_all) {
    enter_world();
    feed(board());
    ASSERT_EQ(client.board_players().size(), 2u);
    EXPECT_EQ(client.board_players()[1].level, 28);
    EXPECT_EQ(client.board_players()[1].honour, 800);
    EXPECT_EQ(client.board_place(), 5u);
    ASSERT_EQ(client.board_guilds().size(), 1u);
    EXPECT_EQ(client.board_guilds()[0].members, 12);
    EXPECT_EQ(client.board_guild_name(), "Owls");
    EXPECT_EQ(client.board_guild_place(), 1u);
    EXPECT_EQ(client.board_guild_honour(), 5000u);

    // Apart from its missing last byte this is a valid, empty board with place 9, so any field
    // stored too early would show below.
    feed(payload(98).u8(0).u64(9).u64(0).u8(0).str("").u64(0).u64(1).cut(1));
    EXPECT_EQ(client.board_players().size(), 2u);
    EXPECT_EQ(client.board_place(), 5u);
    EXPECT_EQ(client.board_guild_honour(), 5000u);
}

TEST_F(client_decoder, chat_lines_are_queued_up_to_512) {
    enter_world();
    // Channel 4 is accepted with no sender name. Channel 5 on the next line is unknown and
    // dropped, and the third line is cut short.
    feed(payload(102).u8(4).str("").str("News!").u8(1));
    feed(payload(102).u8(5).str("Bo").str("odd channel").u8(0));
    feed(payload(102).u8(1).str("Bo").str("short").u8(0).cut(1));
    auto lines = client.take_chat();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, 4);
    EXPECT_EQ(lines[0].text, "News!");
    EXPECT_TRUE(lines[0].from_game_master);

    for (int i = 0; i < 600; ++i)
        client.push_inbound(payload(102).u8(0).str("Bo").str("spam " + std::to_string(i)).u8(0));
    client.update_from_server();
    lines = client.take_chat();
    ASSERT_EQ(lines.size(), 512u);
    // Lines count from 0, so 511 is the 512th: a full queue keeps what it has and drops the
    // newcomers.
    EXPECT_EQ(lines.back().text, "spam 511");
    EXPECT_TRUE(client.take_chat().empty());
}

TEST_F(client_decoder, guild_info_invitation_and_news) {
    feed(payload(105).str("Owls").u8(7).u16(2).str("Ann").str("priest").u16(30).u64(900).u8(9).u8(1)
             .str("Bo").str("rogue").u16(20).u64(100).u8(1).u8(0));
    // A copy, so the checks on g stay with this message; the later one is checked through
    // client.guild() again.
    auto g = client.guild();
    EXPECT_EQ(g.name, "Owls");
    // The rank was sent as 7 and is brought down to 2, the highest. The member's 9 becomes 2
    // likewise, while 1 is kept.
    EXPECT_EQ(g.rank, 2);
    ASSERT_EQ(g.members.size(), 2u);
    EXPECT_EQ(g.members[0].rank, 2);
    EXPECT_TRUE(g.members[0].in_game);
    EXPECT_EQ(g.members[1].rank, 1);
    EXPECT_EQ(net::guild_rank_name(g.rank), std::string("leader"));
    // Three members announced and the first one unfinished, so neither the new name nor an emptied
    // list may appear.
    feed(payload(105).str("Hawks").u8(0).u16(3).str("Ann"));
    EXPECT_EQ(client.guild().name, "Owls");

    feed(payload(106).str("Ann").str("Owls"));
    feed(payload(106).str("Bo").str("Hawks").cut(1));
    // The short invitation does not replace the one that is waiting.
    EXPECT_EQ(client.guild_invitation().inviter_name, "Ann");

    feed(payload(107).str("Bo joined"));
    feed(payload(107).str("cut").cut(1));
    EXPECT_EQ(client.take_guild_news(), std::vector<std::string>{"Bo joined"});
    EXPECT_TRUE(client.take_guild_news().empty());
}

}  // namespace
