/*
 * Reach questions by role and the closing of the altar, counter and market all rest on one lookup
 * of the nearest townsperson with a role. The lambdas read the session's level when called, not
 * when wired, so entering another level needs no new wiring.
 */
#include "game/app/wire_presentation.hpp"

#include <string>

#include "engine/render/gltf_instance_3d.hpp"
#include "game/app/game_context.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/world_queries.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

bool keeper_near(const game_context& game, const level& lv, const std::string& role) {
    return nearest_npc_with_role(game.player.get(), lv, role) != nullptr;
}

}  // namespace

// Each window is asked whether it is open before the lookup, so closed ones cost no search. An
// empty shop id means there is no counter to close.
void close_windows_out_of_reach(game_context& game, const level& lv) {
    const trade_windows_seam& trade = game.seams.trade;
    if (trade.altar_open() && !keeper_near(game, lv, "upgrade")) trade.close_altar();
    // The counter's keeper has the shop's id for a role.
    const std::string shop = trade.counter_shop();
    if (!shop.empty() && !keeper_near(game, lv, shop)) trade.close_counter();
    const window_switch& market = game.seams.windows.market;
    if (market.is_open() && !keeper_near(game, lv, "market")) market.set_open(false);
}

void wire_presentation(game_context& game, world_session& session) {
    game_seams& seams = game.seams;
    seams.outline_instance_for = [&game, &session](const std::shared_ptr<unit>& which) {
        return std::shared_ptr<orv::render_object_3d>(outline_instance_for(game.player.get(), session.avatars, which));
    };
    seams.npc_within_reach = [&game, &session](const std::string& role) {
        return keeper_near(game, session.level, role);
    };
    seams.menu.mentor_near = [&game, &session] { return keeper_near(game, session.level, "respec"); };
    // The step is handed the frame time, which is not needed: closing depends on distance alone.
    step(seams.world, world_step::panels_by_distance) = [&game, &session](float) {
        close_windows_out_of_reach(game, session.level);
    };
}

}  // namespace quillmere
