/*
 * Draws a shop's counter as an ImGui window and turns the player's clicks into one pending trade
 * request. A click on a ware or on a stack's sell button fills the dialog state, which a modal
 * popup walks from choosing a count to confirming; the ticked stacks skip the dialog and are sold
 * together. Both ways end in the same request slot, which the caller empties. Ticks are bag cell
 * numbers, not stacks, so they are checked against the bag in each draw that shows the window's
 * contents, before they can be sold.
 */
#include "game/ui/panels/counter_panel.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <imgui_internal.h>

#include "game/content/attributes.hpp"
#include "game/content/item_colours.hpp"
#include "game/content/item_rules.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/panels/panel_drawing.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/inventory.hpp"

namespace quillmere {

namespace {

constexpr float icon_size = 28.0f;
constexpr float window_margin = 12.0f;
constexpr std::int32_t most_per_purchase = 5000;
const ImVec4 too_dear_colour{0.85f, 0.45f, 0.35f, 1.0f};
const ImVec4 why_not_colour{0.9f, 0.4f, 0.32f, 1.0f};
// Opening, finding and drawing the popup must use this same string under the same ImGui ID stack,
// or they would mean different popups.
const char* const dialog_id = "##trade";

// Without a cache or a picture, an empty box of the same size keeps the rows aligned. The cursor
// is left beside the icon, ready for the text.
void draw_icon(icon_cache* icons, const std::string& item_id) {
    const ImTextureID icon = icons ? icons->item_icon_id(item_id) : ImTextureID{};
    if (icon) {
        ImGui::Image(icon, ImVec2(icon_size, icon_size));
    } else {
        ImGui::Dummy(ImVec2(icon_size, icon_size));
    }
    ImGui::SameLine();
}

void why_not_beside(const item_definition& item, const inventory& items) {
    const std::string why = why_not_usable(item, items);
    if (why.empty()) return;
    ImGui::SameLine();
    ui::text_coloured(why_not_colour, why);
}

}  // namespace

// The class is tested first and hides any missing attributes. With a base of 10 strength and 8
// dexterity, an item asking 12 and 8 gives only "needs 12 strength", as an exact match suffices.
std::string why_not_usable(const item_definition& item, const inventory& items) {
    if (equipment_slot_of_kind(item.kind) == equipment_slot::none) return {};
    if (!class_may_use_item(items.owner_class(), item)) return "not for a " + items.owner_class();
    std::string missing;
    const attributes& base = items.base_attributes();
    for (int index = attribute_health; index <= attribute_intelligence; ++index) {
        const std::int32_t needed = item.requires_.get(index);
        if (base.get(index) >= needed) continue;
        if (!missing.empty()) missing += ", ";
        missing += std::to_string(needed) + " " + attribute_name(index);
    }
    return missing.empty() ? std::string() : "needs " + missing;
}

// For a stacking item at price 100, 1,234 coins give 12 and 30 coins still give 1; at price 10, a
// million coins give 5,000. The early return also keeps the division away from a zero price.
std::int32_t most_to_buy(const item_definition& item, std::int64_t coins, std::int64_t price) {
    if (price < 1) return 1;
    const std::int64_t cap = item.stack_max >= 2 ? most_per_purchase : 1;
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(coins / price, cap)));
}

void counter_panel::open(const quillmere::shop* shop) {
    shop_ = shop;
    open_ = shop != nullptr;
}

// A request already confirmed is left in place and can still be taken. The popup id stays too,
// because the next draw needs it to close the modal.
void counter_panel::close() {
    shop_ = nullptr;
    open_ = false;
    dialog_ = {};
    ticked_.clear();
}

void counter_panel::toggle(const quillmere::shop* shop) {
    if (open_ && shop_ == shop) {
        close();
    } else {
        open(shop);
    }
}

