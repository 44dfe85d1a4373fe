/*
 * Runs the life of the connection on the main thread and guards what the socket thread shares with
 * it. `connect` joins any earlier socket thread, clears the old session and starts `run`; `stop`
 * asks that thread to end and waits for it. In between, `send` appends frames to one byte queue
 * and `push_inbound` to another, both under `mutex_`. `tick` moves timers and player smoothing on
 * each frame. Accessors marked as locked copy or take whole values, while the last few touch
 * main-thread members without the mutex.
 */
#include "game/net/client.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "game/content/action_bar.hpp"
#include "platform/socket.hpp"

namespace quillmere::net {

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Adds without signed overflow: the result sticks at the nearest limit instead.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Addition overflows only when both operands have the same sign, so the sign of `b` alone
    // tells which limit was passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // An overflowing product has no zero operand, so differing signs mean it fell below the
    // minimum and equal signs that it passed the maximum.
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

}  // namespace

const char* connection_state_name(std::int32_t state) {
    switch (state) {
    case 0: return "offline";
    case 1: return "connecting";
    case 2: return "connected";
    case 3: return "logged in";
    case 4: return "playing";
    case 5: return "failed";
    default: return "unknown";
    }
}

const char* guild_rank_name(std::uint32_t rank) {
    // Only the low byte counts: 0x102 gives "leader", just as 2 does.
    switch (rank & 0xFFu) {
    case 1: return "officer";
    case 2: return "leader";
    default: return "member";
    }
}

std::string windows_error_text(std::int32_t code) {
    std::string text = platform::error_text(code);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// The bar begins with `bar_slot_count` empty texts rather than no slots.
client::client() : action_bar_(bar_slot_count) {}

// The thread's lambda holds `this`, and destroying a joinable std::thread ends the program, so it
// must be joined before the members go.
client::~client() { stop(); }

void client::connect(const std::string& host, std::uint16_t port) {
    stop_requested_.exchange(true);
    if (socket_thread_.joinable())
        socket_thread_.join();
    state_.exchange(static_cast<std::int32_t>(connection_state::offline));
    {
        std::lock_guard lock(mutex_);
        host_ = host;
        port_ = port;
        error_.clear();
        outbound_ = {};
        inbound_ = {};
    }
    // These members are cleared without the mutex: they belong to the main thread, and no socket
    // thread runs at this point.
    characters_.clear();
    players_.clear();
    party_.clear();
    reset_party_invitation();
    my_character_ = character_summary{};
    level_name_.clear();
    entered_world_ = false;
    // Lowered only after the join; any earlier, the old thread could miss the request and the join
    // might never return.
    stop_requested_.exchange(false);
    // Set before the thread starts, because `advance_state` refuses to move on from offline.
    state_.exchange(static_cast<std::int32_t>(connection_state::connecting));
    socket_thread_ = std::thread([this] { run(); });
}

// Blocks until `run` returns. The state ends as offline even after a failure, but the error text
// stays readable until the next `connect`.
void client::stop() {
    stop_requested_.exchange(true);
    if (socket_thread_.joinable())
        socket_thread_.join();
    state_.exchange(static_cast<std::int32_t>(connection_state::offline));
}

// `connect` does not clear this address or the file list, so one call serves later connections
// too.
void client::set_server_lookup_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    server_lookup_url_ = url;
}

void client::set_file_list(std::vector<file_pair> files) {
    std::lock_guard lock(mutex_);
    file_list_ = std::move(files);
}

bool client::advance_state(connection_state to) {
    std::int32_t current = state_.load();
    for (;;) {
        if (current == static_cast<std::int32_t>(connection_state::offline) ||
            current == static_cast<std::int32_t>(connection_state::failed))
            return false;
        // A failed exchange reloads `current`, and the loop tests it again. A failure set by the
        // other thread after the first load is therefore seen and not overwritten.
        if (state_.compare_exchange_weak(current, static_cast<std::int32_t>(to)))
            return true;
    }
}

// The `net::` is needed because inside the class the plain name means the accessor.
void client::reset_party_invitation() { party_invitation_ = net::party_invitation{}; }

void client::tick(float dt) {
    {
        // Read under the lock by notice_time(), so written under it too.
        std::lock_guard lock(mutex_);
        if (notice_time_ > 0.0f) {
            notice_time_ -= dt;
            // Written as a negation so that a NaN also becomes 0. The text itself stays until it
            // is replaced or `clear_notice` runs.
            if (!(notice_time_ > 0.0f))
                notice_time_ = 0.0f;
        }
    }
    std::vector<status_tick> ticks;
    my_statuses_.update(dt, ticks);
    if (party_invitation_.pending) {
        party_invitation_.seconds_left -= dt;
        if (party_invitation_.seconds_left <= 0.0f)
            reset_party_invitation();
    }
    // The share of the remaining distance covered this frame: 0.2 at 60 frames a second, and the
    // whole of it once a frame lasts 1/12 second or more.
    const float k = std::clamp(12.0f * dt, 0.0f, 1.0f);
    for (auto& p : players_) {
        p.shown_position += (p.target_position - p.shown_position) * k;
        // Takes the shorter way round. From 350 to 10 the sum is 200, so `d` is 20 rather than
        // -340; with `k` at 0.2 the shown facing becomes 354.
        const float d = std::fmod(p.target_facing - p.shown_facing + 540.0f, 360.0f) - 180.0f;
        p.shown_facing = std::fmod(p.shown_facing + d * k + 360.0f, 360.0f);
    }
}

