// The client's requests to the game server, one sender per message.
#include <cmath>

#include "game/content/action_bar.hpp"
#include "game/content/attributes.hpp"
#include "game/net/client.hpp"
#include "game/net/inventory_snapshot.hpp"

namespace quillmere::net {

namespace {

// Compared with the summed dt of send_move: at 0.016 a call, the seventh call (0.112) is the first
// to get past it.
constexpr float move_report_interval = 0.1f;
// A report is skipped only when the distance is below this, the turn is below move_min_turn and
// the movement is unchanged.
constexpr float move_min_distance = 0.01f;
constexpr float move_min_turn = 0.5f;
// Counts code points, not bytes, so 255 two-byte letters pass whole as 510 bytes.
constexpr std::size_t chat_max_code_points = 255;

// Bytes of the text's first `limit` code points; a code point starts at every byte that is not
// a continuation byte (10xxxxxx), so the cut never splits one.
std::size_t code_point_prefix(const std::string& text, std::size_t limit) {
    // Code points begun so far. For the bytes 61 C3 A9 and a limit of 1, the first byte makes this
    // 1, and C3 then starts a second code point, so the result is 1 byte.
    std::size_t starts = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) {
            // Tested before counting, so the cut falls where the first surplus code point begins
            // and the continuation bytes of the last kept one stay in.
            if (starts == limit)
                return i;
            ++starts;
        }
    }
    // Reached when the text has no more than `limit` code points, so it is kept whole; an empty
    // text gives 0.
    return text.size();
}

}  // namespace

// Drops the token and skins held for an earlier login before the request goes out, so nothing of
// the old account stays beside the new one. The lock covers only this reset and is released before
// send.
void client::send_login(const std::string& name, const std::string& password) {
    {
        std::lock_guard lock(mutex_);
        login_token_.clear();
        skins_owned_.clear();
        worn_skin_.clear();
    }
    auto m = start_message(message_id::login);
    put_string(m, name);
    put_string(m, password);
    send(m);
}

// Clears the same account state as send_login, since a new account must not inherit the token or
// skins of the one before.
void client::send_create_account(const std::string& name, const std::string& password) {
    {
        std::lock_guard lock(mutex_);
        login_token_.clear();
        skins_owned_.clear();
        worn_skin_.clear();
    }
    auto m = start_message(message_id::create_account);
    put_string(m, name);
    put_string(m, password);
    send(m);
}

void client::send_login_or_create(bool create, const std::string& name, const std::string& password) {
    if (create)
        send_create_account(name, password);
    else
        send_login(name, password);
}

void client::send_create_character(const std::string& name, const std::string& side, const std::string& calling) {
    auto m = start_message(message_id::create_character);
    put_string(m, name);
    put_string(m, side);
    put_string(m, calling);
    send(m);
}

// Nothing here changes the connection state, so the senders that test playing() go on dropping
// their requests until that state is reached elsewhere.
void client::send_enter_world(std::uint64_t character_id) {
    auto m = start_message(message_id::enter_world);
    put_u64(m, character_id);
    send(m);
}

// Meant to be called steadily with the time passed: it sums dt, looks at the hero once per
// interval, and sends only if something changed enough since the last report. Calls made while not
// playing leave the timer as it was.
void client::send_move(const glm::vec3& position, float facing, std::uint8_t movement, float dt) {
    if (!playing())
        return;
    const float t = move_report_timer_ + dt;
    if (t < move_report_interval) {
        move_report_timer_ = t;
        return;
    }
    // Restarted even when the check below sends nothing, so a hero standing still is compared once
    // per interval and not on every call.
    move_report_timer_ = 0.0f;
    // Measured from the last position sent, not the last one seen, so slow drift adds up: at 0.004
    // per check, the third check sees 0.012 and reports it.
    const glm::vec3 d = position - last_sent_position_;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Until move_sent_ is set there is no earlier report to compare with, so the first one goes
    // out however small the difference.
    if (move_sent_ && movement == last_sent_motion_ && distance < move_min_distance &&
        std::fabs(facing - last_sent_facing_) < move_min_turn)
        return;
    // Stored only when a report really goes out. Storing on skipped checks as well would let a
    // slow walk stay under the threshold forever.
    last_sent_position_ = position;
    last_sent_facing_ = facing;
    last_sent_motion_ = movement;
    move_sent_ = true;
    auto m = start_message(message_id::move);
    put_vec3(m, position);
    put_f32(m, facing);
    put_u8(m, movement);
    send(m);
}

// Sent without a playing() test.
void client::send_leave_world() {
    send(start_message(message_id::leave_world));
    // A failed or closed connection keeps its state: only connect leaves those.
    advance_state(connection_state::logged_in);
    // Players, party and invitation belong to the stay in the world that ends here; left in place,
    // they would still be there on the next entry.
    players_.clear();
    party_.clear();
    reset_party_invitation();
}

