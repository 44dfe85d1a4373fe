/*
 * Runs the game-master panel inside the frame's panel steps. Each frame it fetches the server's
 * lines, draws, and then sends the command the panel collected. Nothing happens unless the client
 * is playing with a game-master account.
 */
#include "game/app/wire_game_master.hpp"

#include "game/app/game_context.hpp"
#include "game/net/client.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

bool game_master_on_server(const net::client& client) {
    return client.state() == net::connection_state::playing && client.is_game_master();
}

}  // namespace

void send_gm_request(net::client& client, const gm_command& command) {
    if (command.has_command) client.send_gm_command(command.action_code, command.command_text);
}

void run_game_master_step(net::client& client, gm_panel& panel, player* hero, std::vector<std::string>& lines) {
    // The server decides who is a game master; the panel is only hidden from everyone else.
    if (!game_master_on_server(client)) return;
    client.take_gm_lines(lines);
    panel.draw(client.players(), lines);
    // Taken after the draw, so a command given this frame is sent at once.
    send_gm_request(client, panel.take_command());
    // Set every frame both ways, so the speed drops back to 1 once the panel is no longer unseen.
    if (hero) hero->set_move_speed(panel.is_unseen() ? 5.0f : 1.0f);
}

void wire_game_master(game_context& game, gm_panel& panel) {
    // The lambda owns the line buffer and is mutable so that it can refill it.
    step(game.seams.panels, panel_step::game_master) = [&game, &panel, lines = std::vector<std::string>{}]() mutable {
        run_game_master_step(game.client, panel, game.player.get(), lines);
    };
    game.seams.windows.game_master = switch_for(panel);
}

}  // namespace quillmere
