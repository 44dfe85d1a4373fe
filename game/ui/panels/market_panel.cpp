/*
 * Draws the marketplace window as three tabs and turns its buttons into requests sent through the
 * client. Each frame, draw picks up a waiting result, then a listing tab asks for its page once
 * and shows the rows the client holds by then, so an answer appears in a later frame. The sell tab
 * runs from choose, which fills in slot, count and price, to put_up, which sends them and drops
 * the choice. Opening or closing the window forgets the page request and the pending listings, so
 * the next opening asks afresh.
 */
#include "game/ui/panels/market_panel.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include <imgui.h>

#include "game/content/item_colours.hpp"
#include "game/content/shops.hpp"
#include "game/net/client.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/panels/panel_drawing.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/inventory.hpp"

namespace quillmere {

namespace {

// The page numbers sent with a browse request. 0 is also what page_shown_ starts at, so the very
// first request depends on page_asked_ being false.
constexpr std::uint8_t for_sale_page = 0;
constexpr std::uint8_t own_page = 1;
constexpr ImGuiTableFlags list_flags =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;

struct list_column {
    const char* name;
    float width;  // 0: the stretching column
};

// "asking..." while the client holds the other page, the empty text for an empty page, else the
// table begun with its frozen header row (the caller ends it).
bool begin_listing_table(const net::client& client, bool mine, const char* empty_text, const char* id,
                         std::initializer_list<list_column> columns) {
    // The client holds one page at a time. Without this test, the rows of the page just left would
    // appear under this tab's columns until the answer arrives.
    if (client.market_page_is_mine() != mine) {
        ui::text_disabled("asking...");
        return false;
    }
    if (client.market_page().empty()) {
        ui::text_disabled(empty_text);
        return false;
    }
    // ImGui wants EndTable only after a BeginTable that returned true, so a false here tells the
    // caller to draw no rows and end nothing.
    if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), list_flags, ImVec2(0.0f, 300.0f))) return false;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const list_column& c : columns) {
        ImGui::TableSetupColumn(c.name, c.width > 0.0f ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch,
                                c.width);
    }
    ImGui::TableHeadersRow();
    return true;
}

// A row with the listing's id pushed (its low 32 bits), its thing shown, the cursor in column 1.
void begin_listing_row(const net::market_listing& listing) {
    // Every row's button has the same label, so the pushed id is what tells ImGui which one was
    // pressed. The caller pops it at the end of the row.
    ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(listing.id & 0xffffffffu)));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui::text_coloured(imgui_colour(glm::vec4(item_glow_color(listing.item, listing.item_level), 1.0f)),
                      market_listing_text(listing));
    item_tooltip_if_hovered(listing.item, listing.item_level, nullptr, false);
    ImGui::TableSetColumnIndex(1);
}

}  // namespace

std::int32_t proposed_market_price(const item_stack& stack) {
    // Widened to 64 bits before multiplying. A negative count becomes 0, the product is then 0,
    // and the clamp below lifts the price to 1. An unknown item with a count of 3 gives 10 x 3 =
    // 30.
    const std::int64_t count = std::max<std::int32_t>(stack.count, 0);
    const item_definition* item = find_item(stack.id);
    const shop* merchant = find_shop("merchant");
    const std::int64_t each = item && merchant ? merchant->buy_price(*item, stack.level) : 10;
    const std::int64_t price = saturating_product(each, count);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(price, 1, std::numeric_limits<std::int32_t>::max()));
}

std::string market_listing_text(const net::market_listing& listing) {
    // The name is built from a stack of one, and the listing's real count is added separately
    // below.
    std::string text = slot_display_name(item_stack{listing.item, 1, listing.item_level, 0});
    // Shown unsigned as sent: a count past the signed range still reads as the server's number.
    if (listing.count >= 2) text += " x" + std::to_string(listing.count);
    return text;
}

void market_panel::set_open(bool open) {
    // Setting the state it already has changes nothing, so a repeated set_open(true) neither asks
    // for the page again nor re-enables the buttons of pending listings.
    if (open != open_) {
        page_asked_ = false;
        asked_.clear();
    }
    open_ = open;
}

void market_panel::toggle() {
    open_ = !open_;
    page_asked_ = false;
    asked_.clear();
}

void market_panel::ask_once(net::client& client, std::uint64_t listing_id, bool buy) {
    // The state is tested first, so a press outside play is not recorded and the button stays
    // usable. insert reports false for an id already in the set, which stops a second request.
    if (client.state() != net::connection_state::playing || !asked_.insert(listing_id).second) return;
    if (buy)
        client.send_market_buy(listing_id);
    else
        client.send_market_withdraw(listing_id);
}

void market_panel::ask_page(net::client& client, std::uint8_t page) {
    // Runs every frame its tab is drawn but sends only when the page changes or none was asked for
    // since opening. Going from "for sale" to "yours" and back sends 0, 1, 0.
    if (page_shown_ == page && page_asked_) return;
    client.send_market_browse(page);
    page_shown_ = page;
    page_asked_ = true;
}

void market_panel::choose(const inventory& items, std::int32_t slot) {
    const item_stack& stack = items.bag_slot(slot);
    // Picking an empty slot leaves the earlier choice as it was. Otherwise the form starts with
    // the full stack and a price for all of it, not for one piece.
    if (stack.empty()) return;
    chosen_slot_ = slot;
    how_many_ = stack.count;
    price_ = proposed_market_price(stack);
}