// Sends the whole inventory each time, not the changes, in the layout that read_inventory takes
// apart.
void client::send_report_inventory(const quillmere::inventory& items) {
    if (!playing())
        return;
    auto m = start_message(message_id::report_inventory);
    write_inventory(m, items);
    send(m);
}

// Outside the world the request is dropped without a word to the caller; the other senders that
// test playing() behave the same way.
void client::send_market_browse(std::uint8_t page) {
    if (!playing())
        return;
    auto m = start_message(message_id::market_browse);
    put_u8(m, page);
    send(m);
}

// An empty item or a count of zero or less is dropped as well, so the cast of the count to
// unsigned below cannot wrap a negative number.
void client::send_market_sell(const std::string& item_id, std::uint8_t level, std::int32_t count, std::int64_t price) {
    if (!playing() || item_id.empty() || count <= 0)
        return;
    auto m = start_message(message_id::market_sell);
    put_string(m, item_id);
    put_u8(m, level);
    put_u32(m, static_cast<std::uint32_t>(count));
    put_u64(m, static_cast<std::uint64_t>(price));
    send(m);
}

void client::send_market_buy(std::uint64_t listing_id) {
    if (!playing())
        return;
    auto m = start_message(message_id::market_buy);
    put_u64(m, listing_id);
    send(m);
}

void client::send_market_withdraw(std::uint64_t listing_id) {
    if (!playing())
        return;
    auto m = start_message(message_id::market_withdraw);
    put_u64(m, listing_id);
    send(m);
}

void client::send_travel(const std::string& level_name, const glm::vec3& position, float facing) {
    if (!playing() || level_name.empty())
        return;
    auto m = start_message(message_id::travel);
    put_string(m, level_name);
    put_vec3(m, position);
    put_f32(m, facing);
    send(m);
}

// The four send_cast_at_ functions all end here, and target_kind tells their messages apart: 0
// monster, 1 point, 2 self, 3 player. Every field is written whatever the kind, with zeros for
// those it does not use, so the message keeps one layout.
void client::send_cast(const std::string& spell, std::uint8_t target_kind, std::uint32_t target_id,
                       const glm::vec3& point, float radius, float amount, const cast_effect& effect) {
    if (!playing())
        return;
    auto m = start_message(message_id::cast);
    put_string(m, spell);
    put_u8(m, target_kind);
    put_u32(m, target_id);
    put_vec3(m, point);
    put_f32(m, radius);
    put_f32(m, amount);
    put_u8(m, effect.effect);
    put_u8(m, effect.status_kind);
    put_f32(m, effect.status_value);
    send(m);
}

void client::send_cast_at_monster(const std::string& spell, std::uint32_t monster_id, float amount,
                                  const cast_effect& effect) {
    send_cast(spell, 0, monster_id, glm::vec3(0.0f), 0.0f, amount, effect);
}

// The one kind that fills in the point and radius; the target id is 0 because no unit is named.
void client::send_cast_at_point(const std::string& spell, const glm::vec3& point, float radius, float amount,
                                const cast_effect& effect) {
    send_cast(spell, 1, 0, point, radius, amount, effect);
}

void client::send_cast_at_self(const std::string& spell, float amount, const cast_effect& effect) {
    send_cast(spell, 2, 0, glm::vec3(0.0f), 0.0f, amount, effect);
}

// Differs from the monster cast only in the kind, which tells the receiver whose id it is reading.
void client::send_cast_at_player(const std::string& spell, std::uint32_t player_id, float amount,
                                 const cast_effect& effect) {
    send_cast(spell, 3, player_id, glm::vec3(0.0f), 0.0f, amount, effect);
}

void client::send_take_loot(std::uint32_t loot_id) {
    if (!playing())
        return;
    auto m = start_message(message_id::take_loot);
    put_u32(m, loot_id);
    send(m);
}

void client::send_party_invite(std::uint32_t player_id) {
    if (!playing())
        return;
    auto m = start_message(message_id::party_invite);
    put_u32(m, player_id);
    send(m);
}

// The invitation is cleared before the playing() test, so it goes away on either answer even when
// no message can be sent.
void client::send_party_answer(std::uint8_t yes) {
    reset_party_invitation();
    if (!playing())
        return;
    auto m = start_message(message_id::party_answer);
    put_u8(m, yes);
    send(m);
}

void client::send_party_leave() {
    if (!playing())
        return;
    send(start_message(message_id::party_leave));
}

// One message serves four requests: kind 0 spends an attribute point, 1 a skill point, 2 resets
// the stats and 3 the skills. The text names the attribute or school; the resets still write it,
// empty, to keep the layout.
void client::send_spend_point(std::uint8_t kind, const std::string& text) {
    if (!playing())
        return;
    auto m = start_message(message_id::spend_point);
    put_u8(m, kind);
    put_string(m, text);
    send(m);
}

// The index is turned into the attribute's name here, so the message does not carry the client's
// numbering.
void client::send_spend_attribute_point(std::int32_t index) { send_spend_point(0, attribute_name(index)); }
void client::send_spend_skill_point(const std::string& school) { send_spend_point(1, school); }
void client::send_reset_stats() { send_spend_point(2, {}); }
void client::send_reset_skills() { send_spend_point(3, {}); }

