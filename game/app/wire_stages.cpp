/*
 * Side stage calls are forwarded to one object, and the portrait step rebuilds the hero's look
 * from what is worn and passes the picture to the HUD. It does so each time the step runs, so a
 * change of equipment shows without anyone announcing it.
 */
#include "game/app/wire_stages.hpp"

#include "game/app/game_context.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/seams.hpp"
#include "game/ui/character_stage.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/side_stages.hpp"
#include "game/world/inventory.hpp"
#include "game/world/player.hpp"

namespace quillmere {

void wire_stages(game_context& game, side_stages& stages, character_stage& sheet_stage, hud& display,
                 const hero_dressing& dressing) {
    side_stages_seam& seam = game.seams.side_stages;
    seam.load_next_slice = [&stages] { stages.load_next_slice(); };
    seam.ready = [&stages] { return stages.ready(); };
    seam.scene = [&stages] { return stages.scene(); };
    seam.clear_color = [&stages] { return stages.clear_color(); };
    seam.release = [&stages] { stages.release(); };
    seam.update = [&stages](float dt) { stages.update(dt); };

    step(game.seams.panels, panel_step::portrait) = [&game, &sheet_stage, &display, &dressing] {
        // Without a hero the HUD keeps the picture it last had.
        if (!game.player) return;
        const item_stack& weapon = game.inventory.worn_slot(1);
        const item_stack& offhand = game.inventory.worn_slot(2);
        // Slots 1 and 2 give an id and an upgrade level, slot 3 its id alone; the skin comes from
        // the dressing.
        const preview_look look{weapon.id,   weapon.level, offhand.id, offhand.level, game.inventory.worn_slot(3).id,
                                dressing.worn_skin};
        sheet_stage.show_character(character_class_id_name(game.state.class_id), faction_name(game.player->faction()),
                                   look);
        // Rendered after the look is set, so the portrait shows the current equipment.
        display.set_portrait(sheet_stage.render(144));
    };
}

}  // namespace quillmere
