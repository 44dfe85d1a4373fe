#pragma once
// The game program's one connection to the game server: the socket thread, the state it shares
// with the main thread, every piece of server state the decoder files, the senders of the
// client's requests and the accessors the frame update, front screen and panels read.
//
// Threads: the socket thread (`run`) shares with the main thread only the members under `mutex_`
// marked "shared" below, plus the atomic state and stop flag. Everything else belongs to the main
// thread; some of it is also read under the mutex so that panels always copy it whole.
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "game/assets/manifest.hpp"
#include "game/content/attributes.hpp"
#include "game/net/client_records.hpp"
#include "game/net/wire.hpp"
#include "game/world/inventory.hpp"
#include "game/world/status_list.hpp"

namespace quillmere::net {

// This machine's clock in milliseconds since 1970; the server's clock is kept as an offset from it.
std::int64_t wall_clock_ms();

class field_reader;

enum class connection_state : std::int32_t {
    offline = 0,
    connecting = 1,
    connected = 2,
    logged_in = 3,
    playing = 4,
    failed = 5,
};

const char* connection_state_name(std::int32_t state);
inline const char* connection_state_name(connection_state state) {
    return connection_state_name(static_cast<std::int32_t>(state));
}
// 1 "officer", 2 "leader", anything else "member".
const char* guild_rank_name(std::uint32_t rank);
// The system's text for an error code, or "error " and the number; no trailing line break.
std::string windows_error_text(std::int32_t code);

// One game-data file and its digest for the hello, as the game-data manifest lists them.
using file_pair = quillmere::data_file_hash;

// What a cast does, as the spell callback codes it: 1 healing, 2 a status, 3 dispel, 4 fetch,
// 5 revive, 0 anything else. A status kind with a value of 0 means none.
struct cast_effect {
    std::uint8_t effect = 0;
    std::uint8_t status_kind = 0;
    float status_value = 0.0f;
};

// Bounds on what the server can make the client hold; a flood is dropped past them.
inline constexpr std::size_t max_chat_lines = 512;
inline constexpr std::size_t max_queued_events = 4096;
inline constexpr std::size_t max_players = 1024;
inline constexpr std::size_t max_text_lines = 512;
// Bytes of received frames waiting for the decoder, each frame's length prefix included: they
// wait in one contiguous buffer, so this is what they cost whatever their sizes. Past it the
// socket thread stops reading and lets TCP hold the server back.
inline constexpr std::size_t max_inbound_bytes = 16u << 20;
// Room the decoder's buffer keeps between frames; a burst beyond it is given back.
inline constexpr std::size_t max_kept_inbound_capacity = 1u << 20;
// Bytes one pass of the socket thread reads at most, so it always comes back to send and stop.
inline constexpr std::size_t max_read_per_pass = 256u << 10;
inline constexpr int connect_timeout_ms = 10000;
inline constexpr int server_lookup_timeout_ms = 5000;
// The longest host name there can be: a longer one names no server, from the settings or the
// website alike, and is refused.
inline constexpr std::size_t host_name_most = 253;
inline constexpr std::uint32_t protocol_number = 44;
inline constexpr std::size_t max_hello_files = 4096;

class client {
public:
    client();
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;
    client(client&&) = delete;
    client& operator=(client&&) = delete;

    // ---- connection
    void connect(const std::string& host, std::uint16_t port);
    void stop();
    void set_server_lookup_url(const std::string& url);
    void set_file_list(std::vector<file_pair> files);
    // Once a frame: notice countdown, the hero's statuses, the party invitation, smoothing.
    void tick(float dt);
    // False (out untouched) until the welcome gave a clock; else the server's time in seconds.
    bool server_time(std::int64_t& seconds) const;
    std::vector<player_record>::iterator update_player(std::uint32_t unit_id, const glm::vec3& position, float facing,
                                                       std::uint8_t movement);
    // Frames the payload and queues it; the state is not consulted.
    void send(const byte_vector& message);
    // Decodes every frame received since the last call (main thread, once a frame).
    void update_from_server();
    // Hands one received payload (type byte first) to the decoder, as the socket thread does.
    void push_inbound(const byte_vector& payload);
    // Whether the decoder has a handler for a message type (the server's types of the id table).
    static bool reads_message(std::uint8_t type);
    // Bytes of received frames waiting for the decoder, length prefixes included (the real cost
    // of a waiting frame, which the socket thread holds under max_inbound_bytes).
    std::size_t inbound_bytes() const;