// Starts from a fresh dialog, so nothing of an earlier question remains. The upper limit is raised
// to at least 1, which set_dialog_count relies on for a valid range. An id the catalogue lacks
// goes to confirm, and draw_dialog then drops it.
void counter_panel::ask_quantity(bool buying, const std::string& item_id, std::uint8_t level, std::int32_t most,
                                 std::int32_t bag_index) {
    dialog_ = {};
    dialog_.buying = buying;
    dialog_.item_id = item_id;
    dialog_.level = level;
    dialog_.count = 1;
    dialog_.most = std::max(1, most);
    dialog_.bag_index = bag_index;
    const item_definition* item = find_item(item_id);
    // A single piece goes straight to the confirmation.
    dialog_.mode = item && item->stack_max > 1 && dialog_.most > 1 ? quantity_mode::choose : quantity_mode::confirm;
}

trade_request counter_panel::request() { return std::exchange(request_, {}); }

void counter_panel::set_ticked(std::uint64_t index, bool ticked) {
    if (ticked) {
        ticked_.insert(index);
    } else {
        ticked_.erase(index);
    }
}

// A true result also means that find_item knows the id and that a shop is set; prune_ticks and
// draw_yours dereference both without a further test.
bool counter_panel::sellable(const item_stack& stack) const {
    if (!shop_ || stack.empty()) return false;
    const item_definition* item = find_item(stack.id);
    return item && shop_->takes(*item) && !stack_is_bound(stack);
}

std::int64_t counter_panel::prune_ticks(const inventory& items) {
    std::int64_t sum = 0;
    for (auto it = ticked_.begin(); it != ticked_.end();) {
        // The comparison is made in 64 bits before narrowing, so a huge index can't wrap round to
        // a valid cell number.
        const item_stack& stack = items.bag_slot(static_cast<int>(std::min<std::uint64_t>(*it, inventory::bag_size)));
        if (*it >= static_cast<std::uint64_t>(inventory::bag_size) || !sellable(stack)) {
            // Erasing hands back the next element, so the loop must not advance here as well.
            it = ticked_.erase(it);
            continue;
        }
        // Both the product and the running sum saturate, so large prices and counts can't overflow
        // the total.
        sum = saturating_sum(sum, saturating_product(shop_->buy_price(*find_item(stack.id), stack.level), stack.count));
        ++it;
    }
    return sum;
}

// Reads each cell by its index unchecked, so prune_ticks must have run on the same inventory just
// before, as it does in draw. Each ticked stack is sold whole, as one line of a single request,
// and the ticks are then cleared.
void counter_panel::sell_ticked(const inventory& items) {
    if (!shop_ || ticked_.empty()) return;
    request_ = {trade_kind::sell, shop_->id, {}};
    for (const std::uint64_t index : ticked_) {
        const item_stack& stack = items.bag_slot(static_cast<int>(index));
        request_.lines.push_back({stack.id, stack.level, stack.count, static_cast<std::int32_t>(index)});
    }
    ticked_.clear();
}

// Replaces any request not yet taken. The dialog's values are copied into the request before the
// reset empties them; without a shop or an open dialog only the reset happens.
void counter_panel::confirm_dialog() {
    if (shop_ && dialog_.mode != quantity_mode::closed) {
        request_ = {dialog_.buying ? trade_kind::buy : trade_kind::sell, shop_->id,
                    {{dialog_.item_id, dialog_.level, dialog_.count, dialog_.buying ? -1 : dialog_.bag_index}}};
    }
    dialog_ = {};
}

void counter_panel::cancel_dialog() { dialog_ = {}; }

// With a limit of 12, a typed 0 becomes 1 and 50 becomes 12.
void counter_panel::set_dialog_count(std::int32_t count) { dialog_.count = std::clamp(count, 1, dialog_.most); }

