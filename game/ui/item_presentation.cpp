/*
 * Turns an item definition, its level and an optional hero into tooltip lines, then draws them,
 * along with the swatch and the selectable row used in lists. The text is built as data by
 * item_tooltip_lines and only draw_item_tooltip puts it on screen, so the wording can be had
 * without an open ImGui window. An id the catalogue lacks still gets a row and a short tooltip.
 * The icon lookup and the tooltip class are shared by the whole process and are read at the moment
 * a tooltip is built or drawn.
 */
#include "game/ui/item_presentation.hpp"

#include <cctype>
#include <cmath>

#include "game/content/game_rules.hpp"
#include "game/content/item_colours.hpp"
#include "game/content/item_rules.hpp"
#include "game/ui/text.hpp"

namespace quillmere {

namespace {

// A static inside the function is created on first use, so setting the lookup does not depend on
// the start-up order of other files. The reference lets the setter and the readers share one
// object.
std::function<ImTextureID(const std::string&)>& icon_lookup() {
    static std::function<ImTextureID(const std::string&)> lookup;
    return lookup;
}

// Empty until set_tooltip_class is called, and passed on as it stands to max_health.
std::string& tooltip_class() {
    static std::string calling;
    return calling;
}

ImVec4 rgba(glm::vec3 c) { return ImVec4(c.r, c.g, c.b, 1.0f); }
ImVec4 rgba(glm::vec4 c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The separator goes in only between parts, so callers can skip any part without leaving a stray
// gap at the start of the line.
void append(std::string& line, const std::string& part, const char* separator) {
    if (!line.empty()) line += separator;
    line += part;
}

std::string plus(std::int64_t value, const std::string& what) { return "+" + std::to_string(value) + " " + what; }

tooltip_line coloured(std::string text, ImVec4 colour, bool beside = false) {
    return tooltip_line{std::move(text), tooltip_line::style::coloured, colour, beside};
}

void draw_line(const tooltip_line& line) {
    switch (line.kind) {
    case tooltip_line::style::plain: ui::text_unformatted(line.text); break;
    case tooltip_line::style::coloured: ui::text_coloured(line.colour, line.text); break;
    case tooltip_line::style::disabled: ui::text_disabled(line.text); break;
    }
}

void unknown_item_tooltip(const std::string& item_id) {
    ui::text_unformatted(item_id);
    ui::text_disabled("nothing here knows what this is");
}

}  // namespace

// Level 0 adds no suffix; a sword at level 3 reads "Sword +3", and an unknown id at level 3 reads
// as the id followed by " +3".
std::string slot_display_name(const item_stack& stack) {
    const item_definition* item = find_item(stack.id);
    std::string name = item ? item->name : stack.id;
    if (stack.level != 0) name += " +" + std::to_string(stack.level);
    return name;
}

// The lines marked to sit beside the picture must all come first and without a gap, because
// draw_item_tooltip stops filling the group at the first line that lacks the mark. A new line for
// that group belongs before the granted attributes.
std::vector<tooltip_line> item_tooltip_lines(const item_definition& item, std::uint8_t level, const attributes* hero,
                                             bool bound) {
    std::vector<tooltip_line> lines;
    const ImVec4 rarity_colour = rgba(rarity_color(static_cast<std::uint8_t>(item.rarity)));
    lines.push_back(coloured(slot_display_name(item_stack{item.id, 1, level, 0}), rarity_colour, true));
    if (item.element != element::none) {
        std::string name = element_name(item.element);
        // The cast to unsigned char is required: toupper is undefined for negative values, which a
        // plain char can hold for non-ASCII bytes.
        if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        lines.push_back(coloured(name, rgba(element_color(static_cast<std::uint8_t>(item.element))), true));
    }
    if (bound || item.bound) {
        lines.push_back(coloured("Bound -- yours, and nobody will buy it", ImVec4(0.85f, 0.7f, 0.45f, 1.0f), true));
    }
    lines.push_back(tooltip_line{std::string(rarity_name(item.rarity)) + " " + item_kind_name(item.kind) + " -- " +
                                     std::to_string(item_value_at_level(item, level)) + " coins",
                                 tooltip_line::style::plain, ImVec4(1, 1, 1, 1), true});

    const attributes grants = item_grants_at_level(item, level);
    const std::int32_t defence = item_defence_at_level(item, level);
    std::string granted;
    // Walks the attributes by index, so the constants from attribute_health to
    // attribute_intelligence must stay consecutive for none to be missed.
    for (int index = attribute_health; index <= attribute_intelligence; ++index) {
        if (grants.get(index) != 0) append(granted, plus(grants.get(index), attribute_name(index)), "  ");
    }
    if (defence > 0) append(granted, plus(defence, "defence"), "  ");
    if (!granted.empty()) lines.push_back(coloured(granted, ImVec4(0.45f, 0.85f, 0.5f, 1.0f)));

    std::int32_t main = 0;
    if (hero) {
        // Finds the hero's highest attribute among strength, dexterity and intelligence, then
        // takes what the item grants to that one. Ties keep the earlier index: with strength 10,
        // dexterity 14 and intelligence 14, dexterity wins. An item granting only strength then
        // shows no attack for this hero.
        int best = attribute_strength;
        for (int index = attribute_dexterity; index <= attribute_intelligence; ++index) {
            if (hero->get(index) > hero->get(best)) best = index;
        }
        main = grants.get(best);
    } else {
        // With no hero to judge by, the item's largest grant of the three stands in.
        main = std::max({grants.strength, grants.dexterity, grants.intelligence});
    }
    // Health with the grants minus health with default attributes leaves only the item's share;
    // what the class has without any item cancels out.
    const auto health = static_cast<std::int64_t>(grants.max_health(tooltip_class()) - attributes{}.max_health(tooltip_class()));
    // Mitigation is asked for a blow of 1, so the result reads as the share that gets through:
    // 0.88 gives 100 * (1 - 0.88), shown as 12% lighter.
    const auto lighter =
        static_cast<std::int64_t>(std::round(100.0 * (1.0 - armour_mitigation(1.0f, static_cast<float>(defence)))));
    std::string effect;
    if (main > 0) append(effect, plus(main, "attack"), "   ");
    if (health > 0) append(effect, plus(health, "health"), "   ");
    if (lighter > 0) append(effect, "blows land " + std::to_string(lighter) + "% lighter", "   ");
    if (!effect.empty()) lines.push_back(coloured(effect, ImVec4(0.92f, 0.86f, 0.62f, 1.0f)));

    if (is_two_handed(item)) {
        lines.push_back(tooltip_line{"two-handed", tooltip_line::style::disabled});
    } else if (is_one_handed_melee(item)) {
        lines.push_back(tooltip_line{item.kind == item_kind::dagger ? "one-handed -- in the off hand, half of it counts"
                                                                    : "one-handed -- beside a shield, or a second for half",
                                     tooltip_line::style::disabled});
    }
    if (item.element != element::none && equipment_slot_of_kind(item.kind) == equipment_slot::weapon) {
        lines.push_back(coloured(std::string("+25% ") + element_name(item.element) +
                                     " damage, except to spells of another element",
                                 ImVec4(0.95f, 0.75f, 0.35f, 1.0f)));
    }

    const item_drink& drink = item.drink;
    // A status needs a positive duration to count, so a drink whose only effect lasts 0 seconds
    // adds no line at all.
    const bool leaves_status = drink.has_status && drink.seconds > 0.0f;
    if (drink.health > 0.0f || drink.mana > 0.0f || leaves_status) {
        std::string line;
        // Drink amounts are fractions of the whole: 0.25 is shown as "+25% health". The cast drops
        // any remaining decimals.
        if (drink.health > 0.0f) append(line, "+" + std::to_string(static_cast<std::int64_t>(drink.health * 100.0f)) + "% health", "  ");
        if (drink.mana > 0.0f) append(line, "+" + std::to_string(static_cast<std::int64_t>(drink.mana * 100.0f)) + "% mana", "  ");
        if (leaves_status) {
            append(line, std::to_string(static_cast<std::int64_t>(drink.seconds)) + "s of " + status_kind_name(drink.status), "  ");
        }
        lines.push_back(coloured(line, ImVec4(0.55f, 0.8f, 0.95f, 1.0f)));
    }

    if (!item.requires_.empty()) {
        std::string needs;
        for (int index = attribute_health; index <= attribute_intelligence; ++index) {
            const std::int32_t value = item.requires_.get(index);
            if (value != 0) append(needs, std::to_string(value) + " " + attribute_name(index), "  ");
        }
        // Red needs a hero who falls short; with no hero the requirement stays grey, as it does
        // when it is met.
        const bool unmet = hero && !hero->meets(item.requires_);
        lines.push_back(coloured("needs " + needs, unmet ? ImVec4(0.9f, 0.35f, 0.3f, 1.0f) : ImVec4(0.6f, 0.6f, 0.6f, 1.0f)));
    }
    return lines;
}

void draw_item_tooltip(const item_definition& item, std::uint8_t level, const attributes* hero, bool bound) {
    const std::vector<tooltip_line> lines = item_tooltip_lines(item, level, hero, bound);
    // Tested before the call because calling an empty std::function throws. An unset lookup and a
    // lookup returning 0 both end in a tooltip without a picture.
    const ImTextureID picture = icon_lookup() ? icon_lookup()(item.id) : ImTextureID{};
    std::size_t at = 0;
    if (picture) {
        ImVec4 border = rgba(item_rarity_color(item.id));
        border.w = 0.9f;
        ImGui::Image(picture, ImVec2(56, 56), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), border);
        ImGui::SameLine();
        ImGui::BeginGroup();
        // Both loops share the position, so the second one carries on under the picture where this
        // one stopped. Without a picture this loop is skipped and the second draws every line from
        // the start.
        for (; at < lines.size() && lines[at].beside_picture; ++at) draw_line(lines[at]);
        ImGui::EndGroup();
    }
    for (; at < lines.size(); ++at) draw_line(lines[at]);
}

void item_rarity_swatch(const std::string& item_id) {
    const float s = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The position is read before Dummy, which reserves the square in the layout and moves the
    // cursor; the draw list call alone would take up no space.
    ImGui::Dummy(ImVec2(s, s));
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + s, at.y + s),
                                              ImGui::ColorConvertFloat4ToU32(rgba(item_rarity_color(item_id))), 2.0f);
}

