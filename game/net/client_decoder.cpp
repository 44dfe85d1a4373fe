// The decoder of the server's messages: takes the received frames once a frame and files what
// they say into the client's state and queues, one small handler per message. A short message is
// dropped (or partly applied where a message's rules say so); a float that is not finite is
// repaired to a safe value, so one bad field never costs the whole message.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/core/log.hpp"
#include "game/content/action_bar.hpp"
#include "game/content/attributes.hpp"
#include "game/content/skills.hpp"
#include "game/net/client.hpp"
#include "game/net/inventory_snapshot.hpp"

namespace quillmere::net {

// The message reader with one more rule: a float that is not finite (NaN, infinity) reads as a
// safe value and is remembered, so nothing non-finite reaches the world, camera or renderer.
class field_reader {
public:
    field_reader(const std::uint8_t* data, std::size_t size) : r_(data, size) {}

    // Handlers that read several fields and ask only once afterwards rely on a failed read leaving
    // this false for the rest of the message.
    bool ok() const { return r_.ok(); }
    // A float was not finite and was replaced.
    bool repaired() const { return repaired_; }
    // For what this class does not wrap: the message type, string views and the inventory parser.
    // A float read through it skips the finite check and never sets repaired_.
    message_reader& raw() { return r_; }
    std::uint8_t u8() { return r_.get_u8(); }
    std::uint16_t u16() { return r_.get_u16(); }
    std::uint32_t u32() { return r_.get_u32(); }
    std::uint64_t u64() { return r_.get_u64(); }
    std::string text() { return r_.get_string(); }
    // Any byte other than 0 counts as true, so 2 reads the same as 1.
    bool flag() { return r_.get_u8() != 0; }
    // The value is taken from the message before it is judged, so the fields after a replaced
    // float are still read from their own places. With fallback 1.5 a NaN gives 1.5 and sets
    // repaired_; a finite value comes back unchanged.
    float f32(float fallback = 0.0f) {
        const float v = r_.get_f32();
        if (std::isfinite(v))
            return v;
        repaired_ = true;
        return fallback;
    }
    // Each component is repaired by itself: (NaN, 2, 3) with fallback (7, 8, 9) gives (7, 2, 3).
    glm::vec3 vec3(const glm::vec3& fallback = glm::vec3(0.0f)) {
        const float x = f32(fallback.x);
        const float y = f32(fallback.y);
        const float z = f32(fallback.z);
        return {x, y, z};
    }

private:
    message_reader r_;
    // Never cleared once set, so a reader must serve one message only, as in decode.
    bool repaired_ = false;
};

namespace {

// A full queue keeps what it has and drops the new item. T is deduced from both arguments, so only
// an rvalue compiles and callers pass std::move. It takes no lock itself: a queue shared between
// threads needs the caller to hold one.
template <typename T>
void push_bounded(std::vector<T>& queue, T&& item, std::size_t cap) {
    if (queue.size() < cap)
        queue.push_back(std::forward<T>(item));
}

// One status entry of "player statuses" and "monster statuses"; kinds above 14 are dropped.
void read_status_entry(field_reader& in, status_list& into) {
    const std::uint8_t kind = in.u8();
    status_effect e;
    e.kind = static_cast<status_kind>(kind);
    e.power = in.f32();
    e.time_left = in.f32();
    e.source_id = in.u32();
    e.id = in.text();
    e.display_name = in.text();
    e.visual = in.text();
    // These three are not in the message, so each entry starts with them cleared.
    e.pending = 0.0f;
    e.stacking = false;
    e.marked = false;
    // Judged only after every field has been read: leaving early on an unknown kind would make the
    // next entry start in the middle of this one.
    if (kind < status_kind_count && in.ok())
        into.add(e);
}

// The count is one byte, so there are at most 255 rounds even in a message that is cut short.
// After a failed read no more entries are added but the list so far is still returned, so callers
// check in.ok() before using it.
status_list read_status_entries(field_reader& in) {
    status_list list;
    const std::uint8_t n = in.u8();
    for (std::uint32_t i = 0; i < n; ++i)
        read_status_entry(in, list);
    return list;
}

// A linear search that works on any container whose records have a unit_id, here players_ and
// party_. It gives the first match, or end() for an unknown id. The iterator must not be used
// after the vector has grown or lost an element.
template <typename Records>
auto find_unit(Records& records, std::uint32_t unit_id) {
    return std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.unit_id == unit_id; });
}

}  // namespace

using handler_table = std::array<void (client::*)(field_reader&), 256>;

