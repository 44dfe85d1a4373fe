#pragma once
// The "Bulletin Board" a board keeper shows: the honour ladders. "Players": the hero's honour
// rank and the way to the next, the Pity rule, every rank and the server's ladder of the most
// honoured players; "Guilds": the hero's guild's place and the ladder of guilds. The data comes
// from the server, asked for (through the frame code) on opening and every 30 s while open.
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "game/net/client_records.hpp"

namespace quillmere {

inline constexpr double board_refresh_seconds = 30.0;

// The colour of a ladder row: the hero's own in gold, else by side.
ImVec4 board_row_colour(bool own, const std::string& side);

class board_panel {
public:
    // A change of state asks for fresh data at the next draw.
    void set_open(bool open);
    bool is_open() const { return open_; }
    // True when the board data should be asked for now (on opening, then every 30 s).
    bool draw(std::int64_t honour, const std::string& hero_name, const std::vector<net::board_player>& players,
              std::int64_t place, const std::vector<net::board_guild>& guilds, const std::string& guild_name,
              std::int64_t guild_place, std::int64_t guild_honour);

private:
    void draw_players(std::int64_t honour, const std::string& hero_name,
                      const std::vector<net::board_player>& players, std::int64_t place);
    void draw_guilds(const std::vector<net::board_guild>& guilds, const std::string& guild_name,
                     std::int64_t guild_place, std::int64_t guild_honour);

    bool open_ = false;
    double last_request_ = -1.0;
};

}  // namespace quillmere
