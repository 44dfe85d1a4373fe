#pragma once
// The "game master" window of a game-master account: an item maker over the item catalogue and
// the kick, ban, unban, level and unseen controls. It sends nothing itself: each action becomes
// one pending command that the frame takes and sends; the server's answers come back as lines.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/net/client_records.hpp"

namespace quillmere {

struct item_definition;

enum class gm_action : std::uint8_t {
    become_unseen = 0,
    become_seen = 1,
    kick = 2,
    ban = 3,
    unban = 4,
    close_level = 5,
    open_level = 6,
    make_item = 7,
};

struct gm_command {
    bool has_command = false;
    std::uint8_t action_code = 0;
    std::string command_text;
};

class gm_panel {
public:
    static constexpr std::size_t kept_lines = 6;
    static constexpr std::size_t text_size = 48;

    gm_panel() = default;
    gm_panel(const gm_panel&) = delete;
    gm_panel& operator=(const gm_panel&) = delete;

    void toggle() { open_ = !open_; }
    void show() { open_ = true; }
    void hide() { open_ = false; }
    bool is_open() const { return open_; }
    bool is_unseen() const { return unseen_; }
    void set_unseen(bool unseen) { unseen_ = unseen; }

    // Keeps the new answer lines (also while closed), then draws the window when open.
    void draw(const std::vector<net::player_record>& players, const std::vector<std::string>& new_lines);
    void draw_item_maker();
    gm_command take_command();

    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& picked_item() const { return picked_item_; }
    int upgrade_level() const { return upgrade_level_; }
    int count() const { return count_; }

private:
    void add_lines(const std::vector<std::string>& new_lines);
    void draw_players_and_levels(const std::vector<net::player_record>& players);
    void set_command(gm_action action, std::string text);

    bool open_ = false;
    bool unseen_ = false;
    gm_command command_;
    std::array<char, text_size> typed_name_{};
    std::array<char, text_size> level_name_{};
    std::array<char, text_size> item_filter_{};
    std::string picked_item_;
    int upgrade_level_ = 0;
    int count_ = 1;
    std::vector<std::string> lines_;
};

// Lower-cased byte by byte as unsigned char (only ASCII letters change; UTF-8 bytes stay).
std::string gm_lowered(std::string_view text);
// Whether the item maker lists the item for this search text (already lowered): its id, name,
// rarity name and kind name joined by spaces, lowered, contain it. Retired items never list.
bool gm_item_listed(const item_definition& item, std::string_view lowered_search);
// The count limited to 1..12 for an item that does not stack, 1..4 stacks for one that does.
int gm_limited_count(int count, std::int32_t stack_max);
// "id level count".
std::string gm_make_text(const std::string& item_id, int upgrade_level, int count);

}  // namespace quillmere