    // ---- senders (client to server)
    void send_login(const std::string& name, const std::string& password);
    void send_create_account(const std::string& name, const std::string& password);
    void send_login_or_create(bool create, const std::string& name, const std::string& password);
    void send_create_character(const std::string& name, const std::string& side, const std::string& calling);
    void send_enter_world(std::uint64_t character_id);
    void send_move(const glm::vec3& position, float facing, std::uint8_t movement, float dt);
    void send_leave_world();
    void send_report_inventory(const quillmere::inventory& items);
    void send_market_browse(std::uint8_t page);
    void send_market_sell(const std::string& item_id, std::uint8_t level, std::int32_t count, std::int64_t price);
    void send_market_buy(std::uint64_t listing_id);
    void send_market_withdraw(std::uint64_t listing_id);
    void send_travel(const std::string& level_name, const glm::vec3& position, float facing);
    void send_cast_at_monster(const std::string& spell, std::uint32_t monster_id, float amount, const cast_effect& effect);
    void send_cast_at_point(const std::string& spell, const glm::vec3& point, float radius, float amount,
                            const cast_effect& effect);
    void send_cast_at_self(const std::string& spell, float amount, const cast_effect& effect);
    void send_cast_at_player(const std::string& spell, std::uint32_t player_id, float amount, const cast_effect& effect);
    void send_take_loot(std::uint32_t loot_id);
    void send_party_invite(std::uint32_t player_id);
    void send_party_answer(std::uint8_t yes);
    void send_party_leave();
    void send_spend_attribute_point(std::int32_t index);
    void send_spend_skill_point(const std::string& school);
    void send_reset_stats();
    void send_reset_skills();
    void send_spend_point(std::uint8_t kind, const std::string& text);
    void send_set_action_bar(const std::vector<std::string>& bar);
    void send_respawn();
    void send_casting(const std::string& spell, float seconds);
    void send_buy(const std::string& merchant, const std::string& item_id, std::int32_t count);
    void send_sell(const std::string& merchant, const std::string& item_id, std::uint8_t bag_slot, std::int32_t count);
    void send_gm_command(std::uint8_t action, const std::string& target);
    void send_use_item(const std::string& item_id);
    void send_login_token(const std::string& token);
    void send_token_refresh(const std::string& token);
    void send_redeem_boost(const std::string& boost, std::uint64_t character_id);
    void send_guild_create(const std::string& name);
    void send_guild_invite(const std::string& player);
    void send_guild_answer(std::uint8_t yes);
    void send_guild_leave();
    void send_guild_kick(const std::string& member);
    void send_guild_promote(const std::string& member, std::uint8_t rank);
    void send_wear_skin(const std::string& skin);
    void send_cancel_status(const std::string& status);
    void send_rest(std::uint8_t sitting);
    void send_ask_board();
    void send_chat(std::uint8_t channel, const std::string& text);

    // ---- copies and takes under the lock
    std::string error_text() const;
    std::string login_token() const;
    std::string worn_skin() const;
    std::vector<std::string> skins_owned() const;
    std::vector<boost_entry> boosts_owned() const;
    std::vector<std::string> level_access() const;
    guild_info guild() const;
    net::guild_invitation guild_invitation() const;
    std::vector<std::string> take_guild_news();
    void take_guild_news(std::vector<std::string>& into);
    std::string notice_text() const;
    float notice_time() const;
    void clear_notice();
    std::string take_announcement(float& value);

