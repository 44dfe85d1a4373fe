/*
 * Social windows are drawn in their panel steps and their requests become client messages or
 * changes to the hero's target and recall. Each drawing helper first gives its panel this frame's
 * facts, then draws, then takes the action the panel reports. Guild, party and chat are skipped
 * while the game is not on a server, whereas the board and the toolbar still draw. Other code
 * reaches the windows through the seams filled at the end.
 */
#include "game/app/world_queries.hpp"
#include "game/app/wire_social.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "game/app/frame_ui.hpp"
#include "game/app/game_context.hpp"
#include "game/app/seams.hpp"
#include "game/net/client.hpp"
#include "game/world/inventory.hpp"
#include "game/world/player.hpp"
#include "game/world/unit.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

// Used for guild news in the log; other log lines bring their own colour.
const glm::vec4 neutral_colour{0.85f, 0.82f, 0.72f, 1.0f};

// Caps before casting: the largest unsigned value becomes 9223372036854775807 instead of -1.
std::int64_t signed_figure(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

bool npc_near(const game_context& game, const std::string& role) { return game.seams.npc_within_reach(role); }

// Gives null both for an empty pointer and for a unit that is not another player, so callers need
// one check.
const remote_avatar* as_other_player(const std::shared_ptr<unit>& which) {
    return dynamic_cast<const remote_avatar*>(which.get());
}

// Zero stands for no player targeted, whether the hero is missing, has no target or aims at
// something else.
std::uint32_t targeted_player(const game_context& game) {
    if (!game.player) return 0;
    const remote_avatar* avatar = as_other_player(game.player->target());
    return avatar ? avatar->server_id() : 0;
}

// The board closes itself once no townsperson with the bulletin role is in reach, and this is
// settled before drawing. A request for fresh standings is dropped when not on a server.
void draw_board(game_context& game, board_panel& board) {
    if (board.is_open() && !npc_near(game, "bulletin")) board.set_open(false);
    const net::client& client = game.client;
    const bool ask = board.draw(signed_figure(client.honour()), client.my_character().name, client.board_players(),
                                signed_figure(client.board_place()), client.board_guilds(),
                                client.board_guild_name(), signed_figure(client.board_guild_place()),
                                signed_figure(client.board_guild_honour()));
    if (ask && on_server(game)) game.client.send_ask_board();
}

// The list belongs to the panel step and is passed in so its storage can be reused. Each line goes
// to the log, while the guild window is left with the last one: of three lines, it keeps the
// third.
void draw_guild(game_context& game, social_windows& windows, std::vector<std::string>& news_lines) {
    if (!on_server(game)) return;
    game.client.take_guild_news(news_lines);
    for (const std::string& news : news_lines) {
        windows.log.add_line(news, neutral_colour);
        windows.guild.set_last_news(news);
    }
    const net::guild_info info = game.client.guild();
    // Inviting needs both a guild, shown by a name that is not empty, and a rank other than zero.
    windows.party.set_may_invite_to_guild(!info.name.empty() && info.rank != 0);
    windows.guild.draw(game.client, npc_near(game, "guild"), game.inventory.coins(), game.client.my_character().name);
    windows.guild.draw_invitation(game.client);
}

// The target goes in before the draw so the panel can offer it in the same frame; the action is
// read back afterwards.
void draw_party(game_context& game, party_panel& party) {
    if (!on_server(game)) return;
    party.set_target_id(targeted_player(game));
    party.draw(game.client.party(), game.client.party_invitation(), game.client.my_unit_id());
    act_on_party_action(game, party.take_action(), party.action_target(), party.guild_invitee_name());
}

void draw_toolbar(game_context& game, toolbar& bar) {
    const float recall = game.state.recall_timer;
    // The panel gets progress, not time left: a timer of 1 gives 0 and one of 0.25 gives 0.75. A
    // timer below zero means no recall is running and is passed as -1.
    bar.draw(window_size(game.engine), recall >= 0.0f ? 1.0f - recall : -1.0f);
    act_on_toolbar_click(game, bar.take_clicked());
}

}  // namespace

