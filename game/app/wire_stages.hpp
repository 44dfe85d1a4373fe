#pragma once
// Fills the frame's seams for the character stages: the side stages behind the hero screen and
// the hero's portrait on the HUD.
namespace quillmere {

struct game_context;
struct hero_dressing;
class character_stage;
class hud;
class side_stages;

// Every argument outlives the game's frames.
void wire_stages(game_context& game, side_stages& stages, character_stage& sheet_stage, hud& display,
                 const hero_dressing& dressing);

}  // namespace quillmere
