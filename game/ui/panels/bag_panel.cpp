/*
 * Draws the worn slots, stat lines and bag grid, and turns clicks and drops into inventory
 * changes. Each frame draw places the window, draws the slots and cells, and only then applies a
 * pending move and a click, so the grid is drawn from one state of the bag. The changed flag
 * gathers the results on the way and becomes the return value, which tells the caller that the bag
 * may have to be reported. Drag data passes through a fixed-size payload that is checked on
 * reading. Refusals are put into a timed message instead of being returned.
 */
#include "game/ui/panels/bag_panel.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cfloat>
#include <optional>
#include <utility>

#include "game/content/attributes.hpp"
#include "game/content/item_colours.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/panels/panel_drawing.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/inventory.hpp"

namespace quillmere {

namespace {

constexpr float worn_cell = 58.0f;
constexpr float bag_width = 400.0f;
constexpr float hud_gap = 8.0f;
// The narrowest a trade counter beside the bag is still worth using.
constexpr float counter_least_width = 520.0f;
constexpr float message_seconds = 3.5f;
const ImVec4 message_colour{0.95f, 0.8f, 0.4f, 1.0f};
const ImVec4 gain_colour{0.45f, 0.85f, 0.5f, 1.0f};

// The paper doll, row by row; 0 is a spacer.
constexpr int worn_layout[3][3] = {{0, 6, 0}, {1, 3, 2}, {4, 0, 5}};

const char* worn_label(int slot) {
    switch (slot) {
    case 1: return "weapon";
    case 2: return "off hand";
    case 3: return "armour";
    case 4:
    case 5: return "ring";
    case 6: return "necklace";
    default: return "";
    }
}

// A status counts only with a duration above zero; a health or mana amount is enough by itself.
bool drinkable(const item_definition& item) {
    return item.drink.health > 0.0f || item.drink.mana > 0.0f || (item.drink.has_status && item.drink.seconds > 0.0f);
}

// The item's icon inset 2 px, a glow frame for upgraded rare things, and the rarity frame.
void draw_icon_and_frames(ImDrawList* dl, icon_cache* icons, const item_stack& stack, ImVec2 min, ImVec2 max) {
    if (icons) {
        if (const ImTextureID icon = icons->item_icon_id(stack.id)) {
            dl->AddImage(icon, ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2));
        }
    }
    const glm::vec3 c = item_glow_color(stack.id, stack.level);
    const float glow = upgrade_glow(find_item(stack.id), stack.level);
    if (glow > 0.0f) {
        dl->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2),
                    packed_colour(c, static_cast<int>((0.5f * glow + 0.35f) * 255.0f)), 4.0f, 0, 1.5f * glow + 1.5f);
    }
    dl->AddRect(min, max, packed_colour(c, 229), 3.0f, 0, 2.0f);
}

// Shrinks a label that is too wide for its cell and centres it. A label 104 wide is drawn at half
// size to fit 52, which leaves 3 pixels on each side of the 58 pixel cell; a shorter one keeps its
// size.
void draw_worn_label(ImDrawList* dl, const char* label, ImVec2 min, ImVec2 max) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label).x;
    // The test for a width below 1 keeps an empty label from dividing by zero.
    const float f = width < 1.0f ? 1.0f : std::min(1.0f, 52.0f / width);
    const ImVec2 shown(width * f, size * f);
    const ImVec2 at((min.x + max.x - shown.x) / 2, (min.y + max.y - shown.y) / 2);
    dl->AddText(font, size * f, at, IM_COL32(200, 180, 140, 90), label);
}

