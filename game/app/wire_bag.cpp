/*
 * Connects the trading windows to the rest of the game in both directions. Seams let keys and
 * townsfolk open or close the windows, and panel steps draw them each frame and then collect what
 * the player asked for. Requests leave as messages through the client, while altar combining
 * changes the local inventory first and reports it afterwards. The bag follows the counter, so
 * opening or closing one through these seams moves the other.
 */
#include "game/app/world_queries.hpp"
#include "game/app/wire_bag.hpp"

#include <algorithm>
#include <string>

#include <glm/vec4.hpp>
#include <imgui.h>
#include <imgui_internal.h>

#include "game/app/frame_ui.hpp"
#include "game/app/game_context.hpp"
#include "game/app/seams.hpp"
#include "game/content/items.hpp"
#include "game/content/shops.hpp"
#include "game/net/client.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "game/world/inventory.hpp"

namespace quillmere {

namespace {

const glm::vec4 sold_colour{0.85f, 0.82f, 0.72f, 1.0f};

// Each lambda copies w, but w holds references, so every copy acts on the same panels.
void connect_open_seams(game_context& game, trade_windows w) {
    window_controls& windows = game.seams.windows;
    windows.bag = switch_for(w.bag);
    windows.market = switch_for(w.market);
    windows.toggle_counter = [w](const std::string& shop_id) {
        if (const shop* found = find_shop(shop_id)) {
            w.counter.toggle(found);
        } else {
            // An unknown shop id closes whatever counter is open, and the bag with it.
            w.counter.close();
        }
        w.bag.set_open(w.counter.is_open());
    };
    windows.counter_open = [w] { return w.counter.is_open(); };
    windows.toggle_altar = [w](const std::string& npc_name) {
        w.altar.set_title(altar_title_from_npc_name(npc_name));
        w.altar.toggle();
    };
    trade_windows_seam& seam = game.seams.trade;
    seam.close_counter = [w] {
        // Without this return, closing an already closed counter would also shut a bag the player
        // had opened alone.
        if (!w.counter.is_open()) return;
        w.counter.close();
        w.bag.set_open(false);
    };
    // An empty id stands for no shop at the counter.
    seam.counter_shop = [w] { return w.counter.shop() ? w.counter.shop()->id : std::string(); };
    seam.close_altar = [w] { w.altar.close(); };
    seam.altar_open = [w] { return w.altar.is_open(); };
}

// The left edge of the minimap and the log down the screen's right side, as last drawn (they
// come later in the frame); 0 before either is.
float hud_column_left() {
    float left = 0.0f;
    for (const char* name : {"##minimap", "###log"}) {
        const ImGuiWindow* window = ImGui::FindWindowByName(name);
        // WasActive tells of the previous frame, which is needed because both windows are drawn
        // later in this one. A window not shown then takes no room.
        if (!window || !window->WasActive) continue;
        // Zero means nothing found yet, so the first window sets the value and the next can only
        // lower it: 1600 then 1500 gives 1500.
        left = left > 0.0f ? std::min(left, window->Pos.x) : window->Pos.x;
    }
    return left;
}

}  // namespace

void send_trade_request(game_context& game, const trade_request& request) {
    for (const trade_line& line : request.lines) {
        if (request.kind == trade_kind::buy) {
            game.client.send_buy(request.shop_id, line.item_id, line.count);
            continue;
        }
        // Any kind other than buy or sell ends the whole request without a message.
        if (request.kind != trade_kind::sell) return;
        // A sale names the cell it comes from; without one it would sell whatever lies elsewhere.
        if (line.bag_index < 0 || line.bag_index >= inventory::bag_size) continue;
        // The range check must come before this cast, which would turn -1 into 255.
        game.client.send_sell(request.shop_id, line.item_id, static_cast<std::uint8_t>(line.bag_index), line.count);
        // An item without a definition is still sold; it only goes without a log line.
        if (const item_definition* item = find_item(line.item_id); item && game.seams.add_log_line) {
            game.seams.add_log_line("sold " + std::to_string(line.count) + " " + item->name, sold_colour);
        }
    }
}

void upgrade_at_altar(game_context& game, altar_panel& altar) {
    const int result = game.inventory.combine(altar.chosen_item(), altar.chosen_level());
    // Only combine_upgraded shows as a success. Any other result except combine_nothing shows as a
    // failure but is still reported below.
    altar.show_result(result == combine_upgraded);
    if (result != combine_nothing) game.client.send_report_inventory(game.inventory);
}

void wire_bag(game_context& game, trade_windows w) {
    connect_open_seams(game, w);
    step(game.seams.world, world_step::bag_combine_off) = [w](float) { w.bag.set_combine_in_bag(false); };
    step(game.seams.panels, panel_step::bag) = [&game, w] {
        // Set before drawing, so that the bag is placed by this frame's limit.
        w.bag.keep_clear_of_column(hud_column_left());
        // Only ever raised here, so a report asked for elsewhere is not cancelled.
        if (w.bag.draw(window_size(game.engine), game.inventory, w.icons)) game.state.report_inventory = true;
        if (std::string item = w.bag.take_item_to_use(); !item.empty()) {
            game.seams.use_item(item);
        }
    };
    step(game.seams.panels, panel_step::market) = [&game, w] {
        w.market.draw(window_size(game.engine), game.inventory, game.client);
    };
    step(game.seams.panels, panel_step::counter_altar) = [&game, w] {
        // Zero when the bag is closed, as there is then nothing to keep left of.
        w.counter.keep_left_of(w.bag.is_open() ? w.bag.left() : 0.0f);
        w.counter.draw(game.inventory, w.icons);
        if (w.altar.draw(game.inventory, w.icons)) upgrade_at_altar(game, w.altar);
        // Asked for after the draw, so a click made this frame goes out in the same frame.
        send_trade_request(game, w.counter.request());
    };
}

}  // namespace quillmere