// Both arrays are indexed by the message's type byte. With 256 slots every possible byte is a
// valid index, so lookups need no range check.
struct decoder_tables {
    handler_table decode{};
    // Which types have a handler, as plain flags: GCC's UBSan makes comparing a member pointer
    // (or a pointer into a table) with null unfit for a constant expression.
    std::array<bool, 256> handled{};
};

// Every message the client reads, each with its handler; other types are skipped.
struct decoder_table {
    // Runs at compile time: the rows of the list are spread over the 256 slots by their id.
    static constexpr decoder_tables make() {
        struct entry {
            message_id id;
            void (client::*decode)(field_reader&);
        };
        // The order of the rows does not matter, as each is placed by its id. A new message from
        // the server needs a row here and an entry in message_table, otherwise the static_assert
        // below stops the build.
        constexpr entry list[] = {
            {message_id::welcome, &client::on_welcome},
            {message_id::refused, &client::on_refused},
            {message_id::logged_in, &client::on_logged_in},
            {message_id::character_list, &client::on_character_list},
            {message_id::entered_world, &client::on_entered_world},
            {message_id::player_joined, &client::on_player_joined},
            {message_id::player_left, &client::on_player_left},
            {message_id::player_moved, &client::on_player_moved},
            {message_id::players_moved, &client::on_players_moved},
            {message_id::player_geared, &client::on_player_geared},
            {message_id::player_guild, &client::on_player_guild},
            {message_id::player_health, &client::on_player_health},
            {message_id::player_statuses, &client::on_player_statuses},
            {message_id::monster_spawned, &client::on_monster_spawned},
            {message_id::monster_moved, &client::on_monster_moved},
            {message_id::monsters_moved, &client::on_monsters_moved},
            {message_id::monster_hurt, &client::on_monster_hurt},
            {message_id::monster_died, &client::on_monster_died},
            {message_id::monster_statuses, &client::on_monster_statuses},
            {message_id::world_event, &client::on_world_event},
            {message_id::area_effect, &client::on_area_effect},
            {message_id::loot_dropped, &client::on_loot_dropped},
            {message_id::loot_taken, &client::on_loot_taken},
            {message_id::experience_gained, &client::on_experience_gained},
            {message_id::respawn_cost, &client::on_respawn_cost},
            {message_id::inventory, &client::on_inventory},
            {message_id::travelled, &client::on_travelled},
            {message_id::gm_line, &client::on_gm_line},
            {message_id::announcement, &client::on_announcement},
            {message_id::notice, &client::on_notice},
            {message_id::skins_owned, &client::on_skins_owned},
            {message_id::level_access, &client::on_level_access},
            {message_id::boosts_owned, &client::on_boosts_owned},
            {message_id::skin_worn, &client::on_skin_worn},
            {message_id::market_page, &client::on_market_page},
            {message_id::market_result, &client::on_market_result},
            {message_id::party_invited, &client::on_party_invited},
            {message_id::party_roster, &client::on_party_roster},
            {message_id::bulletin_board, &client::on_bulletin_board},
            {message_id::chat, &client::on_chat},
            {message_id::guild_info, &client::on_guild_info},
            {message_id::guild_invited, &client::on_guild_invited},
            {message_id::guild_news, &client::on_guild_news},
        };
        // The braces clear both arrays, so a type without a row keeps a null handler and a false
        // flag.
        decoder_tables tables{};
        for (const auto& h : list) {
            // The handler and its flag must be set together: decode goes by the pointer, while the
            // compile-time check sees only the flag.
            tables.decode[id_of(h.id)] = h.decode;
            tables.handled[id_of(h.id)] = true;
        }
        return tables;
    }
};

