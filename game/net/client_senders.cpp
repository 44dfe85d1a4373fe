// The client's requests to the game server, one sender per message.
#include <cmath>

#include "game/content/action_bar.hpp"
#include "game/content/attributes.hpp"
#include "game/net/client.hpp"
#include "game/net/inventory_snapshot.hpp"

namespace quillmere::net {

namespace {

enum : std::uint8_t {
    msg_login = 2,
    msg_create_account = 3,
    msg_create_character = 5,
    msg_enter_world = 6,
    msg_move = 7,
    msg_leave_world = 8,
    msg_report_inventory = 10,
    msg_market_browse = 11,
    msg_market_sell = 12,
    msg_market_buy = 13,
    msg_market_withdraw = 14,
    msg_travel = 15,
    msg_cast = 16,
    msg_take_loot = 17,
    msg_party_invite = 18,
    msg_party_answer = 19,
    msg_party_leave = 20,
    msg_spend_point = 21,
    msg_set_action_bar = 22,
    msg_respawn = 23,
    msg_casting = 24,
    msg_buy = 25,
    msg_sell = 26,
    msg_gm_command = 27,
    msg_use_item = 28,
    msg_login_token = 29,
    msg_token_refresh = 30,
    msg_redeem_boost = 31,
    msg_guild_create = 32,
    msg_guild_invite = 33,
    msg_guild_answer = 34,
    msg_guild_leave = 35,
    msg_guild_kick = 36,
    msg_guild_promote = 37,
    msg_wear_skin = 38,
    msg_cancel_status = 95,
    msg_rest = 96,
    msg_ask_board = 97,
    msg_chat = 102,
};

constexpr float move_report_interval = 0.1f;
constexpr float move_min_distance = 0.01f;
constexpr float move_min_turn = 0.5f;
constexpr std::size_t chat_max_code_points = 255;

// Bytes of the text's first `limit` code points; a code point starts at every byte that is not
// a continuation byte (10xxxxxx), so the cut never splits one.
std::size_t code_point_prefix(const std::string& text, std::size_t limit) {
    std::size_t starts = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) {
            if (starts == limit)
                return i;
            ++starts;
        }
    }
    return text.size();
}

}  // namespace

void client::send_login(const std::string& name, const std::string& password) {
    {
        std::lock_guard lock(mutex_);
        login_token_.clear();
        skins_owned_.clear();
        worn_skin_.clear();
    }
    auto m = start_message(msg_login);
    put_string(m, name);
    put_string(m, password);
    send(m);
}

void client::send_create_account(const std::string& name, const std::string& password) {
    {
        std::lock_guard lock(mutex_);
        login_token_.clear();
        skins_owned_.clear();
        worn_skin_.clear();
    }
    auto m = start_message(msg_create_account);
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
    auto m = start_message(msg_create_character);
    put_string(m, name);
    put_string(m, side);
    put_string(m, calling);
    send(m);
}

void client::send_enter_world(std::uint64_t character_id) {
    auto m = start_message(msg_enter_world);
    put_u64(m, character_id);
    send(m);
}

void client::send_move(const glm::vec3& position, float facing, std::uint8_t movement, float dt) {
    if (!playing())
        return;
    const float t = move_report_timer_ + dt;
    if (t < move_report_interval) {
        move_report_timer_ = t;
        return;
    }
    move_report_timer_ = 0.0f;
    const glm::vec3 d = position - last_sent_position_;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (move_sent_ && movement == last_sent_motion_ && distance < move_min_distance &&
        std::fabs(facing - last_sent_facing_) < move_min_turn)
        return;
    last_sent_position_ = position;
    last_sent_facing_ = facing;
    last_sent_motion_ = movement;
    move_sent_ = true;
    auto m = start_message(msg_move);
    put_vec3(m, position);
    put_f32(m, facing);
    put_u8(m, movement);
    send(m);
}

