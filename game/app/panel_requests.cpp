#include "game/app/panel_requests.hpp"

#include <imgui.h>

#include "engine/core/orv.hpp"
#include "game/app/input_commands.hpp"
#include "game/content/items.hpp"
#include "game/net/client.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/unit.hpp"

namespace quillmere {

namespace {

const glm::vec4 plain_colour{0.85f, 0.82f, 0.72f, 1.0f};
constexpr float recall_seconds = 1.0f;
constexpr std::int64_t death_honour_cost = 10;

}  // namespace

void apply_toolbar_choice(game_context& game, toolbar_choice choice) {
    window_controls& windows = game.seams.windows;
    switch (choice) {
        case toolbar_choice::town:
            if (game.player && game.player->is_alive()) game.state.recall_timer = recall_seconds;
            break;
        case toolbar_choice::skills: toggle(windows.skills); break;
        case toolbar_choice::bag: toggle(windows.bag); break;
        case toolbar_choice::store: toggle(windows.store); break;
        case toolbar_choice::options: toggle(windows.game_menu); break;
        default: break;
    }
}

void apply_party_action(game_context& game, const avatar_map& avatars, party_request action, std::uint32_t target,
                        const std::string& guild_invitee) {
    net::client& client = game.client;
    switch (action) {
        case party_request::invite: client.send_party_invite(target); break;
        case party_request::guild_invite: client.send_guild_invite(guild_invitee); break;
        case party_request::accept: client.send_party_answer(1); break;
        case party_request::decline: client.send_party_answer(0); break;
        case party_request::leave: client.send_party_leave(); break;
        case party_request::aim:
            if (const auto found = avatars.find(target); found != avatars.end() && game.player) {
                game.player->set_target(found->second.unit);
            }
            break;
        default: break;
    }
}

void apply_menu_choice(game_context& game, world_session& session, menu_choice choice) {
    switch (choice) {
        case menu_choice::exit: game.engine.window()->close(); break;
        case menu_choice::notes_again:
            if (game.seams.windows.show_latest_notes) game.seams.windows.show_latest_notes();
            set_open(game.seams.windows.game_menu, false);
            break;
        case menu_choice::disconnect:
            clear_monsters(game);
            session.monsters.clear();
            game.loot.clear();
            game.client.send_leave_world();
            orv::log_success("quillmere-online: leaving the world");
            break;
        default: break;
    }
}

void sell_at_counter(game_context& game, const std::string& shop_name, const std::string& item_id,
                     std::uint8_t bag_slot, std::int32_t count) {
    game.client.send_sell(shop_name, item_id, bag_slot, count);
    const item_definition* item = find_item(item_id);
    if (item && game.seams.add_log_line) {
        game.seams.add_log_line("sold " + std::to_string(count) + " " + item->name, plain_colour);
    }
}

death_texts death_window_texts(const net::client& client) {
    const std::string raiser = client.notice_text();
    if (!raiser.empty() && client.notice_time() > 0.0f) return {raiser + " will raise you -- 1%", "take their hand"};
    if (client.respawn_costs_experience()) return {"respawning costs 5% of this level", "get up"};
    return {"-" + std::to_string(death_honour_cost) + " honour", "get up"};
}

void get_up(game_context& game, const world_session& session) {
    game.client.send_respawn();
    game.client.clear_notice();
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
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(texts.line.c_str());
        ImGui::PopStyleColor();
        ImGui::Spacing();
        ImGui::SetCursorPosY(112.0f - ImGui::GetStyle().WindowPadding.y);
        pressed = ImGui::Button(texts.button.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 38.0f));
    }
    ImGui::End();
    return pressed;
}

void draw_death_window(game_context& game, const world_session& session) {
    if (!game.player || game.player->is_alive()) return;
    if (death_window(death_window_texts(game.client))) get_up(game, session);
}

void wire_panel_requests(game_context& game, world_session& session) {
    step(game.seams.panels, panel_step::death_window) = [&game, &session] { draw_death_window(game, session); };
}

}  // namespace quillmere