namespace {

constexpr decoder_tables tables = decoder_table::make();
constexpr const handler_table& handlers = tables.decode;

// The table of ids and the handlers agree: every type the server sends has a handler, and
// nothing else does.
constexpr bool handlers_match_the_message_table() {
    std::array<bool, 256> read{};
    for (const auto& m : message_table)
        read[id_of(m.id)] = reads_from_server(m.direction);
    // All 256 types are compared, not just the listed ones, so a handler for a type that the
    // server does not send is caught as well as a missing one.
    for (std::size_t type = 0; type < 256; ++type) {
        if (read[type] != tables.handled[type])
            return false;
    }
    return true;
}
static_assert(handlers_match_the_message_table());

// The length is little-endian: the bytes 05 01 00 00 give 5 + 256 = 261. Each byte is widened to
// 32 unsigned bits before its shift, as a top byte of 128 or more would otherwise be shifted into
// the sign bit of an int. The caller must have checked that four bytes are there.
std::uint32_t frame_length(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

bool client::reads_message(std::uint8_t type) { return handlers[type] != nullptr; }

// Takes everything queued so far in one swap and decodes it in order of arrival. Frames queued
// while this runs go into the other buffer and wait for the next call.
void client::update_from_server() {
    {
        // The lock covers the swap alone. It must be released before decoding, because several
        // handlers lock mutex_ themselves, and the thread that fills inbound_ is held up only
        // briefly.
        std::lock_guard lock(mutex_);
        // decoding_ was emptied at the end of the last call, so inbound_ gets an empty buffer. Old
        // bytes left in it would be decoded a second time.
        decoding_.swap(inbound_);
    }
    // Length-prefixed whole frames, as the socket thread or push_inbound queued them.
    const std::uint8_t* p = decoding_.data();
    const std::uint8_t* const end = p + decoding_.size();
    // Fewer than four bytes cannot hold a length, so they end the loop before frame_length would
    // read past the end.
    while (end - p >= 4) {
        const std::uint32_t n = frame_length(p);
        p += 4;
        // The length is compared with what is left rather than added to p, so a huge value cannot
        // form a pointer past the buffer. A length of 10 with 6 bytes left ends the pass, and the
        // clear below discards those 6.
        if (n > static_cast<std::size_t>(end - p))
            break;
        decode(p, n);
        p += n;
    }
    decoding_.clear();
    // The buffer goes back to the socket thread with its room; only a burst's worth is let go.
    if (decoding_.capacity() > max_kept_inbound_capacity)
        byte_vector().swap(decoding_);
}

// Looks up the handler by type and lets it read the fields. Each handler decides for itself what a
// short message may change; most read everything into locals and store it only if in.ok() still
// holds.
void client::decode(const std::uint8_t* data, std::size_t size) {
    field_reader in(data, size);
    if (!in.ok())
        return;
    const std::uint8_t type = in.raw().type();
    const auto handler = handlers[type];
    if (handler == nullptr)
        return;  // pong, the client's own types and everything unknown
    (this->*handler)(in);
    // Asked after the handler has run, since the repairs happen while it reads. One bit per type
    // limits the warning to the first case of each, so a value repeated in every move cannot flood
    // the log.
    if (in.repaired() && !non_finite_reported_.test(type)) {
        non_finite_reported_.set(type);
        orv::log_warning("the server sent a number that is not finite in", std::string("\"") + message_name(type) + "\";",
                         "a safe value was used instead");
    }
}

void client::on_welcome(field_reader& in) {
    // Not used, but it has to be read to reach the clock behind it. Other handlers step over
    // fields in the same way.
    in.u32();
    const std::uint64_t server_ms = in.u64();
    const std::uint64_t minutes = in.u64();
    // A clock past the signed range cannot be a real time: no clock rather than a wrapped one.
    if (in.ok() && server_ms <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // The offset is the server's time minus the local time, so adding it to the local clock
        // gives the server's. With the server at 1000500 ms and the local clock at 1000000 ms it
        // is 500; a server that is behind gives a negative offset.
        std::int64_t offset = 0;
        // The builtin returns true when the difference does not fit in 64 signed bits; the clock
        // fields then stay as they were.
        if (!__builtin_sub_overflow(static_cast<std::int64_t>(server_ms), wall_clock_ms(), &offset)) {
            clock_offset_ms_ = offset;
            clock_minutes_ = static_cast<std::int64_t>(minutes);
            has_clock_ = true;
        }
    }
    // Outside the clock's checks: the connection moves on even when the server's time could not be
    // used.
    advance_state(connection_state::connected);
}

void client::on_refused(field_reader& in) {
    in.u8();
    std::string text = in.text();
    // A refusal is counted and its text stored without asking in.ok(), so even one that is cut
    // short is noticed.
    ++refusals_;
    std::lock_guard lock(mutex_);
    error_ = std::move(text);
}

void client::on_logged_in(field_reader& in) {
    in.u64();
    in.text();
    const bool gm = in.flag();
    // The flag counts only if the whole message could be read, so a short one never makes the
    // player a game master.
    is_game_master_ = gm && in.ok();
    advance_state(connection_state::logged_in);
}

void client::on_character_list(field_reader& in) {
    // The old list and the hero's statuses go before anything is read, as this message replaces
    // the list instead of adding to it.
    my_statuses_.clear();
    characters_.clear();
    const std::uint16_t n = in.u16();
    // Asking in.ok() each round stops a short message with a count of 65535 from filling the list
    // with empty characters.
    for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
        character_summary c;
        c.id = in.u64();
        c.name = in.text();
        c.side = in.text();
        c.level_name = in.text();
        c.level = in.u16();
        c.coins = static_cast<std::int64_t>(in.u64());
        c.calling = in.text();
        c.look_item_1 = in.text();
        c.look_item_1_level = in.u8();
        c.look_item_2 = in.text();
        c.look_item_2_level = in.u8();
        c.look_armour = in.text();
        characters_.push_back(std::move(c));
    }
}

void client::on_entered_world(field_reader& in) {
    my_statuses_.clear();
    my_unit_id_ = in.u32();
    my_character_.id = in.u64();
    my_character_.name = in.text();
    my_character_.side = in.text();
    my_character_.calling = in.text();
    level_name_ = in.text();
    my_character_.level_name = level_name_;
    const glm::vec3 start = in.vec3();
    start_position_ = start;
    // A start whose x and z are both 0 means that no position was given, whatever its height: (0,
    // 5, 0) leaves the flag false, (0, 5, 2) sets it.
    start_position_pending_ = start.x != 0.0f || start.z != 0.0f;
    in.u8();
    level_has_market_ = in.flag();
    // advance_state is called only for a complete message, and the entry counts only if it returns
    // true. The players known so far are then dropped, and on_player_joined fills the list again.
    if (in.ok() && advance_state(connection_state::playing)) {
        entered_world_ = true;
        ++world_entries_;
        players_.clear();
    }
}

void client::on_player_joined(field_reader& in) {
    player_record p;
    p.unit_id = in.u32();
    p.name = in.text();
    p.side = in.text();
    // One read sets both positions, so a player who joins stands in place at once instead of
    // gliding there from the origin. The facing is treated the same way.
    p.target_position = p.shown_position = in.vec3();
    p.target_facing = p.shown_facing = in.f32();
    p.health = in.f32();
    p.max_health = in.f32();
    p.calling = in.text();
    p.look_item_1 = in.text();
    p.look_item_1_level = in.u8();
    p.look_item_2 = in.text();
    p.look_item_2_level = in.u8();
    p.look_armour = in.text();
    p.look_armour_level = in.u8();
    // Marks the look as new, as on_player_geared does when it changes.
    p.gear_changed = true;
    p.skin = in.text();
    p.is_game_master = in.flag();
    p.guild = in.text();
    // The record is built apart from the list, so a short message neither adds half a player nor
    // damages a known one.
    if (!in.ok())
        return;
    // A second join with the same id replaces the whole record, including its statuses, which this
    // message does not carry. Replacing works with a full list too; only a new player is held to
    // max_players.
    if (auto it = find_unit(players_, p.unit_id); it != players_.end())
        *it = std::move(p);
    else
        push_bounded(players_, std::move(p), max_players);
}

void client::on_player_left(field_reader& in) {
    const std::uint32_t id = in.u32();
    // An unknown id removes nothing. Erasing moves the later records, so no iterator or reference
    // into players_ may be kept across this call.
    std::erase_if(players_, [&](const player_record& p) { return p.unit_id == id; });
}

void client::on_player_moved(field_reader& in) { read_player_move(in); }

void client::on_players_moved(field_reader& in) {
    const std::uint16_t n = in.u16();
    // Moves are applied as they are read: if the data ends within the fourth of five, the first
    // three have already taken effect.
    for (std::uint32_t i = 0; i < n && in.ok(); ++i)
        read_player_move(in);
}

// One move: a field that is not finite keeps the player's current target.
void client::read_player_move(field_reader& in) {
    // The fields are read even when the id is unknown, because in on_players_moved the next move
    // begins right behind them.
    const std::uint32_t id = in.u32();
    const auto it = find_unit(players_, id);
    const bool known = it != players_.end();
    // With a current target of (2, 0, 3), a received (NaN, 0, 4) becomes (2, 0, 4). A player who
    // is not in the list has no target to keep and falls back to 0.
    const glm::vec3 position = in.vec3(known ? it->target_position : glm::vec3(0.0f));
    const float facing = in.f32(known ? it->target_facing : 0.0f);
    const std::uint8_t movement = in.u8();
    if (in.ok())
        update_player(id, position, facing, movement);
}

void client::on_player_geared(field_reader& in) {
    const std::uint32_t id = in.u32();
    std::string calling = in.text();
    std::string item_1 = in.text();
    const std::uint8_t item_1_level = in.u8();
    std::string item_2 = in.text();
    const std::uint8_t item_2_level = in.u8();
    std::string armour = in.text();
    const std::uint8_t armour_level = in.u8();
    std::string skin = in.text();
    // Everything is in locals up to here, so the look changes as a whole or not at all. Gear for a
    // player who is not in the list is ignored.
    if (!in.ok())
        return;
    if (auto it = find_unit(players_, id); it != players_.end()) {
        it->calling = std::move(calling);
        it->look_item_1 = std::move(item_1);
        it->look_item_1_level = item_1_level;
        it->look_item_2 = std::move(item_2);
        it->look_item_2_level = item_2_level;
        it->look_armour = std::move(armour);
        it->look_armour_level = armour_level;
        it->skin = std::move(skin);
        it->gear_changed = true;
    }
}

void client::on_player_guild(field_reader& in) {
    const std::uint32_t id = in.u32();
    std::string guild = in.text();
    if (!in.ok())
        return;
    if (auto it = find_unit(players_, id); it != players_.end())
        it->guild = std::move(guild);
}

void client::on_player_health(field_reader& in) {
    const std::uint32_t id = in.u32();
    // A figure that is not finite keeps the one it would replace.
    const auto player = find_unit(players_, id);
    // The hero's own figures come first as the fallback: with my_health_ at 80, a NaN health and a
    // maximum of 120 give 80 of 120.
    const bool hero = id == my_unit_id_;
    const float health = in.f32(hero ? my_health_ : player != players_.end() ? player->health : 0.0f);
    const float max_health = in.f32(hero ? my_health_max_ : player != players_.end() ? player->max_health : 0.0f);
    if (!in.ok())
        return;
    // The three updates are not alternatives: one id can be the hero, an entry in players_ and a
    // party member at once, and each keeps its own copy.
    if (hero) {
        my_health_ = health;
        my_health_max_ = max_health;
    }
    if (player != players_.end()) {
        player->health = health;
        player->max_health = max_health;
    }
    if (auto it = find_unit(party_, id); it != party_.end()) {
        it->health = health;
        it->max_health = max_health;
    }
}

void client::on_player_statuses(field_reader& in) {
    const std::uint32_t id = in.u32();
    // The list replaces the old one completely, so a count of 0 clears the statuses. It is read
    // once and copied, as the id may match both the hero and an entry in players_.
    status_list list = read_status_entries(in);
    if (!in.ok())
        return;
    if (id == my_unit_id_)
        my_statuses_ = list;
    if (auto it = find_unit(players_, id); it != players_.end())
        it->statuses = list;
}

// Monsters are not stored here. What happens to them is queued, and all five kinds share
// monster_events_, so a spawn, the moves after it and the death stay in order. Fields that a kind
// does not carry keep the defaults of monster_event.
void client::on_monster_spawned(field_reader& in) {
    monster_event e;
    e.kind = monster_spawned;
    e.monster_id = in.u32();
    e.creature = in.text();
    e.position = in.vec3();
    e.facing = in.f32();
    e.health = in.f32();
    e.max_health = in.f32();
    e.slot = in.text();
    e.level = in.u16();
    e.elite = in.flag();
    if (in.ok())
        push_bounded(monster_events_, std::move(e), max_queued_events);
}

void client::on_monster_moved(field_reader& in) { read_monster_move(in); }

void client::on_monsters_moved(field_reader& in) {
    const std::uint16_t n = in.u16();
    // Each move takes its own place in the queue, so a long message can fill it; the moves beyond
    // max_queued_events are dropped.
    for (std::uint32_t i = 0; i < n && in.ok(); ++i)
        read_monster_move(in);
}

void client::read_monster_move(field_reader& in) {
    monster_event e;
    e.kind = monster_moved;
    e.monster_id = in.u32();
    // Unlike read_player_move, this has no record of the unit to fall back on, so a coordinate
    // that is not finite becomes 0.
    e.position = in.vec3();
    e.facing = in.f32();
    if (in.ok())
        push_bounded(monster_events_, std::move(e), max_queued_events);
}

void client::on_monster_hurt(field_reader& in) {
    monster_event e;
    e.kind = monster_hurt;
    e.monster_id = in.u32();
    e.health = in.f32();
    e.amount = in.f32();
    e.source_id = in.u32();
    if (in.ok())
        push_bounded(monster_events_, std::move(e), max_queued_events);
}

void client::on_monster_died(field_reader& in) {
    monster_event e;
    e.kind = monster_died;
    e.monster_id = in.u32();
    e.source_id = in.u32();
    if (in.ok())
        push_bounded(monster_events_, std::move(e), max_queued_events);
}

void client::on_monster_statuses(field_reader& in) {
    monster_event e;
    e.kind = monster_statuses;
    e.monster_id = in.u32();
    // An entry of an unknown kind is left out on its own; the event still goes through with the
    // rest.
    e.statuses = read_status_entries(in);
    if (in.ok())
        push_bounded(monster_events_, std::move(e), max_queued_events);
}

void client::on_world_event(field_reader& in) {
    server_event e;
    e.kind = in.u8();
    e.source_id = in.u32();
    e.target_id = in.u32();
    e.amount = in.f32();
    e.text = in.text();
    e.position = in.vec3();
    e.value = in.f32();
    // Only kinds 0 to 5 are passed on, so whoever takes the queue never meets another.
    if (in.ok() && e.kind <= 5)
        push_bounded(world_events_, std::move(e), max_queued_events);
}

void client::on_area_effect(field_reader& in) {
    area_effect e;
    e.position = in.vec3();
    e.radius = in.f32();
    if (in.ok())
        push_bounded(area_effects_, std::move(e), max_queued_events);
}

void client::on_loot_dropped(field_reader& in) {
    loot_event e;
    e.kind = loot_dropped;
    e.loot_id = in.u32();
    e.position = in.vec3();
    e.item = in.text();
    // The sign is kept by reinterpreting the bits: 0xFFFFFFFF becomes -1. The coins are read the
    // same way with 64 bits.
    e.count = static_cast<std::int32_t>(in.u32());
    e.item_level = in.u8();
    e.coins = static_cast<std::int64_t>(in.u64());
    e.unit_id = in.u32();
    if (in.ok())
        push_bounded(loot_events_, std::move(e), max_queued_events);
}

// Shares loot_events_ with on_loot_dropped, so a drop stays ahead of its pick-up. The fields come
// in another order here: unit_id stands before the item, not at the end, so the two cannot share
// one reading routine.
void client::on_loot_taken(field_reader& in) {
    loot_event e;
    e.kind = loot_taken;
    e.loot_id = in.u32();
    e.unit_id = in.u32();
    e.item = in.text();
    e.count = static_cast<std::int32_t>(in.u32());
    e.item_level = in.u8();
    e.coins = static_cast<std::int64_t>(in.u64());
    if (in.ok())
        push_bounded(loot_events_, std::move(e), max_queued_events);
}

void client::on_experience_gained(field_reader& in) {
    const std::uint64_t gained = in.u64();
    const std::uint64_t total = in.u64();
    const std::uint8_t new_level = in.u8();
    const std::uint64_t needed = in.u64();
    const std::uint64_t within = in.u64();
    const std::uint8_t attribute_points = in.u8();
    const std::uint8_t skill_points = in.u8();
    // The three texts are read as views to avoid building strings that are usually thrown away. A
    // view owns nothing, so a changed text must be copied before the frame's buffer is cleared or
    // reused.
    const std::string_view attribute_text = in.raw().get_string_view();
    const std::string_view school_text = in.raw().get_string_view();
    const std::string_view bar_text = in.raw().get_string_view();
    const std::uint64_t new_honour = in.u64();
    // Nothing has been stored up to here, so a short message leaves all the figures as they were.
    if (!in.ok())
        return;
    honour_ = new_honour;
    // The server repeats these texts with every gain; only a changed one is parsed again.
    if (!experience_texts_.known || attribute_text != experience_texts_.attributes) {
        // The copy must come before the parse, which reads the kept string and not the view.
        experience_texts_.attributes.assign(attribute_text);
        attributes_ = parse_attributes(experience_texts_.attributes);
    }
    if (!experience_texts_.known || school_text != experience_texts_.schools) {
        experience_texts_.schools.assign(school_text);
        school_points_ = parse_school_points(experience_texts_.schools);
    }
    if (!experience_texts_.known || bar_text != experience_texts_.bar) {
        experience_texts_.bar.assign(bar_text);
        action_bar_ = split_bar_slots(experience_texts_.bar);
    }
    // Set only after all three comparisons. The kept texts start out empty, so an empty first text
    // would look unchanged and never be parsed; while this is false, each of them is parsed
    // regardless.
    experience_texts_.known = true;
    // Many gains between two takes stop at the top instead of wrapping round.
    experience_gained_ = gained > std::numeric_limits<std::uint64_t>::max() - experience_gained_
                             ? std::numeric_limits<std::uint64_t>::max()
                             : experience_gained_ + gained;
    stats_changed_ = true;
    // These are current values and simply replace the old ones. Only experience_gained_ adds up
    // from message to message until it is taken.
    level_ = new_level;
    level_experience_needed_ = needed;
    unspent_attribute_points_ = attribute_points;
    level_experience_ = within;
    unspent_skill_points_ = skill_points;
    experience_total_ = total;
}

void client::on_respawn_cost(field_reader& in) {
    const bool costs = in.flag();
    if (in.ok())
        respawn_costs_experience_ = costs;
}

void client::on_inventory(field_reader& in) {
    // Read into a separate object, so a snapshot that fails half way leaves the current inventory
    // and coins untouched.
    quillmere::inventory fresh;
    if (read_inventory(in.raw(), fresh)) {
        inventory_ = std::move(fresh);
        inventory_changed_ = true;
        // Read from inventory_ because fresh has already been moved from. It keeps the character's
        // coins equal to the inventory's.
        my_character_.coins = inventory_.coins();
    }
}

void client::on_travelled(field_reader& in) {
    my_statuses_.clear();
    std::string level = in.text();
    in.u8();
    const bool market = in.flag();
    const bool go_now = in.flag();
    if (!in.ok())
        return;
    level_name_ = level;
    my_character_.level_name = level;
    level_has_market_ = market;
    // Without go_now only the level's name and market flag change. The move comes last because the
    // two assignments above still need the text.
    if (go_now)
        travel_target_ = std::move(level);
}

void client::on_gm_line(field_reader& in) {
    std::string line = in.text();
    if (in.ok())
        push_bounded(gm_lines_, std::move(line), max_text_lines);
}

void client::on_announcement(field_reader& in) {
    // An empty text changes nothing, so the earlier announcement keeps its value.
    std::string text = in.text();
    const float value = in.f32();
    // Applied even when short; a value that is not finite reads as 0, like a missing one.
    if (!text.empty()) {
        std::lock_guard lock(mutex_);  // its accessor reads under the lock
        announcement_ = std::move(text);
        announcement_value_ = value;
    }
}

void client::on_notice(field_reader& in) {
    // An empty text leaves the earlier notice and its time in place, as with announcements.
    std::string text = in.text();
    const float seconds = in.f32();
    if (!text.empty()) {
        std::lock_guard lock(mutex_);  // its accessors read under the lock
        notice_ = std::move(text);
        notice_time_ = seconds;
    }
}

// The count is read while the arguments are evaluated, so the reader stands at the first text when
// read_text_list begins. It is one byte here and two in on_level_access.
void client::on_skins_owned(field_reader& in) { read_text_list(in, in.u8(), skins_owned_); }

void client::on_level_access(field_reader& in) { read_text_list(in, in.u16(), level_access_); }

// n texts, read while ok; the whole list replaces `into` (locked) only when complete.
void client::read_text_list(field_reader& in, std::uint32_t n, std::vector<std::string>& into) {
    // Built without the lock, which is then held just for the move and not for the reading.
    std::vector<std::string> list;
    for (std::uint32_t i = 0; i < n && in.ok(); ++i)
        list.push_back(in.text());
    if (in.ok()) {
        std::lock_guard lock(mutex_);
        into = std::move(list);
    }
}

void client::on_boosts_owned(field_reader& in) {
    // Follows read_text_list, with a count behind each name: complete lists only, and the lock
    // only for the exchange.
    std::vector<boost_entry> list;
    const std::uint8_t n = in.u8();
    for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
        boost_entry b;
        b.name = in.text();
        b.count = in.u8();
        list.push_back(std::move(b));
    }
    if (in.ok()) {
        std::lock_guard lock(mutex_);
        boosts_owned_ = std::move(list);
    }
}