    // ---- takes without the lock
    std::vector<monster_event> take_monster_events() { return std::exchange(monster_events_, {}); }
    std::vector<chat_line> take_chat() { return std::exchange(chat_, {}); }
    std::vector<server_event> take_world_events() { return std::exchange(world_events_, {}); }
    std::vector<area_effect> take_area_effects() { return std::exchange(area_effects_, {}); }
    std::vector<loot_event> take_loot_events() { return std::exchange(loot_events_, {}); }
    std::vector<std::string> take_gm_lines() { return std::exchange(gm_lines_, {}); }
    // The same takes, handing the queue over without losing room: `into` receives the queue and
    // its old storage, emptied, becomes the client's next queue, so a steady frame allocates nothing.
    void take_monster_events(std::vector<monster_event>& into) { hand_over(monster_events_, into); }
    void take_chat(std::vector<chat_line>& into) { hand_over(chat_, into); }
    void take_world_events(std::vector<server_event>& into) { hand_over(world_events_, into); }
    void take_area_effects(std::vector<area_effect>& into) { hand_over(area_effects_, into); }
    void take_loot_events(std::vector<loot_event>& into) { hand_over(loot_events_, into); }
    void take_gm_lines(std::vector<std::string>& into) { hand_over(gm_lines_, into); }
    std::string take_travel_target() { return std::exchange(travel_target_, {}); }
    std::string take_market_result() { return std::exchange(market_result_, {}); }
    void take_experience(std::uint64_t& gained, std::uint64_t& total);
    bool take_start_position(glm::vec3& position);
    bool take_entered_world() { return std::exchange(entered_world_, false); }
    // How many times the server has put us in the world since the start: an answer to an
    // enter-world, also one whose level could not be shown.
    std::uint64_t world_entries() const { return world_entries_; }
    bool take_stats_changed() { return std::exchange(stats_changed_, false); }
    bool take_party_changed() { return std::exchange(party_changed_, false); }
    bool take_inventory_changed() { return std::exchange(inventory_changed_, false); }
    bool take_market_page_changed() { return std::exchange(market_page_changed_, false); }

    // ---- plain reads (main thread)
    connection_state state() const { return static_cast<connection_state>(state_.load()); }
    // Refusals decoded so far: a new refusal shows even when its text repeats the last one.
    std::uint32_t refusal_count() const { return refusals_; }
    const std::vector<character_summary>& characters() const { return characters_; }
    const std::vector<player_record>& players() const { return players_; }
    std::vector<player_record>& players() { return players_; }
    const character_summary& my_character() const { return my_character_; }
    std::uint32_t my_unit_id() const { return my_unit_id_; }
    const std::string& level_name() const { return level_name_; }
    bool level_has_market() const { return level_has_market_; }
    const quillmere::inventory& inventory() const { return inventory_; }
    const std::vector<party_member>& party() const { return party_; }
    const net::party_invitation& party_invitation() const { return party_invitation_; }
    float my_health() const { return my_health_; }
    float my_health_max() const { return my_health_max_; }
    const status_list& my_statuses() const { return my_statuses_; }
    std::int32_t level() const { return level_; }
    std::uint64_t honour() const { return honour_; }
    std::uint64_t level_experience_needed() const { return level_experience_needed_; }
    std::uint64_t level_experience() const { return level_experience_; }
    std::int32_t unspent_attribute_points() const { return unspent_attribute_points_; }
    std::int32_t unspent_skill_points() const { return unspent_skill_points_; }
    const quillmere::attributes& attributes() const { return attributes_; }
    const std::map<std::string, std::int32_t>& school_points() const { return school_points_; }
    const std::vector<std::string>& action_bar() const { return action_bar_; }
    bool respawn_costs_experience() const { return respawn_costs_experience_; }
    bool is_game_master() const { return is_game_master_; }
    const std::vector<market_listing>& market_page() const { return market_page_; }
    bool market_page_is_mine() const { return market_page_is_mine_; }
    const std::vector<board_player>& board_players() const { return board_players_; }
    std::uint64_t board_place() const { return board_place_; }
    const std::vector<board_guild>& board_guilds() const { return board_guilds_; }
    const std::string& board_guild_name() const { return board_guild_name_; }
    std::uint64_t board_guild_place() const { return board_guild_place_; }
    std::uint64_t board_guild_honour() const { return board_guild_honour_; }

private:
    friend struct decoder_table;

