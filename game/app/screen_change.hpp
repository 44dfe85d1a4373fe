#pragma once
// Which screen the frames draw, and keys kept to the screen they were typed for. When the screen
// changes under the player's hand (the connection lost, the hero sent back to the hero list, the
// world entered, another level entered, the hero screen after signing in, the sign-in screen after
// logging out) what was typed for the screen that went is set aside, and the world's own state that
// keys left behind (running on, a spell waiting for the ground, the chat's line) goes with it.
#include "game/app/game_context.hpp"

namespace quillmere {

// The screen this pass's frame draws, as the client's state and the world's entry stand now.
screen_kind screen_to_draw(const game_context& game);

// Notes the screen to draw; when it is another than the last (or the world in another level), sets
// aside what was typed for the last. Called once the update has moved the game on, before the pass
// takes its input. (The connection may drop after that, and the frame show the sign-in screen with
// the pass's keys: ImGui gives a screen's first frame no click on its buttons, and none of its fields
// has the keyboard yet; the next pass sets them aside.)
void keep_keys_to_their_screen(game_context& game);

}  // namespace quillmere
