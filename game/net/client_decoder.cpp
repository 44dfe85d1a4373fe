// The decoder of the server's messages: takes the received frames once a frame and files what
// they say into the client's state and queues. A message that is short, or that carries a float
// that is not finite, is dropped (or partly applied where a message's rules say so).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "game/content/action_bar.hpp"
#include "game/content/attributes.hpp"
#include "game/content/skills.hpp"
#include "game/net/client.hpp"
#include "game/net/inventory_snapshot.hpp"

namespace quillmere::net {

namespace {

// The message reader with one more rule: a float that is not finite (NaN, infinity) makes the
// message count as short, so such a value is never applied.
class field_reader {
public:
    explicit field_reader(const byte_vector& payload) : r_(payload) {}

    bool ok() const { return r_.ok() && finite_; }
    message_reader& raw() { return r_; }
    std::uint8_t u8() { return r_.get_u8(); }
    std::uint16_t u16() { return r_.get_u16(); }
    std::uint32_t u32() { return r_.get_u32(); }
    std::uint64_t u64() { return r_.get_u64(); }
    std::string text() { return r_.get_string(); }
    bool flag() { return r_.get_u8() != 0; }
    float f32() {
        const float v = r_.get_f32();
        if (!std::isfinite(v)) {
            finite_ = false;
            return 0.0f;
        }
        return v;
    }
    void mark_not_finite() { finite_ = false; }
    glm::vec3 vec3() {
        const float x = f32();
        const float y = f32();
        const float z = f32();
        return {x, y, z};
    }

private:
    message_reader r_;
    bool finite_ = true;
};

template <typename T>
void push_bounded(std::vector<T>& queue, T&& item, std::size_t cap) {
    if (queue.size() < cap)
        queue.push_back(std::forward<T>(item));
}

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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
    e.pending = 0.0f;
    e.stacking = false;
    e.marked = false;
    if (kind < status_kind_count && in.ok())
        into.add(e);
}

status_list read_status_entries(field_reader& in) {
    status_list list;
    const std::uint8_t n = in.u8();
    for (std::uint32_t i = 0; i < n; ++i)
        read_status_entry(in, list);
    return list;
}

template <typename Records>
auto find_unit(Records& records, std::uint32_t unit_id) {
    return std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.unit_id == unit_id; });
}

}  // namespace

void client::update_from_server() {
    std::vector<byte_vector> frames;
    {
        std::lock_guard lock(mutex_);
        frames.swap(inbound_);
        inbound_bytes_ = 0;
    }
    for (const auto& payload : frames)
        decode(payload);
}