void act_on_party_action(game_context& game, std::int32_t action, std::uint32_t target,
                         const std::string& guild_invitee) {
    switch (action) {
        case party_invite: game.client.send_party_invite(target); break;
        case party_invite_to_guild: game.client.send_guild_invite(guild_invitee); break;
        // Joining and declining are one message, with 1 for yes and 0 for no.
        case party_join: game.client.send_party_answer(1); break;
        case party_decline: game.client.send_party_answer(0); break;
        case party_leave: game.client.send_party_leave(); break;
        case party_aim: {
            if (!game.player) break;
            // Nothing happens when that member is not in this world.
            for (const auto& candidate : game.world.units()) {
                // Party members are known by server id, so the matching unit has to be searched
                // for in the world. Units that are not other players give null here and are passed
                // over.
                const remote_avatar* avatar = as_other_player(candidate);
                if (avatar && avatar->server_id() == target) {
                    game.player->set_target(candidate);
                    break;
                }
            }
            break;
        }
        default: break;
    }
}

void act_on_toolbar_click(game_context& game, std::int32_t clicked) {
    switch (clicked) {
        case toolbar_town:
            // A dead or missing hero cannot start a recall. Clicking again while one runs sets it
            // back to the full 1.
            if (game.player && game.player->is_alive()) game.state.recall_timer = 1.0f;
            break;
        case toolbar_skills: game.seams.windows.skills.toggle(); break;
        case toolbar_bag: game.seams.windows.bag.toggle(); break;
        case toolbar_store: game.seams.windows.store.toggle(); break;
        case toolbar_options: game.seams.windows.game_menu.toggle(); break;
        default: break;
    }
}

// Call once the windows exist; the lambdas hold references to them and draw nothing until the
// frame runs its steps.
void wire_social(game_context& game, social_windows& windows) {
    game_seams& seams = game.seams;
    seams.add_log_line = [&windows](const std::string& text, const glm::vec4& colour) {
        windows.log.add_line(text, colour);
    };
    seams.chat.add_line = [&windows](const net::chat_line& line) { windows.chat.add_line(line); };

    window_controls& controls = seams.windows;
    controls.focus_chat = [&windows] { windows.chat.focus_input(); };
    controls.drop_chat_line = [&windows] { windows.chat.drop_line(); };
    controls.guild = switch_for(windows.guild);
    controls.board = switch_for(windows.board);
    controls.open_player_menu = [&windows](std::uint32_t id, const std::string& name, bool same_side, bool may_join) {
        windows.party.open_player_menu(id, name, same_side, may_join);
    };
    controls.close_player_menu = [&windows] { windows.party.close_player_menu(); };
    controls.player_menu_open = [&windows] { return windows.party.is_player_menu_open(); };

    step(seams.panels, panel_step::board) = [&game, &windows] { draw_board(game, windows.board); };
    // The list lives inside the lambda, which must be mutable for it to be filled; keeping it
    // there saves allocating it each frame.
    step(seams.panels, panel_step::guild) = [&game, &windows, news = std::vector<std::string>{}]() mutable {
        draw_guild(game, windows, news);
    };
    step(seams.panels, panel_step::party) = [&game, &windows] { draw_party(game, windows.party); };
    step(seams.panels, panel_step::toolbar) = [&game, &windows] { draw_toolbar(game, windows.toolbar); };
    step(seams.panels, panel_step::log) = [&windows] {
        // The log takes its place from the toolbar's window, so moving or resizing the toolbar
        // moves the log as well.
        windows.log.draw(windows.toolbar.window_pos(), windows.toolbar.window_size());
    };
    step(seams.panels, panel_step::chat) = [&game, &windows] {
        // The chat shows only while the hero plays on the game server.
        if (!on_server(game)) return;
        windows.chat.draw();
        chat_channel channel = net::chat_city;
        std::string text;
        // A message goes out only when the panel reports a finished line; the channel starts as
        // the city one before the panel is asked.
        if (windows.chat.take_typed_line(channel, text)) game.client.send_chat(channel, text);
    };
}

}  // namespace quillmere