void client::on_skin_worn(field_reader& in) {
    std::string skin = in.text();
    if (in.ok()) {
        std::lock_guard lock(mutex_);
        worn_skin_ = std::move(skin);
    }
}

void client::on_market_page(field_reader& in) {
    const bool mine = in.flag();
    const std::uint16_t n = in.u16();
    std::vector<market_listing> page;
    for (std::uint32_t i = 0; i < n; ++i) {
        market_listing l;
        l.id = in.u64();
        l.seller = in.text();
        l.item = in.text();
        l.item_level = in.u8();
        l.count = in.u32();
        l.price = in.u64();
        in.u64();
        l.sold = in.flag();
        l.mine = in.flag();
        // Checked before the listing is added, so a half-read one never enters the page. The check
        // after the loop then discards the whole page, and the one shown before stays.
        if (!in.ok())
            break;
        page.push_back(std::move(l));
    }
    if (!in.ok())
        return;
    market_page_ = std::move(page);
    market_page_is_mine_ = mine;
    // Set even if the new page equals the old one or is empty, so every complete answer is
    // noticed.
    market_page_changed_ = true;
}

void client::on_market_result(field_reader& in) {
    const bool done = in.flag();
    const std::uint8_t reason = in.u8();
    in.u64();
    // One text carries both outcomes: "done", or "refused: " followed by the wording for the
    // reason. The reason is read in both cases but used only for a refusal, and a later result
    // replaces an earlier one.
    if (in.ok())
        market_result_ = done ? std::string("done") : std::string("refused: ") + refusal_text(reason);
}

