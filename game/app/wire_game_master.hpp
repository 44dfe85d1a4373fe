#pragma once
// Fills the frame's game-master step: the panel draws with the server's answer lines and the
// players present, its command goes out as the game-master message, and the hero runs five times
// as fast while unseen. F9 opens and closes the panel, for game-master accounts only.
#include <string>
#include <vector>

namespace quillmere {

struct game_context;
class gm_panel;
struct gm_command;
class player;
namespace net {
class client;
}

// `panel` outlives the game's frames.
void wire_game_master(game_context& game, gm_panel& panel);

// One frame of the game-master step; nothing unless a game-master account plays on the server.
// `hero` may be null; `lines` is the caller's buffer for the server's new lines, kept between
// frames so its room is reused.
void run_game_master_step(net::client& client, gm_panel& panel, player* hero, std::vector<std::string>& lines);
// The panel's command, when it holds one, as the game-master message.
void send_gm_request(net::client& client, const gm_command& command);

}  // namespace quillmere
