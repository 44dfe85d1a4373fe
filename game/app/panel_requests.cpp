/*
 * Draws the window shown while the hero is dead, carries out its button, and hands an item clicked
 * in the bag to the drink rule. wire_panel_requests stores both as lambdas in the game's seams.
 * The death step takes its texts from the client, draws, and on a press calls get_up, which tells
 * the server and moves the local hero.
 */
#include "game/app/panel_requests.hpp"

#include <imgui.h>

#include "engine/core/orv.hpp"
#include "game/app/bar_use.hpp"
#include "game/net/client.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/player.hpp"
#include "game/world/unit.hpp"

namespace quillmere {

namespace {

constexpr std::int64_t death_honour_cost = 10;

}  // namespace

death_texts death_window_texts(const net::client& client) {
    const std::string raiser = client.notice_text();
    // An offer to raise goes before either cost, but only while its notice has time left; after
    // that the cost line returns.
    if (!raiser.empty() && client.notice_time() > 0.0f) return {raiser + " will raise you -- 1%", "take their hand"};
    if (client.respawn_costs_experience()) return {"respawning costs 5% of this level", "get up"};
    return {"-" + std::to_string(death_honour_cost) + " honour", "get up"};
}

void get_up(game_context& game, const world_session& session) {
    game.client.send_respawn();
    game.client.clear_notice();
    // The respawn is already sent by now: without a local hero, or a spawn point for the side,
    // only the move is left out.
    if (!game.player) return;
    const level_spawn* spawn = session.level.spawn_for_faction(game.client.my_character().side);
    if (!spawn) return;
    game.player->place_at(spawn->position);
    game.player->set_facing(spawn->facing);
}

bool death_window(const death_texts& texts) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.42f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(340.0f, 150.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    bool pressed = false;
    if (ImGui::Begin("##died", nullptr, flags)) {
        ImGui::TextUnformatted("you are dead");
        // The raiser's name is the server's text: drawn as it stands, never as a format.
        ui::text_disabled(texts.line);
        ImGui::Spacing();
        // 112 plus the button's height of 38 is the window's 150, so taking off the padding leaves
        // that much free below the button.
        ImGui::SetCursorPosY(112.0f - ImGui::GetStyle().WindowPadding.y);
        pressed = ImGui::Button(texts.button.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 38.0f));
        ui::name_last_item(texts.button);
    }
    ImGui::End();
    return pressed;
}

void draw_death_window(game_context& game, const world_session& session) {
    if (!game.player || game.player->is_alive()) return;
    if (death_window(death_window_texts(game.client))) get_up(game, session);
}

void wire_panel_requests(game_context& game, world_session& session) {
    // Both objects are captured by reference, so they must outlive the seams that hold these
    // lambdas.
    step(game.seams.panels, panel_step::death_window) = [&game, &session] { draw_death_window(game, session); };
    // An item clicked in the bag to use: the drink rule (worn gear the bag itself moves).
    game.seams.use_item = [&game](const std::string& item_id) {
        if (game.player) drink_item(game, item_id);
    };
}

}  // namespace quillmere