void client::on_party_invited(field_reader& in) {
    net::party_invitation invitation;
    invitation.inviter_id = in.u32();
    invitation.inviter_name = in.text();
    invitation.pending = true;
    // The 30 seconds are set here and do not come from the message. A new invitation replaces a
    // pending one and starts with the full time.
    invitation.seconds_left = 30.0f;
    if (in.ok())
        party_invitation_ = std::move(invitation);
}

void client::on_party_roster(field_reader& in) {
    std::vector<party_member> roster;
    const std::uint8_t n = in.u8();
    // Runs the full count, at most 255 rounds, even after a failed read; the check below then
    // throws the roster away.
    for (std::uint32_t i = 0; i < n; ++i) {
        party_member m;
        m.unit_id = in.u32();
        m.name = in.text();
        m.calling = in.text();
        m.health = in.f32();
        m.max_health = in.f32();
        m.position = in.vec3();
        m.level_name = in.text();
        roster.push_back(std::move(m));
    }
    if (in.ok()) {
        // The roster is replaced as a whole, so a count of 0 empties the party. Between rosters
        // on_player_health keeps the members' health up to date.
        party_ = std::move(roster);
        party_changed_ = true;
    }
}

void client::on_bulletin_board(field_reader& in) {
    std::vector<board_player> players;
    const std::uint8_t np = in.u8();
    for (std::uint32_t i = 0; i < np; ++i) {
        board_player p;
        p.name = in.text();
        p.side = in.text();
        p.calling = in.text();
        p.level = in.u16();
        p.honour = static_cast<std::int64_t>(in.u64());
        players.push_back(std::move(p));
    }
    const std::uint64_t place = in.u64();
    in.u64();
    std::vector<board_guild> guilds;
    const std::uint8_t ng = in.u8();
    // The guild list starts right behind the two numbers after the players, and the own guild's
    // fields follow it, so no section can be skipped without reading it.
    for (std::uint32_t i = 0; i < ng && in.ok(); ++i) {
        board_guild g;
        g.name = in.text();
        g.side = in.text();
        g.members = in.u16();
        g.honour = static_cast<std::int64_t>(in.u64());
        guilds.push_back(std::move(g));
    }
    std::string guild_name = in.text();
    const std::uint64_t guild_place = in.u64();
    const std::uint64_t guild_honour = in.u64();
    if (!in.ok())
        return;
    // One lock covers all six fields, so nobody holding mutex_ sees the players of one board
    // beside the guilds of another.
    std::lock_guard lock(mutex_);
    board_players_ = std::move(players);
    board_place_ = place;
    board_guilds_ = std::move(guilds);
    board_guild_name_ = std::move(guild_name);
    board_guild_place_ = guild_place;
    board_guild_honour_ = guild_honour;
}