    template <typename T>
    static void hand_over(std::vector<T>& queue, std::vector<T>& into) {
        into.clear();
        into.swap(queue);
    }

    // Socket thread body: lookup, connect, hello, then send and receive until stop or failure.
    void run();
    // Error text and state 5 in one locked step (socket thread).
    void fail(const std::string& text);
    // Moves the state unless the connection is offline or failed, which only connect may leave.
    bool advance_state(connection_state to);
    void reset_party_invitation();
    bool playing() const { return state_.load() == static_cast<std::int32_t>(connection_state::playing); }
    void send_cast(const std::string& spell, std::uint8_t target_kind, std::uint32_t target_id, const glm::vec3& point,
                   float radius, float amount, const cast_effect& effect);
    void decode(const std::uint8_t* data, std::size_t size);
    // Message handlers of the decoder, one per server message (client_decoder.cpp).
    void on_welcome(field_reader& in);
    void on_refused(field_reader& in);
    void on_logged_in(field_reader& in);
    void on_character_list(field_reader& in);
    void on_entered_world(field_reader& in);
    void on_player_joined(field_reader& in);
    void on_player_left(field_reader& in);
    void on_player_moved(field_reader& in);
    void on_players_moved(field_reader& in);
    void on_player_geared(field_reader& in);
    void on_player_guild(field_reader& in);
    void on_player_health(field_reader& in);
    void on_player_statuses(field_reader& in);
    void on_monster_spawned(field_reader& in);
    void on_monster_moved(field_reader& in);
    void on_monsters_moved(field_reader& in);
    void on_monster_hurt(field_reader& in);
    void on_monster_died(field_reader& in);
    void on_monster_statuses(field_reader& in);
    void on_world_event(field_reader& in);
    void on_area_effect(field_reader& in);
    void on_loot_dropped(field_reader& in);
    void on_loot_taken(field_reader& in);
    void on_experience_gained(field_reader& in);
    void on_respawn_cost(field_reader& in);
    void on_inventory(field_reader& in);
    void on_travelled(field_reader& in);
    void on_gm_line(field_reader& in);
    void on_announcement(field_reader& in);
    void on_notice(field_reader& in);
    void on_skins_owned(field_reader& in);
    void on_level_access(field_reader& in);
    void on_boosts_owned(field_reader& in);
    void on_skin_worn(field_reader& in);
    void on_market_page(field_reader& in);
    void on_market_result(field_reader& in);
    void on_party_invited(field_reader& in);
    void on_party_roster(field_reader& in);
    void on_bulletin_board(field_reader& in);
    void on_chat(field_reader& in);
    void on_guild_info(field_reader& in);
    void on_guild_invited(field_reader& in);
    void on_guild_news(field_reader& in);
    void read_player_move(field_reader& in);
    void read_monster_move(field_reader& in);
    void read_text_list(field_reader& in, std::uint32_t n, std::vector<std::string>& into);

    // Connection, shared with the socket thread
    std::thread socket_thread_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<std::int32_t> state_{0};
    mutable std::mutex mutex_;
    std::string host_;                 // shared
    std::string server_lookup_url_;    // shared
    std::uint16_t port_ = 0;           // shared
    std::string error_;                // shared
    std::uint32_t refusals_ = 0;       // main thread
    byte_vector outbound_;             // shared
    byte_vector inbound_;              // shared: whole frames, each with its length prefix
    byte_vector decoding_;             // main thread: the frames being decoded, swapped with inbound_
    std::bitset<256> non_finite_reported_;  // message types already reported for a non-finite float