// The stat line: the disabled name, the base value 100 px from the group's edge, the gain.
void stat_line(float left, const char* name, std::int64_t base, std::int64_t total) {
    char padded[32];
    std::snprintf(padded, sizeof padded, "%-13s", name);
    ImGui::SetCursorPosX(left);
    ui::text_disabled(padded);
    // Inside a group, SameLine's offset counts from the group's left edge.
    ImGui::SameLine(100.0f);
    ui::text_unformatted(std::to_string(base));
    // The gain is shown apart from the base: base 10 and total 14 read "10 +4". Equal values show
    // one number.
    if (base < total) {
        ImGui::SameLine(0.0f, 4.0f);
        ui::text_coloured(gain_colour, "+" + std::to_string(total - base));
    }
}

}  // namespace

bag_slot_payload make_bag_slot_payload(std::uint64_t index, const std::string& item_id) {
    bag_slot_payload payload;
    payload.index = index;
    // At most one byte less than the field is copied, so a longer id is cut and cannot overrun the
    // payload.
    std::memcpy(payload.item_id, item_id.data(), std::min(item_id.size(), sizeof payload.item_id - 1));
    return payload;
}

bool read_bag_slot_payload(const ImGuiPayload* payload, bag_slot_payload& out) {
    // ImGui hands back no payload when nothing was dropped here, which ends as false too. The size
    // has to match before the bytes are copied into the struct.
    if (!payload || !payload->Data || payload->DataSize != static_cast<int>(sizeof(bag_slot_payload))) return false;
    std::memcpy(&out, payload->Data, sizeof out);
    // The last byte is set whatever arrived, so the id can be read as a C string.
    out.item_id[sizeof out.item_id - 1] = '\0';
    return true;
}

// The exchange leaves an empty string behind, so one request is handed out once.
std::string bag_panel::take_item_to_use() { return std::exchange(item_to_use_, {}); }

void bag_panel::show_message(std::string text) {
    message_ = std::move(text);
    message_time_left_ = message_seconds;
}

screen_box bag_panel::cell_rect(int index) const {
    // The boxes are those stored when the cells were last drawn; an index outside the bag gives an
    // empty box.
    return index >= 0 && index < inventory::bag_size ? cell_rects_[static_cast<std::size_t>(index)] : screen_box{};
}

screen_box bag_panel::worn_rect(int slot) const {
    // Slot 0 is the spacer in the layout, so valid slots start at 1.
    return slot >= 1 && slot < inventory::worn_size ? worn_rects_[static_cast<std::size_t>(slot)] : screen_box{};
}

int bag_panel::combine(inventory& items, const item_stack& stack) {
    // A set combine_roll_ supplies the roll from outside; otherwise the inventory's own combine is
    // used.
    if (combine_roll_) return items.combine_with_roll(stack.id, stack.level, combine_roll_());
    return items.combine(stack.id, stack.level);
}

// Handles a click on a filled cell: plain to wear, with shift to combine. True means the inventory
// changed, and a refusal leaves a message and returns false.
bool bag_panel::click_stack(inventory& items, const item_stack& s, bool shift) {
    const std::uint8_t level = s.level;
    if (!shift) {
        // Drinks are stopped before equip, so the player gets a hint on how to use them instead of
        // a refusal to wear them.
        if (const item_definition* item = find_item(s.id); item && drinkable(*item)) {
            show_message("drag it to your bar to drink it");
            return false;
        }
        const int result = items.equip(s.id, level);
        if (result == equip_worn) return true;
        show_message(equip_result_text(result));
        return false;
    }
    if (!combine_in_bag_) {
        show_message("the Altar of Homezon, in Redodaz, does that");
        return false;
    }
    // Used by both outcomes, so it is made from the stack as it was before the combine.
    const std::string old_name = slot_display_name(s);
    switch (combine(items, s)) {
    case combine_upgraded:
        // The better item's name comes from a stack made up for the purpose, one level higher, so
        // the bag need not be searched for the new piece.
        show_message(old_name + " became a " +
                     slot_display_name(item_stack{s.id, 1, static_cast<std::uint8_t>(level + 1), 0}));
        return true;
    case combine_failed:
        show_message("it did not take -- one " + old_name + " was lost, the other two are back in your bag");
        // A failed combine still uses up one piece, so it counts as a change just as a success
        // does.
        return true;
    default:
        show_message(level < 3 ? "you need three the same to combine" : "that cannot be bettered");
        return false;
    }
}

