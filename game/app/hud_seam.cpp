/*
 * Puts three closures into game.seams for the frame to call: one feeds the frame's figures to the
 * HUD and draws it, one draws the readouts and one sets the pity badge. They hold references to
 * the game, the display and the session, so a call sees the state of that moment. Where server and
 * offline play differ, on_server decides between the client's way and a local one.
 */
#include "game/app/hud_seam.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/third_person_camera.hpp"
#include "game/app/game_context.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/seams.hpp"
#include "game/content/game_rules.hpp"
#include "game/net/client.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/world/inventory.hpp"
#include "game/world/player.hpp"

namespace quillmere {

void cancel_effect(game_context& game, const std::string& effect) {
    // The readouts pass on whatever the display hands over, so an empty name has to end here
    // before it becomes a request.
    if (effect.empty() || !game.player) return;
    if (on_server(game)) {
        game.client.send_cancel_status(effect);
    } else {
        game.player->statuses().remove_beneficial_named(effect);
    }
}

void connect_hud(game_context& game, hud& display, icon_cache* icons, const world_session& session) {
    // The icon pointer is copied while the game and the display are held by reference, so neither
    // may go before the seam does.
    game.seams.hud.draw = [&game, &display, icons](const hud_feed& feed) {
        if (!game.player) return;
        display.set_draw_distances(feed.monster_distance, feed.npc_distance);
        // Without a bar in the feed the HUD gets bar_slot_count empty names, which keeps the slot
        // count the same.
        display.set_bar(feed.bar ? *feed.bar : std::vector<std::string>(bar_slot_count), icons);
        display.set_bar_key_labels(std::vector<std::string>(feed.bar_key_labels.begin(), feed.bar_key_labels.end()));
        display.set_inventory(feed.items);
        // The drink cooldown lasts one second, so its seconds are its fraction.
        display.set_cooldown_fraction(feed.cooldown);
        const bool online = on_server(game);
        display.set_display_name(online ? feed.display_name : std::string());
        if (online) {
            // The client's "needed" figure is the level's span, "experience" what is gathered in it.
            display.set_level_progress(feed.level, static_cast<std::int64_t>(feed.experience_floor),
                                       static_cast<std::int64_t>(feed.experience_next));
        } else {
            // Offline the bar shows level 1 with nothing gathered, measured against what level 1
            // needs.
            display.set_level_progress(1, 0, experience_to_next_level(1));
        }
        display.draw(feed.window_size, *game.player, game.world, game.camera, game.player->target(),
                     feed.armed_slot);
        game.state.hud_shown = true;
    };
    step(game.seams.panels, panel_step::hud_readouts) = [&game, &display, icons] {
        if (!game.player) return;
        player& hero = *game.player;
        display.draw_health_readout(hero);
        display.draw_effects(hero, icons);
        // Asked for after draw_effects, in the same step that shows the effects.
        cancel_effect(game, display.take_effect_to_remove());
        const auto window = game.engine.window();
        display.draw_level_readout({static_cast<float>(window->width()), static_cast<float>(window->height())});
        display.draw_target_readout();
        display.draw_bar_labels();
        // Granted health in tooltips is counted for the hero's own calling.
        set_tooltip_class(game.inventory.owner_class());
    };
    // Pity is for a player who keeps losing fights with other players: only where they may fight.
    step(game.seams.panels, panel_step::pity) = [&game, &display, &session] {
        // The cap comes before the cast: a figure above INT64_MAX would otherwise turn negative
        // and count as low honour.
        const auto honour = static_cast<std::int64_t>(std::min<std::uint64_t>(game.client.honour(), INT64_MAX));
        display.set_pity(session.level.pvp && below_honour_floor(honour));
    };
}

}  // namespace quillmere