    // Account and heroes
    std::vector<character_summary> characters_;
    std::vector<player_record> players_;
    character_summary my_character_;
    std::uint32_t my_unit_id_ = 0;
    std::string level_name_;
    bool level_has_market_ = false;
    bool entered_world_ = false;
    std::uint64_t world_entries_ = 0;
    quillmere::inventory inventory_;
    bool inventory_changed_ = false;

    // Queues the frame update takes every frame
    std::vector<monster_event> monster_events_;
    std::vector<chat_line> chat_;
    std::vector<server_event> world_events_;
    std::vector<area_effect> area_effects_;
    std::vector<loot_event> loot_events_;
    std::uint64_t experience_gained_ = 0;
    std::uint64_t experience_total_ = 0;

    // The hero and the party
    std::vector<party_member> party_;
    bool party_changed_ = false;
    net::party_invitation party_invitation_;
    float my_health_ = 0.0f;
    float my_health_max_ = 0.0f;
    status_list my_statuses_;
    std::int32_t level_ = 1;
    std::uint64_t honour_ = 0;

    // Bulletin board (written under the lock)
    std::vector<board_player> board_players_;
    std::uint64_t board_place_ = 0;
    std::vector<board_guild> board_guilds_;
    std::string board_guild_name_;
    std::uint64_t board_guild_place_ = 0;
    std::uint64_t board_guild_honour_ = 0;

    // Guild, clock and store
    std::string guild_name_;                  // locked
    std::uint8_t guild_rank_ = 0;             // locked
    std::vector<guild_member> guild_members_;  // locked
    net::guild_invitation guild_invitation_;  // locked
    std::vector<std::string> guild_news_;     // locked
    bool respawn_costs_experience_ = true;
    bool is_game_master_ = false;
    bool has_clock_ = false;
    std::int64_t clock_offset_ms_ = 0;
    std::int64_t clock_minutes_ = 0;
    std::vector<std::string> skins_owned_;    // locked
    std::vector<file_pair> file_list_;        // shared
    std::string worn_skin_;                   // locked
    std::vector<boost_entry> boosts_owned_;   // locked
    std::vector<std::string> level_access_;   // locked
    std::string login_token_;                 // locked
    std::vector<std::string> gm_lines_;
    std::string travel_target_;

    // The hero's figures
    std::uint64_t level_experience_needed_ = 0;
    std::uint64_t level_experience_ = 0;
    std::int32_t unspent_attribute_points_ = 0;
    std::int32_t unspent_skill_points_ = 0;
    quillmere::attributes attributes_;
    std::map<std::string, std::int32_t> school_points_;
    std::vector<std::string> action_bar_;
    bool stats_changed_ = false;
    // The texts the figures above were last parsed from.
    struct {
        bool known = false;
        std::string attributes;
        std::string schools;
        std::string bar;
    } experience_texts_;

    // Market, announcements and notices
    std::vector<market_listing> market_page_;
    bool market_page_is_mine_ = false;
    bool market_page_changed_ = false;
    std::string market_result_;
    std::string announcement_;         // locked
    float announcement_value_ = 0.0f;  // locked
    std::string notice_;               // locked
    float notice_time_ = 0.0f;         // locked

    // Movement reporting
    float move_report_timer_ = 0.0f;
    glm::vec3 last_sent_position_{0.0f};
    float last_sent_facing_ = 0.0f;
    std::uint8_t last_sent_motion_ = 0;
    bool move_sent_ = false;
    glm::vec3 start_position_{0.0f};
    bool start_position_pending_ = false;
};

}  // namespace quillmere::net