// Asks about the last submitted item, so it must directly follow the widget it explains.
void item_tooltip_if_hovered(const std::string& item_id, std::uint8_t level, const attributes* hero, bool bound) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    if (const item_definition* item = find_item(item_id)) {
        draw_item_tooltip(*item, level, hero, bound);
    } else {
        unknown_item_tooltip(item_id);
    }
    ImGui::EndTooltip();
}

bool item_selectable(const std::string& item_id, std::uint8_t level, bool selected, const char* note,
                     const attributes* hero) {
    const std::string label = find_item(item_id) ? slot_display_name(item_stack{item_id, 1, level, 0}) : item_id;
    // The selectables all carry the label "##item", so the pushed id is what tells rows apart. The
    // level is not part of it: rows listing the same item twice need an ID scope of the caller's
    // around each.
    ImGui::PushID(item_id.data(), item_id.data() + item_id.size());
    item_rarity_swatch(item_id);
    ImGui::SameLine();
    // The row's label is drawn as plain text over an unlabelled selectable: names and ids never
    // pass through ImGui's label parsing ("##" would hide or re-identify them).
    const float x = ImGui::GetCursorPosX();
    const bool clicked = ImGui::Selectable("##item", selected);
    // Has to come before the label is drawn, since that text would become the last item and the
    // hover test would cover only the words.
    item_tooltip_if_hovered(item_id, level, hero, false);
    // Returns to the place where the selectable began, so the label lies on top of the row's
    // highlight.
    ImGui::SameLine(x);
    ui::text_coloured(rgba(item_rarity_color(item_id)), label);
    if (note && *note) {
        ImGui::SameLine();
        ui::text_disabled(note);
    }
    ImGui::PopID();
    return clicked;
}

// Replaces the previous lookup; passing an empty function clears it, after which tooltips have no
// pictures.
void set_item_icon_lookup(std::function<ImTextureID(const std::string& item_id)> lookup) {
    icon_lookup() = std::move(lookup);
}

bool has_item_icon_lookup() { return static_cast<bool>(icon_lookup()); }

void set_tooltip_class(std::string calling) { tooltip_class() = std::move(calling); }

}  // namespace quillmere