bool client::server_time(std::int64_t& seconds) const {
    if (!has_clock_)
        return false;
    const std::int64_t ms = saturating_add(wall_clock_ms(), clock_offset_ms_);
    // The offset is in milliseconds and `clock_minutes_` in minutes. A sum of 12500 ms with 60
    // minutes gives 12 + 3600 = 3612 seconds.
    seconds = saturating_add(ms / 1000, saturating_mul(clock_minutes_, 60));
    return true;
}

// Sets only the targets, which `tick` then eases the shown values towards. An unknown id changes
// nothing and returns `players_.end()`, so check the result before using it. Movement codes of 6
// and above are stored as 0.
std::vector<player_record>::iterator client::update_player(std::uint32_t unit_id, const glm::vec3& position,
                                                           float facing, std::uint8_t movement) {
    auto it = std::find_if(players_.begin(), players_.end(), [&](const player_record& p) { return p.unit_id == unit_id; });
    if (it != players_.end()) {
        it->target_position = position;
        it->movement = movement < 6 ? movement : 0;
        it->target_facing = facing;
    }
    return it;
}

void client::send(const byte_vector& message) {
    // Framed before locking to keep the lock short; the whole frame is then appended in one step,
    // so frames never mix.
    byte_vector frame = frame_message(message);
    std::lock_guard lock(mutex_);
    outbound_.insert(outbound_.end(), frame.begin(), frame.end());
}

void client::push_inbound(const byte_vector& payload) {
    std::lock_guard lock(mutex_);
    // Prefix and payload go in under one lock, so the decoder cannot swap the buffer out between
    // them.
    put_u32(inbound_, static_cast<std::uint32_t>(payload.size()));
    inbound_.insert(inbound_.end(), payload.begin(), payload.end());
}

std::size_t client::inbound_bytes() const {
    std::lock_guard lock(mutex_);
    return inbound_.size();
}

// ---- copies and takes under the lock

std::string client::error_text() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string client::login_token() const {
    std::lock_guard lock(mutex_);
    return login_token_;
}

std::string client::worn_skin() const {
    std::lock_guard lock(mutex_);
    return worn_skin_;
}

std::vector<std::string> client::skins_owned() const {
    std::lock_guard lock(mutex_);
    return skins_owned_;
}

std::vector<boost_entry> client::boosts_owned() const {
    std::lock_guard lock(mutex_);
    return boosts_owned_;
}

std::vector<std::string> client::level_access() const {
    std::lock_guard lock(mutex_);
    return level_access_;
}

guild_info client::guild() const {
    std::lock_guard lock(mutex_);
    // Copied under a single lock so that name, rank and members belong together.
    return guild_info{guild_name_, guild_rank_, guild_members_};
}

guild_invitation client::guild_invitation() const {
    std::lock_guard lock(mutex_);
    return guild_invitation_;
}

std::vector<std::string> client::take_guild_news() {
    std::lock_guard lock(mutex_);
    return std::exchange(guild_news_, {});
}

void client::take_guild_news(std::vector<std::string>& into) {
    std::lock_guard lock(mutex_);
    // Whatever `into` held is discarded; only its storage is kept, for the next queue.
    hand_over(guild_news_, into);
}

std::string client::notice_text() const {
    std::lock_guard lock(mutex_);
    return notice_;
}

float client::notice_time() const {
    std::lock_guard lock(mutex_);
    return notice_time_;
}

void client::clear_notice() {
    std::lock_guard lock(mutex_);
    notice_.clear();
    notice_time_ = 0.0f;
}

// Text and value are taken as a pair; a second call with nothing new returns an empty text and 0.
std::string client::take_announcement(float& value) {
    std::lock_guard lock(mutex_);
    value = announcement_value_;
    announcement_value_ = 0.0f;
    return std::exchange(announcement_, {});
}

// ---- takes without the lock

void client::take_experience(std::uint64_t& gained, std::uint64_t& total) {
    // Only the gain is used up by reading; the total stays, so asking again yields 0 and the same
    // total.
    gained = std::exchange(experience_gained_, 0);
    total = experience_total_;
}

bool client::take_start_position(glm::vec3& position) {
    // With nothing pending `position` is left untouched; otherwise each start position is handed
    // out once.
    if (!start_position_pending_)
        return false;
    position = start_position_;
    start_position_pending_ = false;
    return true;
}

}  // namespace quillmere::net