void counter_panel::draw(const inventory& items, icon_cache* icons) {
    // This comes before the early return below because a closed counter draws no window, yet its
    // modal may still be open in ImGui. The stack is searched by id, and closing at the level
    // found also closes the popups above it.
    if (popup_id_ != 0 && (!open_ || !shop_ || dialog_.mode == quantity_mode::closed)) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
            if (g.OpenPopupStack[n].PopupId != popup_id_) continue;
            ImGui::ClosePopupToLevel(n, true);
            break;
        }
        popup_id_ = 0;
    }
    if (!open_ || !shop_) return;
    // Centred in the room above the action bar's row, whose names lie over every window, and
    // left of the bag that opens with it; kept there when the screen changes size. The player may
    // make it smaller, not larger.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The four components are left, top, right and bottom, relative to the viewport, whose
    // position is added further down. A right limit of 600 moves the right edge to at most 588.
    // Width and height are held to at least 1 so that a cramped screen can't make them zero or
    // negative.
    glm::vec4 room = hud::room_above_bar({viewport->Size.x, viewport->Size.y}, window_margin);
    if (right_limit_ > 0.0f) room.z = std::min(room.z, right_limit_ - window_margin);
    const float width = std::max(1.0f, room.z - room.x);
    const float height = std::max(1.0f, room.w - room.y);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + (room.x + room.z) / 2.0f, viewport->Pos.y + (room.y + room.w) / 2.0f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The size is proposed only when the window appears, so a player's resizing lasts, while the
    // constraints are renewed at each draw and shrink the window along with the room.
    ImGui::SetNextWindowSize(ImVec2(std::min(780.0f, width), std::min(460.0f, height)), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(width, height));
    bool keep_open = true;
    const bool shown = ui::begin_window(shop_->name.c_str(), &keep_open, ImGuiWindowFlags_NoMove);
    if (!keep_open) {
        // Closing clears the shop pointer, which everything below dereferences, so the draw has to
        // end here. ImGui::End still pairs with the window's begin.
        close();
        ImGui::End();
        return;
    }
    if (!shown) {
        ImGui::End();
        return;
    }
    if (!shop_->description.empty()) {
        ui::text_wrapped(shop_->description);
        ui::separator();
    }
    ui::text_unformatted(std::to_string(items.coins()) + " coins");
    ImGui::SameLine();
    ui::text_disabled("-- click something to buy or sell it");
    ui::separator();

    // The wares and the stacks scroll under their headers; what follows the table stays in sight.
    if (ImGui::BeginTable("##counter", 2, ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollY,
                          ImVec2(0.0f, -footer_height_))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("for sale");
        ImGui::TableSetupColumn("yours");
        ImGui::TableHeadersRow();
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        draw_for_sale(items, icons);
        ImGui::TableSetColumnIndex(1);
        draw_yours(items, icons);
        ImGui::EndTable();
    }

    // Runs after the table, so that boxes ticked in this draw count at once, and before the
    // button, so that sell_ticked meets only valid cells.
    const std::int64_t sum = prune_ticks(items);
    const float footer_top = ImGui::GetCursorPosY();
    ui::separator();
    char label[96];
    // ImGui takes the button's identity from "###" onwards, so it remains the same button while
    // the count and sum before it change.
    std::snprintf(label, sizeof label, "sell %d ticked stacks -- %lld###sell_ticked", static_cast<int>(ticked_.size()),
                  static_cast<long long>(sum));
    ImGui::BeginDisabled(ticked_.empty());
    if (ui::button(label)) sell_ticked(items);
    ImGui::EndDisabled();
    ui::separator();
    const float cut = std::clamp(shop_->sell_back_cut, 0.0f, 1.0f);
    // Adding 0.5 before the cut to an integer rounds to the nearest percent: 0.126 shows as 13.
    ui::text_disabled("Sold is gone, at " + std::to_string(static_cast<int>(100.0f * cut + 0.5f)) +
                      "% under the shelf price -- their cut.");
    footer_height_ = ImGui::GetCursorPosY() - footer_top;
    draw_dialog(items, icons);
    ImGui::End();
}