bool bag_panel::drop_on_worn(inventory& items, const bag_slot_payload& payload) {
    if (payload.index >= static_cast<std::uint64_t>(inventory::bag_size)) return true;
    // Taken by value, since equip may change the cell it came from.
    const item_stack stack = items.bag_slot(static_cast<int>(payload.index));
    // An emptied cell wears nothing but still counts, so the server hears the bag as it is.
    if (stack.empty()) return true;
    const int result = items.equip(stack.id, stack.level);
    if (result == equip_worn) return true;
    show_message(equip_result_text(result));
    return false;
}

float bag_panel::place(glm::vec2 screen_size) const {
    // Take a screen 1280 wide: the edge position is 856. With the column starting at 1060 the bag
    // would run under it, so 1060 - 8 - 400 = 652 is tried, and 652 - 8 - 520 = 124 leaves room
    // for a counter. With the column at 900 the bag would start at 492 and the counter at -36, so
    // the bag goes back to 856. A column position of 0 or less counts as no column.
    const float at_edge = screen_size.x - bag_width - 24.0f;
    const float beside_column = column_left_ - hud_gap - bag_width;
    if (column_left_ <= 0.0f || at_edge + bag_width <= column_left_ - hud_gap) return at_edge;
    // Beside the column only where a counter still fits to the left; else over it, at the edge.
    return beside_column - hud_gap - counter_least_width >= hud_gap ? beside_column : at_edge;
}

bool bag_panel::draw(glm::vec2 screen_size, inventory& items, icon_cache* icons) {
    if (!open_) return false;
    ImGuiIO& io = ImGui::GetIO();
    if (message_time_left_ > 0.0f) message_time_left_ -= io.DeltaTime;

    // Clear of the action bar's row (its labels lie over every window); on a short screen the bag
    // scrolls instead.
    const float left = place(screen_size);
    left_ = left;
    // The bar matters only if the bag reaches over it sideways; to the right of the bar the window
    // may run down to 12 pixels above the screen's bottom.
    const float bottom = left < hud::bar_row_right(screen_size.x) ? hud::bar_row_top(screen_size.y) - 8.0f
                                                                   : screen_size.y - 12.0f;
    // The window starts at y 60. To the right of the bar a 600 pixel screen gives 588 - 60 = 528,
    // and a 720 pixel one gives 648, held to 620.
    const float height = std::clamp(bottom - 60.0f, 200.0f, 620.0f);
    ImGui::SetNextWindowPos(ImVec2(left, 60.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(bag_width, height), ImGuiCond_Always);
    // Scrolling is switched off only at the full height; any shorter window has to scroll to reach
    // its last rows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   (height < 620.0f ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (!ui::begin_window("Bag", nullptr, flags)) {
        ImGui::End();
        return false;
    }
    bool changed = false;

    ImGui::BeginGroup();
    changed |= draw_worn_slots(items, icons);
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 18.0f);
    ImGui::BeginGroup();
    draw_stat_lines(items);
    ImGui::EndGroup();
    ui::separator();

    // Reset on each frame, so a cell the mouse has left does not keep its tooltip. draw_bag_cell
    // sets it again and draw_footer reads it.
    hovered_slot_ = -1;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Six cells and the five gaps between them fill the row: 384 pixels with gaps of 8 give (384 -
    // 40) / 6, about 57.3.
    const float cell = (ImGui::GetContentRegionAvail().x - 5.0f * spacing) / 6.0f;
    std::optional<item_stack> clicked;
    bool shift = false;
    for (int i = 0; i < inventory::bag_size; ++i) {
        if (i % 6 != 0) ImGui::SameLine();
        if (draw_bag_cell(items, icons, i, cell)) {
            // A copy, because the click is carried out only after the move below, when the cell
            // may hold something else.
            clicked = items.bag_slot(i);
            shift = io.KeyShift;
        }
    }
    // A drop is recorded while the grid is drawn and carried out here, so no cell changes its
    // contents halfway through the grid.
    if (move_pending_) {
        move_pending_ = false;
        // The indices are limited while still 64 bits wide. An oversized one becomes bag_size;
        // narrowed first, it could wrap round to a valid cell.
        items.move_bag_slot(static_cast<int>(std::min<std::uint64_t>(move_from_, inventory::bag_size)),
                            static_cast<int>(std::min<std::uint64_t>(move_to_, inventory::bag_size)));
        changed = true;
    }

    ui::separator();
    if (message_time_left_ > 0.0f) {
        ui::text_coloured(message_colour, message_);
    } else if (combine_in_bag_) {
        ui::text_disabled("click to wear -- shift-click to combine three into one");
    } else {
        ui::text_disabled("click to wear -- the Altar of Homezon makes three into one");
    }

    draw_footer(items);
    // Last before End, so the footer and its tooltip still describe the bag as it was before the
    // click.
    if (clicked) changed |= click_stack(items, *clicked, shift);
    ImGui::End();
    return changed;
}

