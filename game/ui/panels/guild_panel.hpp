#pragma once
// The "Guild" window and the popup of a guild's invitation. In a guild: its name, the hero's
// rank, the roll of members and, by rank, asking players in, promoting, demoting and removing;
// leaving with a confirmation that says what it means. Without one: how to get one, and founding
// one at a guild master for 1000 coins. Every choice goes straight to the client's guild
// senders; the server's next guild information shows the outcome.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

namespace net {
class client;
}

inline constexpr std::int64_t guild_founding_price = 1000;
inline constexpr std::size_t guild_name_buffer = 32;  // 31 bytes of text and the NUL

enum class guild_rank : std::uint8_t { member = 0, officer = 1, leader = 2 };

enum class guild_member_action { promote, demote, remove };

// The buttons on a member's row, in order, for a hero of `my_rank`; none on the hero's own row.
std::vector<guild_member_action> guild_member_actions(std::uint8_t my_rank, std::uint8_t member_rank, bool own_row);
// The text of the leave confirmation.
const char* guild_leave_warning(std::uint8_t my_rank, std::size_t members);
bool may_found_guild(std::int64_t coins, const char* name);

class guild_panel {
public:
    // Opening or closing abandons a pending leave confirmation.
    void toggle();
    void set_open(bool open);
    bool is_open() const { return open_; }
    void set_last_news(const std::string& news) { last_news_ = news; }
    const std::string& last_news() const { return last_news_; }
    bool confirm_leave() const { return confirm_leave_; }

    void draw(net::client& client, bool guild_master_near, std::int64_t coins, const std::string& hero_name);
    void draw_invitation(net::client& client);

private:
    bool open_ = false;
    std::array<char, guild_name_buffer> found_name_{};
    std::array<char, guild_name_buffer> ask_name_{};
    bool confirm_leave_ = false;
    std::string last_news_;
};

}  // namespace quillmere