void client::send_leave_world() {
    send(start_message(msg_leave_world));
    // A failed or closed connection keeps its state: only connect leaves those.
    advance_state(connection_state::logged_in);
    players_.clear();
    party_.clear();
    reset_party_invitation();
}

void client::send_report_inventory(const quillmere::inventory& items) {
    if (!playing())
        return;
    auto m = start_message(msg_report_inventory);
    write_inventory(m, items);
    send(m);
}

void client::send_market_browse(std::uint8_t page) {
    if (!playing())
        return;
    auto m = start_message(msg_market_browse);
    put_u8(m, page);
    send(m);
}

void client::send_market_sell(const std::string& item_id, std::uint8_t level, std::int32_t count, std::int64_t price) {
    if (!playing() || item_id.empty() || count <= 0)
        return;
    auto m = start_message(msg_market_sell);
    put_string(m, item_id);
    put_u8(m, level);
    put_u32(m, static_cast<std::uint32_t>(count));
    put_u64(m, static_cast<std::uint64_t>(price));
    send(m);
}

void client::send_market_buy(std::uint64_t listing_id) {
    if (!playing())
        return;
    auto m = start_message(msg_market_buy);
    put_u64(m, listing_id);
    send(m);
}

void client::send_market_withdraw(std::uint64_t listing_id) {
    if (!playing())
        return;
    auto m = start_message(msg_market_withdraw);
    put_u64(m, listing_id);
    send(m);
}

void client::send_travel(const std::string& level_name, const glm::vec3& position, float facing) {
    if (!playing() || level_name.empty())
        return;
    auto m = start_message(msg_travel);
    put_string(m, level_name);
    put_vec3(m, position);
    put_f32(m, facing);
    send(m);
}

