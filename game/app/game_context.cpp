/*
 * Shortcuts over the shared context: a test for the playing state and a forwarder for log lines.
 */
#include "game/app/game_context.hpp"

#include "game/net/client.hpp"

namespace quillmere {

bool on_server(const game_context& game) { return game.client.state() == net::connection_state::playing; }

void log_line(game_context& game, const std::string& text, const glm::vec4& colour) {
    game.seams.add_log_line(text, colour);
}

}  // namespace quillmere