void counter_panel::draw_for_sale(const inventory& items, icon_cache* icons) {
    const std::int64_t coins = items.coins();
    // A shop may stock the whole catalogue: rows out of sight only make room, as one gap. Every
    // row is one line as high as the first drawn.
    float pitch = 0.0f;
    // Height of the hidden rows passed since the last drawn one. ImGui adds its item spacing after
    // the Dummy, so that is taken off first: ten rows of 32 with a spacing of 4 need a Dummy of
    // 316 to advance 320.
    float gap = 0.0f;
    const auto close_gap = [&gap] {
        if (gap > 0.0f) ImGui::Dummy(ImVec2(0.0f, gap - ImGui::GetStyle().ItemSpacing.y));
        gap = 0.0f;
    };
    for (const std::string& id : shop_->stock) {
        const item_definition* item = find_item(id);
        if (!item) continue;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The pitch is 0 until one row has been drawn, so the first known item is drawn even out
        // of sight, to be measured. Later rows are tested where they would lie, below the gap
        // gathered so far, as the cursor hasn't moved for it.
        if (pitch > 0.0f && !ImGui::IsRectVisible(ImVec2(at.x, at.y + gap), ImVec2(at.x + 1.0f, at.y + gap + pitch))) {
            gap += pitch;
            continue;
        }
        close_gap();
        const float top = ImGui::GetCursorPosY();
        // Prices are named from the shop's side: sell_price is what the hero pays, buy_price what
        // the hero gets.
        const std::int64_t price = shop_->sell_price(*item, 0);
        const bool too_dear = coins < price;
        ImGui::PushID(id.data(), id.data() + id.size());
        draw_icon(icons, id);
        const float x = ImGui::GetCursorPosX();
        // Keeps 90 pixels at the right for the price.
        const float width = ImGui::GetContentRegionAvail().x - 90.0f;
        const bool selected = dialog_.mode != quantity_mode::closed && dialog_.buying && dialog_.item_id == id;
        // The name is drawn as plain text over an unlabelled selectable: catalogue names never
        // pass through ImGui's label parsing.
        if (ImGui::Selectable("##ware", selected, too_dear ? ImGuiSelectableFlags_Disabled : 0, ImVec2(width, 0.0f))) {
            ask_quantity(true, id, 0, most_to_buy(*item, coins, price));
        }
        ui::name_last_item(item->name);
        item_tooltip_if_hovered(id, 0, &items.base_attributes(), false);
        ImGui::SameLine(x);
        ui::text_coloured(imgui_colour(item_rarity_color(id)), item->name);
        ImGui::SameLine(x + width + ImGui::GetStyle().ItemSpacing.x);
        const std::string each = std::to_string(price) + " each";
        if (too_dear) {
            ui::text_coloured(too_dear_colour, each);
        } else {
            ui::text_disabled(each);
        }
        why_not_beside(*item, items);
        ImGui::PopID();
        if (pitch == 0.0f) pitch = ImGui::GetCursorPosY() - top;
    }
    close_gap();
}

void counter_panel::draw_yours(const inventory& items, icon_cache* icons) {
    bool any = false;
    for (int i = 0; i < inventory::bag_size; ++i) {
        const item_stack& stack = items.bag_slot(i);
        if (!sellable(stack)) continue;
        any = true;
        const item_definition& item = *find_item(stack.id);
        const std::int64_t price = shop_->buy_price(item, stack.level);
        // The cell number keeps the widgets of two identical stacks apart.
        ImGui::PushID(i);
        bool ticked = ticked_.count(static_cast<std::uint64_t>(i)) != 0;
        if (ImGui::Checkbox("##pick", &ticked)) set_ticked(static_cast<std::uint64_t>(i), ticked);
        ImGui::SameLine();
        draw_icon(icons, stack.id);
        if (ui::button("sell", 56.0f, ui::button_style::secondary)) {
            ask_quantity(false, stack.id, stack.level, stack.count, i);
        }
        ui::name_last_item("sell " + slot_display_name(stack));
        ImGui::SameLine();
        ui::text_coloured(imgui_colour(item_rarity_color(stack.id)), slot_display_name(stack));
        item_tooltip_if_hovered(stack.id, stack.level, &items.base_attributes(), stack_is_bound(stack));
        ImGui::SameLine();
        ui::text_disabled("x" + std::to_string(stack.count) + "  " + std::to_string(price) + " each");
        why_not_beside(item, items);
        ImGui::PopID();
    }
    if (!any) ui::text_disabled("nothing they would take");
}

