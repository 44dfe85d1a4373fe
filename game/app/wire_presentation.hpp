#pragma once
// What the world's presentation asks of objects kept apart from it: the body each unit is
// outlined by (the other players' live in the session's avatars), whether a townsperson of a role has
// the hero within its reach, and the windows townsfolk opened, which close once it has not.
#include "game/app/avatar.hpp"

namespace quillmere {

struct game_context;
struct level;
struct world_session;

// The altar, the counter and the marketplace close when no keeper of theirs (the role "upgrade",
// the counter's shop, "market") has the hero within its reach.
void close_windows_out_of_reach(game_context& game, const level& lv);

// Fills the outline and reach questions of game.seams and the world step that closes windows by
// distance. `session` (whose avatars are outlined) outlives the game's frames.
void wire_presentation(game_context& game, world_session& session);

}  // namespace quillmere