// The whole bar travels as one joined string, so a change to a single slot sends all of them
// again.
void client::send_set_action_bar(const std::vector<std::string>& bar) {
    if (!playing())
        return;
    auto m = start_message(message_id::set_action_bar);
    put_string(m, join_bar_slots(bar));
    send(m);
}

void client::send_respawn() {
    if (!playing())
        return;
    send(start_message(message_id::respawn));
}

void client::send_casting(const std::string& spell, float seconds) {
    if (!playing())
        return;
    auto m = start_message(message_id::casting);
    put_string(m, spell);
    put_f32(m, seconds);
    send(m);
}

void client::send_buy(const std::string& merchant, const std::string& item_id, std::int32_t count) {
    if (!playing())
        return;
    auto m = start_message(message_id::buy);
    put_string(m, merchant);
    put_string(m, item_id);
    put_u32(m, static_cast<std::uint32_t>(count));
    send(m);
}

void client::send_sell(const std::string& merchant, const std::string& item_id, std::uint8_t bag_slot,
                       std::int32_t count) {
    if (!playing())
        return;
    auto m = start_message(message_id::sell);
    put_string(m, merchant);
    put_string(m, item_id);
    put_u8(m, bag_slot);
    put_u32(m, static_cast<std::uint32_t>(count));
    send(m);
}

void client::send_gm_command(std::uint8_t action, const std::string& target) {
    if (!playing())
        return;
    auto m = start_message(message_id::gm_command);
    put_u8(m, action);
    put_string(m, target);
    send(m);
}

void client::send_use_item(const std::string& item_id) {
    if (!playing())
        return;
    auto m = start_message(message_id::use_item);
    put_string(m, item_id);
    send(m);
}

// Keeps the token under the lock before sending it. Unlike send_login, it leaves the owned and
// worn skins alone.
void client::send_login_token(const std::string& token) {
    {
        std::lock_guard lock(mutex_);
        login_token_ = token;
    }
    auto m = start_message(message_id::login_token);
    put_string(m, token);
    send(m);
}

void client::send_token_refresh(const std::string& token) {
    {
        std::lock_guard lock(mutex_);
        login_token_ = token;
    }
    auto m = start_message(message_id::token_refresh);
    put_string(m, token);
    send(m);
}

// Names the hero by id and does not test playing(), so it can be sent with no hero in the world.
void client::send_redeem_boost(const std::string& boost, std::uint64_t character_id) {
    auto m = start_message(message_id::redeem_boost);
    put_string(m, boost);
    put_u64(m, character_id);
    send(m);
}

// None of the guild senders test playing(), unlike the party ones, so they also send from outside
// the world.
void client::send_guild_create(const std::string& name) {
    auto m = start_message(message_id::guild_create);
    put_string(m, name);
    send(m);
}

void client::send_guild_invite(const std::string& player) {
    auto m = start_message(message_id::guild_invite);
    put_string(m, player);
    send(m);
}

// Empties the stored invitation under the lock first, whether the answer is yes or no.
void client::send_guild_answer(std::uint8_t yes) {
    {
        std::lock_guard lock(mutex_);
        guild_invitation_ = net::guild_invitation{};
    }
    auto m = start_message(message_id::guild_answer);
    put_u8(m, yes);
    send(m);
}

void client::send_guild_leave() { send(start_message(message_id::guild_leave)); }

void client::send_guild_kick(const std::string& member) {
    auto m = start_message(message_id::guild_kick);
    put_string(m, member);
    send(m);
}

void client::send_guild_promote(const std::string& member, std::uint8_t rank) {
    auto m = start_message(message_id::guild_promote);
    put_string(m, member);
    put_u8(m, rank);
    send(m);
}

// Only asks: worn_skin_ is not changed here.
void client::send_wear_skin(const std::string& skin) {
    auto m = start_message(message_id::wear_skin);
    put_string(m, skin);
    send(m);
}

void client::send_cancel_status(const std::string& status) {
    if (!playing())
        return;
    auto m = start_message(message_id::cancel_status);
    put_string(m, status);
    send(m);
}

void client::send_rest(std::uint8_t sitting) {
    if (!playing())
        return;
    auto m = start_message(message_id::rest);
    put_u8(m, sitting);
    send(m);
}

void client::send_ask_board() {
    if (!playing())
        return;
    send(start_message(message_id::ask_board));
}

// Empty text is dropped, while text that is too long is cut and still sent, with no sign to the
// caller.
void client::send_chat(std::uint8_t channel, const std::string& text) {
    if (!playing() || text.empty())
        return;
    auto m = start_message(message_id::chat);
    put_u8(m, channel);
    // Cut by code points, so 300 two-byte letters go out as the first 255, which is 510 bytes.
    put_string(m, std::string_view(text).substr(0, code_point_prefix(text, chat_max_code_points)));
    send(m);
}

}  // namespace quillmere::net