void market_panel::put_up(const inventory& items, net::client& client) {
    if (chosen_slot_ < 0) return;
    const item_stack& stack = items.bag_slot(chosen_slot_);
    client.send_market_sell(stack.id, stack.level, how_many_, std::max(price_, 1));
    // Dropping the choice makes a second call return at the top, so one choice is sent once.
    chosen_slot_ = -1;
    // The "yours" tab then shows what the client holds without asking again on its own.
    page_shown_ = own_page;
    page_asked_ = true;
}

void market_panel::draw(glm::vec2 screen_size, const inventory& items, net::client& client) {
    if (!open_) return;
    if (std::string result = client.take_market_result(); !result.empty()) {
        set_result_text(std::move(result));
        asked_.clear();  // the server has answered; its page shows what became of the listings
    }

    // Set every frame, so the window stays centred when the screen size changes: a width of 1280
    // puts its left edge at 330.
    ImGui::SetNextWindowPos(ImVec2((screen_size.x - 620.0f) / 2.0f, 70.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(620.0f, 470.0f), ImGuiCond_Always);
    // The window's close button writes to this copy. The change then goes through set_open at the
    // end, which also resets the page request and pending listings.
    bool keep_open = open_;
    if (ui::begin_window("Marketplace", &keep_open,
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
        ui::text_unformatted(std::to_string(items.coins()) + " coins");
        if (!result_text_.empty()) {
            ImGui::SameLine();
            ui::text_disabled("     " + result_text_);
        }
        ui::separator();
        if (ImGui::BeginTabBar("market")) {
            if (ImGui::BeginTabItem("for sale")) {
                ask_page(client, for_sale_page);
                draw_for_sale(items, client);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("yours")) {
                ask_page(client, own_page);
                draw_yours(items, client);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("sell")) {
                draw_form(items, client);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // ImGui needs End even when the window's begin returned false, unlike the tab and table calls
    // above, which are ended only on true.
    ImGui::End();
    if (keep_open != open_) set_open(keep_open);
}

void market_panel::draw_for_sale(const inventory&, net::client& client) {
    if (!begin_listing_table(client, false, "nobody is selling anything.", "for sale",
                             {{"thing", 0.0f}, {"seller", 110.0f}, {"coins", 70.0f}, {"", 60.0f}})) {
        return;
    }
    for (const net::market_listing& listing : client.market_page()) {
        begin_listing_row(listing);
        ui::text_unformatted(listing.seller);
        ImGui::TableSetColumnIndex(2);
        ui::text_unformatted(std::to_string(listing.price));
        ImGui::TableSetColumnIndex(3);
        if (listing.mine) {
            ui::text_disabled("yours");
        } else {
            // Greyed while the listing's request is pending. A result of any kind clears the whole
            // set, so all such buttons come back together.
            ImGui::BeginDisabled(asked_.count(listing.id) != 0);
            if (ImGui::SmallButton("buy")) ask_once(client, listing.id, true);
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void market_panel::draw_yours(const inventory&, net::client& client) {
    if (!begin_listing_table(client, true, "you have nothing up.", "mine",
                             {{"thing", 0.0f}, {"coins", 70.0f}, {"state", 70.0f}, {"", 80.0f}})) {
        return;
    }
    for (const net::market_listing& listing : client.market_page()) {
        begin_listing_row(listing);
        ui::text_unformatted(std::to_string(listing.price));
        ImGui::TableSetColumnIndex(2);
        ui::text_unformatted(listing.sold ? "sold" : "up");
        ImGui::TableSetColumnIndex(3);
        // A sold listing offers no button, so only one still up can be taken back.
        if (listing.sold) {
            ui::text_disabled("paid");
        } else {
            ImGui::BeginDisabled(asked_.count(listing.id) != 0);
            if (ImGui::SmallButton("take back")) ask_once(client, listing.id, false);
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void market_panel::draw_form(const inventory& items, net::client& client) {
    ui::text_disabled("pick something out of your bag");
    const item_stack* chosen = chosen_slot_ >= 0 ? &items.bag_slot(chosen_slot_) : nullptr;
    const std::string preview = chosen && chosen->count >= 1 && !chosen->id.empty()
                                    ? ui::cut_for_display(slot_display_name(*chosen))
                                    : std::string("nothing");
    if (ImGui::BeginCombo("thing", preview.c_str())) {
        for (int i = 0; i < inventory::bag_size; ++i) {
            const item_stack& stack = items.bag_slot(i);
            // Empty and bound stacks are left out of the list, while i stays the real bag slot
            // that choose expects.
            if (stack.empty() || stack_is_bound(stack)) continue;
            ImGui::PushID(i);
            const std::string note = "x" + std::to_string(stack.count);
            if (item_selectable(stack.id, stack.level, chosen_slot_ == i, note.c_str(), nullptr)) choose(items, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (chosen_slot_ < 0) return;
    const item_stack& stack = items.bag_slot(chosen_slot_);
    // The bag may change between frames, so the chosen slot is read again each time and the choice
    // is dropped once its stack has gone.
    if (stack.empty()) {
        chosen_slot_ = -1;
        return;
    }
    // A stack the server shrank since the choice cannot be put up in full.
    how_many_ = std::clamp(how_many_, 1, stack.count);
    ImGui::SliderInt("how many", &how_many_, 1, stack.count, "%d");
    ui::number_field("for", &price_, 1, 100);
    // A typed 0 or negative price becomes 1 before the button below can send it.
    if (price_ < 1) price_ = 1;
    ui::separator();
    if (ui::button("put it up", 140.0f)) put_up(items, client);
}

}  // namespace quillmere
