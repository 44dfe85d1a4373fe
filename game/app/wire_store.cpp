/*
 * Each frame the store learns who wears what and then draws, while the appearance window first
 * checks that the hero is still near the place where it was opened. That place is kept in the
 * frame state and written by whoever opens the window. Both windows show the hero through the same
 * look, built from the worn slots.
 */
#include "game/app/wire_store.hpp"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "engine/core/orv.hpp"
#include "game/app/game_context.hpp"
#include "game/content/character_class.hpp"
#include "game/net/client.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "game/world/faction.hpp"
#include "game/world/inventory.hpp"
#include "game/world/level/level.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

glm::vec2 window_size(game_context& game) {
    const auto window = game.engine.window();
    return {static_cast<float>(window->width()), static_cast<float>(window->height())};
}

// Weapon, off-hand and armour as worn (the armour's upgrade level is not shown), no skin.
preview_look hero_look(const inventory& items) {
    preview_look look;
    look.main_hand = items.worn_slot(1).id;
    look.main_hand_upgrade = items.worn_slot(1).level;
    look.off_hand = items.worn_slot(2).id;
    look.off_hand_upgrade = items.worn_slot(2).level;
    look.armour = items.worn_slot(3).id;
    return look;
}

}  // namespace

void wire_store(game_context& game, store_panel& store, appearance_panel& appearance, preview_stage* stage) {
    // The store is given the stage once, here; the appearance window receives the same pointer at
    // each draw.
    store.set_stage(stage);
    game.seams.windows.store = switch_for(store);
    game.seams.open_appearance = [&appearance](const std::string& npc_name) { appearance.open(npc_name); };
    // Position and reach are stored before the window opens, because its step measures from them
    // and would otherwise use those of an earlier talk.
    game.seams.windows.open_appearance_from = [&game](const level_npc& speaker) {
        game.state.appearance_npc_position = speaker.position;
        game.state.appearance_npc_reach = speaker.reach;
        game.seams.open_appearance(speaker.name);
    };
    step(game.seams.panels, panel_step::store) = [&game, &store] {
        // The store draws even without a hero; it then keeps the wearer it was last given.
        if (game.player)
            store.set_wearer(character_class_id_name(game.state.class_id), faction_name(game.player->faction()),
                             hero_look(game.inventory));
        store.draw(window_size(game), game.client);
    };
    step(game.seams.panels, panel_step::appearance) = [&game, &appearance, stage] {
        if (!appearance.is_open() || !game.player) return;
        const glm::vec3 at = game.player->position();
        const glm::vec3 npc = game.state.appearance_npc_position;
        const float reach = game.state.appearance_npc_reach;
        // Height is ignored. With a reach of 3 the window closes once the hero is more than 6
        // units away, and it is not drawn in that frame.
        if (glm::length(glm::vec2(at.x - npc.x, at.z - npc.z)) > 2.0f * reach) {
            appearance.close();
            return;
        }
        appearance.draw(window_size(game), game.client, stage, character_class_id_name(game.state.class_id),
                        faction_name(game.player->faction()), hero_look(game.inventory));
    };
}

}  // namespace quillmere
