#pragma once
// Fills the frame's seams for the social windows and the toolbar: chat, log, party, guild and
// bulletin board, each drawn in its panel step with its requests sent through the client.
#include <cstdint>
#include <string>

#include "game/ui/panels/board_panel.hpp"
#include "game/ui/panels/chat_panel.hpp"
#include "game/ui/panels/guild_panel.hpp"
#include "game/ui/panels/log_panel.hpp"
#include "game/ui/panels/party_panel.hpp"
#include "game/ui/panels/toolbar.hpp"

namespace quillmere {

struct game_context;

struct social_windows {
    party_panel party;
    quillmere::toolbar toolbar;
    guild_panel guild;
    board_panel board;
    log_panel log;
    chat_panel chat;
};

// `windows` outlives the game's frames.
void wire_social(game_context& game, social_windows& windows);

// What the windows asked for this frame, turned into its one effect; exposed for tests.
// A party action (party_action codes) about `target`, `guild_invitee` for an invitation to the guild.
void act_on_party_action(game_context& game, std::int32_t action, std::uint32_t target,
                         const std::string& guild_invitee);
// A toolbar button (toolbar_button codes).
void act_on_toolbar_click(game_context& game, std::int32_t clicked);

}  // namespace quillmere