bool bag_panel::draw_worn_slots(inventory& items, icon_cache* icons) {
    bool changed = false;
    for (const auto& row : worn_layout) {
        for (int column = 0; column < 3; ++column) {
            if (column > 0) ImGui::SameLine();
            const int slot = row[column];
            if (slot == 0) {
                // The spacer takes a full cell, which keeps the columns of the doll aligned.
                ImGui::Dummy(ImVec2(worn_cell, worn_cell));
            } else {
                // The |= makes the call whatever changed holds; a short-circuiting || would leave
                // the later slots undrawn after a change.
                changed |= draw_worn_slot(items, icons, slot);
            }
        }
    }
    return changed;
}

bool bag_panel::draw_worn_slot(inventory& items, icon_cache* icons, int slot) {
    bool changed = false;
    ImGui::PushID(slot);
    const bool pressed = ImGui::Button("##worn", ImVec2(worn_cell, worn_cell));
    ui::name_last_item("##worn_", slot);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    worn_rects_[static_cast<std::size_t>(slot)] = {min, max};
    // Held by value, so a piece taken off by this click is still drawn for the rest of the frame.
    const item_stack worn = items.worn_slot(slot);
    const bool known = !worn.empty() && find_item(worn.id);
    // A click does nothing on an empty slot or on an item without a definition; the latter is
    // drawn like an empty slot, with its label.
    if (known && pressed) {
        if (items.take_off(slot)) {
            changed = true;
        } else {
            show_message("no room to take that off");
        }
    }
    // ImGui ties the drop target to the last item, so this block has to stay behind the button
    // with no other widget between them.
    if (ImGui::BeginDragDropTarget()) {
        bag_slot_payload payload;
        if (read_bag_slot_payload(ImGui::AcceptDragDropPayload(bag_slot_payload_type), payload)) {
            changed |= drop_on_worn(items, payload);
        }
        ImGui::EndDragDropTarget();
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (known) {
        draw_icon_and_frames(dl, icons, worn, min, max);
        item_tooltip_if_hovered(worn.id, worn.level, &items.base_attributes(), worn.bound != 0);
    } else {
        draw_worn_label(dl, worn_label(slot), min, max);
    }
    ImGui::PopID();
    return changed;
}

void bag_panel::draw_stat_lines(const inventory& items) {
    const float left = ImGui::GetCursorPosX();
    const attributes& base = items.base_attributes();
    const attributes total = items.total_attributes();
    for (int index = attribute_health; index <= attribute_intelligence; ++index) {
        stat_line(left, attribute_name(index), base.get(index), total.get(index));
    }
    const auto attack = static_cast<std::int64_t>(items.best_attribute());
    const auto defence = static_cast<std::int64_t>(items.worn_defence());
    // Attack and defence have no separate base here, so one value is passed twice and no gain
    // appears.
    stat_line(left, "attack", attack, attack);
    stat_line(left, "defence", defence, defence);
}

// Draws one cell and reports a click on it if it is filled. It changes nothing in the inventory: a
// drop only fills the move fields, which draw acts on after the grid.
bool bag_panel::draw_bag_cell(inventory& items, icon_cache* icons, int index, float size) {
    ImGui::PushID(index);
    const bool pressed = ImGui::Button("##slot", ImVec2(size, size));
    ui::name_last_item("##bag_", index);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    cell_rects_[static_cast<std::size_t>(index)] = {min, max};
    if (ImGui::IsItemHovered()) hovered_slot_ = index;
    const item_stack& stack = items.bag_slot(index);

    // An empty cell cannot be dragged, but it is still a drop target below, which is how a stack
    // reaches a free place.
    if (!stack.empty() && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        const bag_slot_payload payload = make_bag_slot_payload(static_cast<std::uint64_t>(index), stack.id);
        ImGui::SetDragDropPayload(bag_slot_payload_type, &payload, sizeof payload);
        // The picture under the mouse needs an icon and a known item; the name is shown in either
        // case.
        if (icons && find_item(stack.id)) {
            if (const ImTextureID icon = icons->item_icon_id(stack.id)) ImGui::Image(icon, ImVec2(size, size));
        }
        ui::text_unformatted(slot_display_name(stack));
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        bag_slot_payload payload;
        if (read_bag_slot_payload(ImGui::AcceptDragDropPayload(bag_slot_payload_type), payload)) {
            move_pending_ = true;
            move_from_ = payload.index;
            move_to_ = static_cast<std::uint64_t>(index);
        }
        ImGui::EndDragDropTarget();
    }

    if (!stack.empty()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        draw_icon_and_frames(dl, icons, stack, min, max);
        // Keeps a long count or level inside its own cell. The last argument intersects this box
        // with the current clip, so a half-scrolled cell does not draw outside the window.
        dl->PushClipRect(min, max, true);
        // A single piece shows no number, and below it a level of 0 shows no plus.
        if (stack.count > 1) {
            const std::string count = std::to_string(stack.count);
            const ImVec2 text = ImGui::CalcTextSize(count.c_str());
            // Measured first so that it can sit against the lower right corner, clear of the level
            // in the upper left.
            dl->AddText(ImVec2(max.x - text.x - 4.0f, max.y - text.y - 3.0f), IM_COL32(255, 255, 255, 235),
                        count.c_str());
        }
        if (stack.level > 0) {
            const std::string level = "+" + std::to_string(stack.level);
            dl->AddText(ImVec2(min.x + 3.0f, min.y + 2.0f), packed_colour(item_glow_color(stack.id, stack.level), 255),
                        level.c_str());
        }
        dl->PopClipRect();
    }
    ImGui::PopID();
    return pressed && !stack.empty();
}

void bag_panel::draw_footer(const inventory& items) {
    ui::text_disabled(std::to_string(items.used_bag_slots()) + " of " + std::to_string(inventory::bag_size) +
                      " slots used");
    ui::text_disabled(std::to_string(items.coins()) + " coins");
    // No tooltip during a drag, as the dragged stack's own preview is already at the mouse.
    if (hovered_slot_ < 0 || ImGui::GetDragDropPayload()) return;
    const item_stack& stack = items.bag_slot(hovered_slot_);
    if (stack.empty()) return;
    ImGui::BeginTooltip();
    // An id without a definition still gets a tooltip, with the raw id in place of a name.
    if (const item_definition* item = find_item(stack.id)) {
        draw_item_tooltip(*item, stack.level, &items.base_attributes(), stack_is_bound(stack));
    } else {
        ui::text_unformatted(stack.id);
        ui::text_disabled("nothing here knows what this is");
    }
    ImGui::EndTooltip();
}

}  // namespace quillmere