void client::decode(const byte_vector& payload) {
    field_reader in(payload);
    if (!in.raw().ok())
        return;
    switch (in.raw().type()) {
    case 64: {  // welcome
        in.u32();
        const std::uint64_t server_ms = in.u64();
        const std::uint64_t minutes = in.u64();
        // A clock past the signed range cannot be a real time: no clock rather than a wrapped one.
        if (in.ok() && server_ms <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            std::int64_t offset = 0;
            if (!__builtin_sub_overflow(static_cast<std::int64_t>(server_ms), wall_clock_ms(), &offset)) {
                clock_offset_ms_ = offset;
                clock_minutes_ = static_cast<std::int64_t>(minutes);
                has_clock_ = true;
            }
        }
        advance_state(connection_state::connected);
        break;
    }
    case 65: {  // refused
        in.u8();
        std::string text = in.text();
        std::lock_guard lock(mutex_);
        error_ = std::move(text);
        break;
    }
    case 66: {  // logged in
        in.u64();
        in.text();
        const bool gm = in.flag();
        is_game_master_ = gm && in.ok();
        advance_state(connection_state::logged_in);
        break;
    }
    case 67: {  // character list
        my_statuses_.clear();
        characters_.clear();
        const std::uint16_t n = in.u16();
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
        break;
    }
    case 68: {  // entered world
        my_statuses_.clear();
        my_unit_id_ = in.u32();
        my_character_.id = in.u64();
        my_character_.name = in.text();
        my_character_.side = in.text();
        my_character_.calling = in.text();
        level_name_ = in.text();
        my_character_.level_name = level_name_;
        // Filed as read; a start that is not finite is never taken and the message counts as short.
        const glm::vec3 start = in.raw().get_vec3();
        if (std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(start.z)) {
            start_position_ = start;
            start_position_pending_ = start.x != 0.0f || start.z != 0.0f;
        } else {
            in.mark_not_finite();
        }
        in.u8();
        level_has_market_ = in.flag();
        if (in.ok() && advance_state(connection_state::playing)) {
            entered_world_ = true;
            players_.clear();
        }
        break;
    }
    case 69: {  // player joined
        player_record p;
        p.unit_id = in.u32();
        p.name = in.text();
        p.side = in.text();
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
        in.u8();
        p.skin = in.text();
        p.is_game_master = in.flag();
        p.guild = in.text();
        if (!in.ok())
            break;
        if (auto it = find_unit(players_, p.unit_id); it != players_.end())
            *it = std::move(p);
        else
            push_bounded(players_, std::move(p), max_players);
        break;
    }
    case 70: {  // player left
        const std::uint32_t id = in.u32();
        std::erase_if(players_, [&](const player_record& p) { return p.unit_id == id; });
        break;
    }
    case 71: {  // player moved
        const std::uint32_t id = in.u32();
        const glm::vec3 position = in.vec3();
        const float facing = in.f32();
        const std::uint8_t movement = in.u8();
        if (in.ok())
            update_player(id, position, facing, movement);
        break;
    }
    case 99: {  // players moved
        const std::uint16_t n = in.u16();
        for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
            const std::uint32_t id = in.u32();
            const glm::vec3 position = in.vec3();
            const float facing = in.f32();
            const std::uint8_t movement = in.u8();
            if (in.ok())
                update_player(id, position, facing, movement);
        }
        break;
    }
    case 78: {  // player geared
        const std::uint32_t id = in.u32();
        std::string calling = in.text();
        std::string item_1 = in.text();
        const std::uint8_t item_1_level = in.u8();
        std::string item_2 = in.text();
        const std::uint8_t item_2_level = in.u8();
        std::string armour = in.text();
        in.u8();
        std::string skin = in.text();
        if (!in.ok())
            break;
        if (auto it = find_unit(players_, id); it != players_.end()) {
            it->calling = std::move(calling);
            it->look_item_1 = std::move(item_1);
            it->look_item_1_level = item_1_level;
            it->look_item_2 = std::move(item_2);
            it->look_item_2_level = item_2_level;
            it->look_armour = std::move(armour);
            it->skin = std::move(skin);
        }
        break;
    }
    case 109: {  // player guild
        const std::uint32_t id = in.u32();
        std::string guild = in.text();
        if (!in.ok())
            break;
        if (auto it = find_unit(players_, id); it != players_.end())
            it->guild = std::move(guild);
        break;
    }
    case 88: {  // player health
        const std::uint32_t id = in.u32();
        const float health = in.f32();
        const float max_health = in.f32();
        if (!in.ok())
            break;
        if (id == my_unit_id_) {
            my_health_ = health;
            my_health_max_ = max_health;
        }
        if (auto it = find_unit(players_, id); it != players_.end()) {
            it->health = health;
            it->max_health = max_health;
        }
        if (auto it = find_unit(party_, id); it != party_.end()) {
            it->health = health;
            it->max_health = max_health;
        }
        break;
    }
    case 89: {  // player statuses
        const std::uint32_t id = in.u32();
        status_list list = read_status_entries(in);
        if (!in.ok())
            break;
        if (id == my_unit_id_)
            my_statuses_ = list;
        if (auto it = find_unit(players_, id); it != players_.end())
            it->statuses = list;
        break;
    }
    case 79: {  // monster spawned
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
        break;
    }
    case 80: {  // monster moved
        monster_event e;
        e.kind = monster_moved;
        e.monster_id = in.u32();
        e.position = in.vec3();
        e.facing = in.f32();
        if (in.ok())
            push_bounded(monster_events_, std::move(e), max_queued_events);
        break;
    }
    case 100: {  // monsters moved
        const std::uint16_t n = in.u16();
        for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
            monster_event e;
            e.kind = monster_moved;
            e.monster_id = in.u32();
            e.position = in.vec3();
            e.facing = in.f32();
            if (in.ok())
                push_bounded(monster_events_, std::move(e), max_queued_events);
        }
        break;
    }
    case 81: {  // monster hurt
        monster_event e;
        e.kind = monster_hurt;
        e.monster_id = in.u32();
        e.health = in.f32();
        e.amount = in.f32();
        e.source_id = in.u32();
        if (in.ok())
            push_bounded(monster_events_, std::move(e), max_queued_events);
        break;
    }
    case 82: {  // monster died
        monster_event e;
        e.kind = monster_died;
        e.monster_id = in.u32();
        e.source_id = in.u32();
        if (in.ok())
            push_bounded(monster_events_, std::move(e), max_queued_events);
        break;
    }
    case 110: {  // monster statuses
        monster_event e;
        e.kind = monster_statuses;
        e.monster_id = in.u32();
        e.statuses = read_status_entries(in);
        if (in.ok())
            push_bounded(monster_events_, std::move(e), max_queued_events);
        break;
    }
    case 72: {  // world event
        server_event e;
        e.kind = in.u8();
        e.source_id = in.u32();
        e.target_id = in.u32();
        e.amount = in.f32();
        e.text = in.text();
        e.position = in.vec3();
        e.value = in.f32();
        if (in.ok() && e.kind <= 5)
            push_bounded(world_events_, std::move(e), max_queued_events);
        break;
    }
    case 90: {  // area effect
        area_effect e;
        e.position = in.vec3();
        e.radius = in.f32();
        if (in.ok())
            push_bounded(area_effects_, std::move(e), max_queued_events);
        break;
    }
    case 83: {  // loot dropped
        loot_event e;
        e.kind = loot_dropped;
        e.loot_id = in.u32();
        e.position = in.vec3();
        e.item = in.text();
        e.count = static_cast<std::int32_t>(in.u32());
        e.item_level = in.u8();
        e.coins = static_cast<std::int64_t>(in.u64());
        e.unit_id = in.u32();
        if (in.ok())
            push_bounded(loot_events_, std::move(e), max_queued_events);
        break;
    }
    case 84: {  // loot taken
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
        break;
    }
    case 85: {  // experience gained
        const std::uint64_t gained = in.u64();
        const std::uint64_t total = in.u64();
        const std::uint8_t new_level = in.u8();
        const std::uint64_t needed = in.u64();
        const std::uint64_t within = in.u64();
        const std::uint8_t attribute_points = in.u8();
        const std::uint8_t skill_points = in.u8();
        const std::string attribute_text = in.text();
        const std::string school_text = in.text();
        const std::string bar_text = in.text();
        const std::uint64_t new_honour = in.u64();
        if (!in.ok())
            break;
        honour_ = new_honour;
        attributes_ = parse_attributes(attribute_text);
        school_points_ = parse_school_points(school_text);
        action_bar_ = split_bar_slots(bar_text);
        // Many gains between two takes stop at the top instead of wrapping round.
        experience_gained_ = gained > std::numeric_limits<std::uint64_t>::max() - experience_gained_
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : experience_gained_ + gained;
        stats_changed_ = true;
        level_ = new_level;
        level_experience_needed_ = needed;
        unspent_attribute_points_ = attribute_points;
        level_experience_ = within;
        unspent_skill_points_ = skill_points;
        experience_total_ = total;
        break;
    }
    case 91: {  // respawn costs experience
        const bool costs = in.flag();
        if (in.ok())
            respawn_costs_experience_ = costs;
        break;
    }
    case 74: {  // inventory
        quillmere::inventory fresh;
        if (read_inventory(in.raw(), fresh)) {
            inventory_ = std::move(fresh);
            inventory_changed_ = true;
            my_character_.coins = inventory_.coins();
        }
        break;
    }
    case 77: {  // travelled
        my_statuses_.clear();
        std::string level = in.text();
        in.u8();
        const bool market = in.flag();
        const bool go_now = in.flag();
        if (!in.ok())
            break;
        level_name_ = level;
        my_character_.level_name = level;
        level_has_market_ = market;
        if (go_now)
            travel_target_ = std::move(level);
        break;
    }
    case 92: {  // game-master line
        std::string line = in.text();
        if (in.ok())
            push_bounded(gm_lines_, std::move(line), max_text_lines);
        break;
    }
    case 93: {  // announcement
        std::string text = in.text();
        const float value = in.f32();
        // Applied even when short; a value that is not finite reads as 0, like a missing one.
        if (!text.empty()) {
            announcement_ = std::move(text);
            announcement_value_ = value;
        }
        break;
    }
    case 94: {  // notice
        std::string text = in.text();
        const float seconds = in.f32();
        if (!text.empty()) {
            notice_ = std::move(text);
            notice_time_ = seconds;
        }
        break;
    }
    case 101: {  // skins owned
        std::vector<std::string> list;
        const std::uint8_t n = in.u8();
        for (std::uint32_t i = 0; i < n && in.ok(); ++i)
            list.push_back(in.text());
        if (in.ok()) {
            std::lock_guard lock(mutex_);
            skins_owned_ = std::move(list);
        }
        break;
    }
    case 103: {  // level access
        std::vector<std::string> list;
        const std::uint16_t n = in.u16();
        for (std::uint32_t i = 0; i < n && in.ok(); ++i)
            list.push_back(in.text());
        if (in.ok()) {
            std::lock_guard lock(mutex_);
            level_access_ = std::move(list);
        }
        break;
    }
    case 104: {  // boosts owned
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
        break;
    }
    case 108: {  // skin worn
        std::string skin = in.text();
        if (in.ok()) {
            std::lock_guard lock(mutex_);
            worn_skin_ = std::move(skin);
        }
        break;
    }
    case 75: {  // market page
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
            if (!in.ok())
                break;
            page.push_back(std::move(l));
        }
        if (!in.ok())
            break;
        market_page_ = std::move(page);
        market_page_is_mine_ = mine;
        market_page_changed_ = true;
        break;
    }
    case 76: {  // market result
        const bool done = in.flag();
        const std::uint8_t reason = in.u8();
        in.u64();
        if (in.ok())
            market_result_ = done ? std::string("done") : std::string("refused: ") + refusal_text(reason);
        break;
    }
    case 86: {  // party invited
        net::party_invitation invitation;
        invitation.inviter_id = in.u32();
        invitation.inviter_name = in.text();
        invitation.pending = true;
        invitation.seconds_left = 30.0f;
        if (in.ok())
            party_invitation_ = std::move(invitation);
        break;
    }
    case 87: {  // party roster
        std::vector<party_member> roster;
        const std::uint8_t n = in.u8();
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
            party_ = std::move(roster);
            party_changed_ = true;
        }
        break;
    }
    case 98: {  // bulletin board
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
            break;
        std::lock_guard lock(mutex_);
        board_players_ = std::move(players);
        board_place_ = place;
        board_guilds_ = std::move(guilds);
        board_guild_name_ = std::move(guild_name);
        board_guild_place_ = guild_place;
        board_guild_honour_ = guild_honour;
        break;
    }
    case 102: {  // chat
        chat_line line;
        line.channel = in.u8();
        line.sender = in.text();
        line.text = in.text();
        line.from_game_master = in.flag();
        if (in.ok() && line.channel <= chat_news && chat_.size() < max_chat_lines)
            chat_.push_back(std::move(line));
        break;
    }
    case 105: {  // guild info
        std::string name = in.text();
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
            break;
        std::lock_guard lock(mutex_);
        guild_name_ = std::move(name);
        guild_rank_ = rank;
        guild_members_ = std::move(members);
        break;
    }
    case 106: {  // guild invited
        net::guild_invitation invitation;
        invitation.inviter_name = in.text();
        invitation.guild_name = in.text();
        if (!in.ok())
            break;
        std::lock_guard lock(mutex_);
        guild_invitation_ = std::move(invitation);
        break;
    }
    case 107: {  // guild news
        std::string line = in.text();
        if (!in.ok())
            break;
        std::lock_guard lock(mutex_);
        push_bounded(guild_news_, std::move(line), max_text_lines);
        break;
    }
    default:  // pong, the client's own types and everything unknown
        break;
    }
}

}  // namespace quillmere::net
