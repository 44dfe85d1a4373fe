#pragma once
// Plain records in which the game-server client keeps what the server reports: the account's
// heroes, the other players in the hero's level, queued creature, world and loot events, and the
// market, party, bulletin-board, chat and guild data the panels show.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/world/status_list.hpp"

namespace quillmere::net {

// One hero of the account; also the client's own `my_character`.
struct character_summary {
    std::uint64_t id = 0;
    std::string name;
    std::string side;
    std::string calling = "magician";
    std::string level_name;
    std::int32_t level = 1;
    std::int64_t coins = 0;
    std::string look_item_1;
    std::uint8_t look_item_1_level = 0;
    std::string look_item_2;
    std::uint8_t look_item_2_level = 0;
    std::string look_armour;
};

struct boost_entry {
    std::string name;
    std::int32_t count = 0;
};

// Another player in the hero's level, keyed by unit id. `tick` moves the shown position and
// facing toward the target ones.
struct player_record {
    std::uint32_t unit_id = 0;
    std::string name;
    std::string side;
    std::string calling = "magician";
    std::string look_item_1;
    std::uint8_t look_item_1_level = 0;
    std::string look_item_2;
    std::uint8_t look_item_2_level = 0;
    std::string look_armour;
    bool is_game_master = false;
    std::string guild;
    std::string skin;
    std::uint8_t movement = 0;
    float health = 0.0f;
    float max_health = 0.0f;
    status_list statuses;
    glm::vec3 shown_position{0.0f};
    float shown_facing = 0.0f;
    glm::vec3 target_position{0.0f};
    float target_facing = 0.0f;
    std::uint8_t look_armour_level = 0;
    // Set when the server tells the gear; the avatars clear it once they have dressed for it.
    bool gear_changed = false;
};

enum monster_event_kind : std::uint32_t {
    monster_spawned = 0,
    monster_moved = 1,
    monster_hurt = 2,
    monster_died = 3,
    monster_statuses = 4,
};

struct monster_event {
    std::uint32_t kind = 0;
    std::uint32_t monster_id = 0;
    std::string creature;
    std::string slot;
    std::int32_t level = 0;
    bool elite = false;
    // x and z on the map; y is a height above the ground.
    glm::vec3 position{0.0f};
    float facing = 0.0f;
    float health = 0.0f;
    float max_health = 0.0f;
    float amount = 0.0f;
    std::uint32_t source_id = 0;
    status_list statuses;
};

// A world event as the server reports it. Kinds: 0 cast finished, 1 hit, 2 died, 3 cast began
// (or cancelled when amount <= 0), 4 reached a level, 5 a number for the damage meters.
struct server_event {
    std::uint8_t kind = 0;
    std::uint32_t source_id = 0;
    std::uint32_t target_id = 0;
    float amount = 0.0f;
    std::string text;
    glm::vec3 position{0.0f};
    float value = 0.0f;
};

enum loot_event_kind : std::uint8_t {
    loot_dropped = 0,
    loot_taken = 1,
};

struct loot_event {
    std::uint8_t kind = 0;
    std::uint32_t loot_id = 0;
    std::uint32_t unit_id = 0;
    glm::vec3 position{0.0f};
    std::string item;
    std::int32_t count = 0;
    std::uint8_t item_level = 0;
    std::int64_t coins = 0;
};

struct area_effect {
    glm::vec3 position{0.0f};
    float radius = 0.0f;
};

struct market_listing {
    std::uint64_t id = 0;
    std::string seller;
    std::string item;
    std::uint8_t item_level = 0;
    std::uint32_t count = 1;
    std::uint64_t price = 0;
    bool sold = false;
    bool mine = false;
};

struct party_invitation {
    std::uint32_t inviter_id = 0;
    std::string inviter_name;
    bool pending = false;
    float seconds_left = 0.0f;
};

struct party_member {
    std::uint32_t unit_id = 0;
    std::string name;
    std::string calling;
    float health = 0.0f;
    float max_health = 0.0f;
    glm::vec3 position{0.0f};
    std::string level_name;
};

struct board_player {
    std::string name;
    std::string side;
    std::string calling;
    std::int32_t level = 1;
    std::int64_t honour = 0;
};

struct board_guild {
    std::string name;
    std::string side;
    std::int32_t members = 1;
    std::int64_t honour = 0;
};

enum chat_channel : std::uint8_t {
    chat_city = 0,
    chat_nearby = 1,
    chat_party = 2,
    chat_world = 3,
    chat_news = 4,
};

struct chat_line {
    std::uint8_t channel = 0;
    std::string sender;
    std::string text;
    bool from_game_master = false;
};

struct guild_member {
    std::string name;
    std::string calling;
    std::int32_t level = 1;
    std::int64_t honour = 0;
    std::uint8_t rank = 0;
    bool in_game = false;
};

struct guild_info {
    std::string name;
    std::uint8_t rank = 0;
    std::vector<guild_member> members;
};

struct guild_invitation {
    std::string inviter_name;
    std::string guild_name;
};

}  // namespace quillmere::net
