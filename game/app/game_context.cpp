#include "game/app/game_context.hpp"

#include "game/net/client.hpp"

namespace quillmere {

bool on_server(const game_context& game) { return game.client.state() == net::connection_state::playing; }

}  // namespace quillmere