void client::on_chat(field_reader& in) {
    chat_line line;
    line.channel = in.u8();
    line.sender = in.text();
    line.text = in.text();
    line.from_game_master = in.flag();
    // A line on a channel above chat_news is dropped, as is any new line once max_chat_lines are
    // waiting; the older ones stay.
    if (in.ok() && line.channel <= chat_news && chat_.size() < max_chat_lines)
        chat_.push_back(std::move(line));
}

void client::on_guild_info(field_reader& in) {
    std::string name = in.text();
    // Ranks above 2 are lowered to 2, so 7 is stored as 2; the members' ranks below follow the
    // same rule. The template argument is needed because u8() and the literal 2 have different
    // types.
    const std::uint8_t rank = std::min<std::uint8_t>(in.u8(), 2);
    std::vector<guild_member> members;
    const std::uint16_t n = in.u16();
    for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
        guild_member m;
        m.name = in.text();
        m.calling = in.text();
        m.level = in.u16();
        m.honour = static_cast<std::int64_t>(in.u64());
        m.rank = std::min<std::uint8_t>(in.u8(), 2);
        m.in_game = in.flag();
        members.push_back(std::move(m));
    }
    if (!in.ok())
        return;
    // The name, the rank and the members change under one lock, so they belong to the same message
    // for anyone who reads them under it.
    std::lock_guard lock(mutex_);
    guild_name_ = std::move(name);
    guild_rank_ = rank;
    guild_members_ = std::move(members);
}

void client::on_guild_invited(field_reader& in) {
    net::guild_invitation invitation;
    invitation.inviter_name = in.text();
    invitation.guild_name = in.text();
    if (!in.ok())
        return;
    // Locked only once the message is known to be complete; the new invitation replaces any
    // earlier one.
    std::lock_guard lock(mutex_);
    guild_invitation_ = std::move(invitation);
}

void client::on_guild_news(field_reader& in) {
    std::string line = in.text();
    if (!in.ok())
        return;
    // Must be held across push_bounded, which reads the size and then appends without a lock of
    // its own.
    std::lock_guard lock(mutex_);
    push_bounded(guild_news_, std::move(line), max_text_lines);
}

}  // namespace quillmere::net
