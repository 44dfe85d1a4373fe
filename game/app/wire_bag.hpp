#pragma once
// Puts the bag, the marketplace, the trade counter and the upgrade altar into the frame: their
// panel steps, the bag's per-frame combining switch, their requests turned into messages to the
// game server, and the seams through which keys and townsfolk open them.
#include "game/ui/panels/counter_panel.hpp"

namespace quillmere {

struct game_context;
class bag_panel;
class market_panel;
class altar_panel;
class icon_cache;

struct trade_windows {
    bag_panel& bag;
    market_panel& market;
    counter_panel& counter;
    altar_panel& altar;
    icon_cache* icons = nullptr;  // may be null
};

// The windows and icons outlive the game's frames.
void wire_bag(game_context& game, trade_windows windows);

// One buy or sell message per line; each sale of a known item also gets a log line.
void send_trade_request(game_context& game, const trade_request& request);
// The altar's "combine": the inventory tries it, the altar shows the outcome, and any change is
// reported to the server.
void upgrade_at_altar(game_context& game, altar_panel& altar);

}  // namespace quillmere
