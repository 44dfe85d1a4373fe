#pragma once
// How an item shows wherever the game lists one: its name, a rarity swatch, a selectable row and
// the tooltip that explains it. Colours by rarity and element are in game/content/item_colours.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "game/content/attributes.hpp"
#include "game/content/items.hpp"
#include "game/world/item_stack.hpp"

namespace quillmere {

// The catalogue name (the id when the catalogue lacks it), then " +level" when upgraded.
std::string slot_display_name(const item_stack& stack);

// One line of an item's tooltip.
struct tooltip_line {
    enum class style { plain, coloured, disabled };
    std::string text;
    style kind = style::plain;
    ImVec4 colour{1, 1, 1, 1};   // for coloured lines
    bool beside_picture = false;  // drawn in the group next to the icon
};
// The tooltip's lines in order; `hero` (may be null) colours the requirement and picks the
// attack attribute.
std::vector<tooltip_line> item_tooltip_lines(const item_definition& item, std::uint8_t level, const attributes* hero,
                                             bool bound);

// Widgets of the current ImGui window.
void item_rarity_swatch(const std::string& item_id);
bool item_selectable(const std::string& item_id, std::uint8_t level, bool selected, const char* note,
                     const attributes* hero);
void item_tooltip_if_hovered(const std::string& item_id, std::uint8_t level, const attributes* hero, bool bound);
// The tooltip's body, inside an open ImGui tooltip.
void draw_item_tooltip(const item_definition& item, std::uint8_t level, const attributes* hero, bool bound);

// The item-icon lookup of tooltips (0 = no picture); empty until set.
void set_item_icon_lookup(std::function<ImTextureID(const std::string& item_id)> lookup);
// Whether one is set: whoever set it takes it back before what it looks into goes.
bool has_item_icon_lookup();
// The calling that turns granted health into hit points in tooltips.
void set_tooltip_class(std::string calling);

}  // namespace quillmere