void counter_panel::draw_dialog(const inventory& items, icon_cache* icons) {
    if (dialog_.mode == quantity_mode::closed) return;
    const item_definition* item = find_item(dialog_.item_id);
    // Without a catalogue entry there is nothing to price or name, so the dialog is dropped; the
    // next draw closes its popup if one was open.
    if (!item) {
        dialog_ = {};
        return;
    }
    if (!ImGui::IsPopupOpen(dialog_id)) ImGui::OpenPopup(dialog_id);
    // Kept so that draw can find and close this popup later, when the dialog or the whole counter
    // has been closed from outside.
    popup_id_ = ImGui::GetID(dialog_id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(dialog_id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        // EndPopup may be called only when the begin call returned true.
        return;
    }
    const std::int64_t each = dialog_.buying ? shop_->sell_price(*item, 0) : shop_->buy_price(*item, dialog_.level);
    // A stack made up only to get the display name for this level.
    const std::string name = slot_display_name(item_stack{dialog_.item_id, 1, dialog_.level, 0});
    const ImVec4 colour = imgui_colour(item_rarity_color(dialog_.item_id));
    draw_icon(icons, dialog_.item_id);
    ImGui::BeginGroup();
    ui::text_coloured(colour, name);
    ui::text_disabled(std::to_string(each) + " coins each");
    ImGui::EndGroup();
    ui::separator();

    bool done = false;
    if (dialog_.mode == quantity_mode::choose) {
        ui::text_unformatted(dialog_.buying ? "How many to buy?" : "How many to sell?");
        ImGui::SetNextItemWidth(160.0f);
        ui::number_field("##count", &dialog_.count, 1, 10);
        // The number field writes straight into the dialog, so the count is brought back into
        // range before the total below uses it.
        set_dialog_count(dialog_.count);
        for (const std::int32_t quick : {5, 10, 20, 50}) {
            // The choices rise, so the first one too large ends the row: a limit of 12 offers 5
            // and 10.
            if (dialog_.most < quick) break;
            ImGui::SameLine();
            if (ImGui::SmallButton(std::to_string(quick).c_str())) set_dialog_count(quick);
        }
        ui::text_unformatted(std::to_string(saturating_product(each, dialog_.count)) + " coins in all");
        // Only the mode changes, so the same popup stays open and shows the confirmation at the
        // next draw.
        if (ui::button("Next", 140.0f, ui::button_style::primary)) dialog_.mode = quantity_mode::confirm;
        ImGui::SameLine();
        if (ui::button("Cancel", 140.0f, ui::button_style::secondary)) {
            cancel_dialog();
            done = true;
        }
    } else {
        const std::int64_t total = saturating_product(each, dialog_.count);
        ui::text_unformatted(std::string(dialog_.buying ? "Buy" : "Sell") + " " + std::to_string(dialog_.count) + " x " +
                             name + " for " + std::to_string(total) + " coins?");
        if (dialog_.buying) {
            ui::text_disabled("You have " + std::to_string(items.coins()) + "; you would have " +
                              std::to_string(items.coins() - total) + ".");
        }
        // Checked again here because the coins may have dropped since the dialog was opened with
        // its limit.
        ImGui::BeginDisabled(dialog_.buying && items.coins() < total);
        if (ui::button(dialog_.buying ? "Buy" : "Sell", 140.0f, ui::button_style::primary)) {
            confirm_dialog();
            done = true;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ui::button("Cancel", 140.0f, ui::button_style::secondary)) {
            cancel_dialog();
            done = true;
        }
    }
    // Confirming and cancelling reset only the dialog state; the popup itself is closed here,
    // while it is still the current one. Clearing the id spares the next draw the search for it.
    if (done) {
        ImGui::CloseCurrentPopup();
        popup_id_ = 0;
    }
    ImGui::EndPopup();
}

}  // namespace quillmere
