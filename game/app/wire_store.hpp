#pragma once
// Fills the frame's store and appearance steps: the hero's look for the store's preview, the
// store's draw (its purchase steps run in every world frame) and the appearance window, closed
// when the hero walks away from the townsperson it was opened at.
namespace quillmere {

struct game_context;
class store_panel;
class appearance_panel;
struct preview_stage;

// The panels and the stage (may be null: no preview picture) outlive the game's frames.
void wire_store(game_context& game, store_panel& store, appearance_panel& appearance, preview_stage* stage);

}  // namespace quillmere
