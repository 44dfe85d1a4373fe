#pragma once
// What the in-game windows' requests become beyond a plain message: the toolbar, the party
// window's actions, the game menu's choice, a sale at the counter; and the death window, which
// the frame draws itself. Each window takes its request once a frame and hands it here.
#include <cstdint>
#include <string>

#include "game/app/avatar.hpp"
#include "game/app/level_entry.hpp"

namespace quillmere {

enum class toolbar_choice : std::int32_t { none = 0, town = 1, skills = 2, bag = 3, store = 4, options = 5 };
enum class party_request : std::int32_t {
    none = 0,
    invite = 1,
    guild_invite = 2,
    accept = 3,
    decline = 4,
    leave = 5,
    aim = 6,
};
enum class menu_choice : std::int32_t { none = 0, disconnect = 1, exit = 2, notes_again = 3 };

// Town starts the one-second recall while the hero lives; the others open or close a window.
void apply_toolbar_choice(game_context& game, toolbar_choice choice);
// `target` is the party window's player; `guild_invitee` the name for a guild invitation.
void apply_party_action(game_context& game, const avatar_map& avatars, party_request action, std::uint32_t target,
                        const std::string& guild_invitee);
// Disconnect leaves the world (creatures and loot go, the server hears it); exit closes the window.
void apply_menu_choice(game_context& game, world_session& session, menu_choice choice);
// One sale: the message, then "sold N <name>" in the log when the catalogue knows the item.
void sell_at_counter(game_context& game, const std::string& shop_name, const std::string& item_id,
                     std::uint8_t bag_slot, std::int32_t count);

// The texts of the death window: the line under "you are dead" and the button's label.
struct death_texts {
    std::string line;
    std::string button;
};
death_texts death_window_texts(const net::client& client);
// The window itself, centred a little above the middle; true when its button was pressed.
bool death_window(const death_texts& texts);
// While the hero is dead: the window, and its button's respawn at the side's spawn point.
void draw_death_window(game_context& game, const world_session& session);
// The button: respawn message, notice cleared, the hero at its side's spawn point.
void get_up(game_context& game, const world_session& session);

// Fills the death-window panel step.
void wire_panel_requests(game_context& game, world_session& session);

}  // namespace quillmere