void client::send_cast(const std::string& spell, std::uint8_t target_kind, std::uint32_t target_id,
                       const glm::vec3& point, float radius, float amount, const cast_effect& effect) {
    if (!playing())
        return;
    auto m = start_message(msg_cast);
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

void client::send_cast_at_point(const std::string& spell, const glm::vec3& point, float radius, float amount,
                                const cast_effect& effect) {
    send_cast(spell, 1, 0, point, radius, amount, effect);
}

void client::send_cast_at_self(const std::string& spell, float amount, const cast_effect& effect) {
    send_cast(spell, 2, 0, glm::vec3(0.0f), 0.0f, amount, effect);
}

void client::send_cast_at_player(const std::string& spell, std::uint32_t player_id, float amount,
                                 const cast_effect& effect) {
    send_cast(spell, 3, player_id, glm::vec3(0.0f), 0.0f, amount, effect);
}

void client::send_take_loot(std::uint32_t loot_id) {
    if (!playing())
        return;
    auto m = start_message(msg_take_loot);
    put_u32(m, loot_id);
    send(m);
}

void client::send_party_invite(std::uint32_t player_id) {
    if (!playing())
        return;
    auto m = start_message(msg_party_invite);
    put_u32(m, player_id);
    send(m);
}

void client::send_party_answer(std::uint8_t yes) {
    reset_party_invitation();
    if (!playing())
        return;
    auto m = start_message(msg_party_answer);
    put_u8(m, yes);
    send(m);
}

void client::send_party_leave() {
    if (!playing())
        return;
    send(start_message(msg_party_leave));
}

void client::send_spend_point(std::uint8_t kind, const std::string& text) {
    if (!playing())
        return;
    auto m = start_message(msg_spend_point);
    put_u8(m, kind);
    put_string(m, text);
    send(m);
}

void client::send_spend_attribute_point(std::int32_t index) { send_spend_point(0, attribute_name(index)); }
void client::send_spend_skill_point(const std::string& school) { send_spend_point(1, school); }
void client::send_reset_stats() { send_spend_point(2, {}); }
void client::send_reset_skills() { send_spend_point(3, {}); }

void client::send_set_action_bar(const std::vector<std::string>& bar) {
    if (!playing())
        return;
    auto m = start_message(msg_set_action_bar);
    put_string(m, join_bar_slots(bar));
    send(m);
}

void client::send_respawn() {
    if (!playing())
        return;
    send(start_message(msg_respawn));
}

void client::send_casting(const std::string& spell, float seconds) {
    if (!playing())
        return;
    auto m = start_message(msg_casting);
    put_string(m, spell);
    put_f32(m, seconds);
    send(m);
}

void client::send_buy(const std::string& merchant, const std::string& item_id, std::int32_t count) {
    if (!playing())
        return;
    auto m = start_message(msg_buy);
    put_string(m, merchant);
    put_string(m, item_id);
    put_u32(m, static_cast<std::uint32_t>(count));
    send(m);
}

void client::send_sell(const std::string& merchant, const std::string& item_id, std::uint8_t bag_slot,
                       std::int32_t count) {
    if (!playing())
        return;
    auto m = start_message(msg_sell);
    put_string(m, merchant);
    put_string(m, item_id);
    put_u8(m, bag_slot);
    put_u32(m, static_cast<std::uint32_t>(count));
    send(m);
}

void client::send_gm_command(std::uint8_t action, const std::string& target) {
    if (!playing())
        return;
    auto m = start_message(msg_gm_command);
    put_u8(m, action);
    put_string(m, target);
    send(m);
}

void client::send_use_item(const std::string& item_id) {
    if (!playing())
        return;
    auto m = start_message(msg_use_item);
    put_string(m, item_id);
    send(m);
}

void client::send_login_token(const std::string& token) {
    {
        std::lock_guard lock(mutex_);
        login_token_ = token;
    }
    auto m = start_message(msg_login_token);
    put_string(m, token);
    send(m);
}

void client::send_token_refresh(const std::string& token) {
    {
        std::lock_guard lock(mutex_);
        login_token_ = token;
    }
    auto m = start_message(msg_token_refresh);
    put_string(m, token);
    send(m);
}

void client::send_redeem_boost(const std::string& boost, std::uint64_t character_id) {
    auto m = start_message(msg_redeem_boost);
    put_string(m, boost);
    put_u64(m, character_id);
    send(m);
}

void client::send_guild_create(const std::string& name) {
    auto m = start_message(msg_guild_create);
    put_string(m, name);
    send(m);
}

void client::send_guild_invite(const std::string& player) {
    auto m = start_message(msg_guild_invite);
    put_string(m, player);
    send(m);
}

void client::send_guild_answer(std::uint8_t yes) {
    {
        std::lock_guard lock(mutex_);
        guild_invitation_ = net::guild_invitation{};
    }
    auto m = start_message(msg_guild_answer);
    put_u8(m, yes);
    send(m);
}

void client::send_guild_leave() { send(start_message(msg_guild_leave)); }

void client::send_guild_kick(const std::string& member) {
    auto m = start_message(msg_guild_kick);
    put_string(m, member);
    send(m);
}

void client::send_guild_promote(const std::string& member, std::uint8_t rank) {
    auto m = start_message(msg_guild_promote);
    put_string(m, member);
    put_u8(m, rank);
    send(m);
}

void client::send_wear_skin(const std::string& skin) {
    auto m = start_message(msg_wear_skin);
    put_string(m, skin);
    send(m);
}

void client::send_cancel_status(const std::string& status) {
    if (!playing())
        return;
    auto m = start_message(msg_cancel_status);
    put_string(m, status);
    send(m);
}

void client::send_rest(std::uint8_t sitting) {
    if (!playing())
        return;
    auto m = start_message(msg_rest);
    put_u8(m, sitting);
    send(m);
}

void client::send_ask_board() {
    if (!playing())
        return;
    send(start_message(msg_ask_board));
}

void client::send_chat(std::uint8_t channel, const std::string& text) {
    if (!playing() || text.empty())
        return;
    auto m = start_message(msg_chat);
    put_u8(m, channel);
    put_string(m, std::string_view(text).substr(0, code_point_prefix(text, chat_max_code_points)));
    send(m);
}

}  // namespace quillmere::net
