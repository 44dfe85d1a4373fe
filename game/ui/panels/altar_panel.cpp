/*
 * Shows the upgrade bench as an immediate-mode window and reports when the player asks to combine.
 * The panel remembers only the laid-out kind, its level and the last result's time; what can be
 * combined is asked of the inventory again on each frame drawn. A row in the list sets the kind
 * through lay_out, the bench draws it on the next frame, and a press travels from draw_bench
 * through draw to the caller. The caller then reports the outcome with show_result, which starts a
 * short animation over the result slot.
 */
#include "game/ui/panels/altar_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "game/content/attributes.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/text.hpp"
#include "game/ui/ui_pictures.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/inventory.hpp"

namespace quillmere {

namespace {

constexpr float wrap_width = 380.0f;
constexpr float column_gap = 24.0f;
constexpr float slot_size = 52.0f;
constexpr double result_seconds = 0.75;
const ImVec4 note_colour{0.85f, 0.7f, 0.45f, 1.0f};
const ImVec4 chance_colour{0.95f, 0.75f, 0.35f, 1.0f};

// The wrap position is counted from the cursor, not from the window's edge, so the same width
// holds in the left and the right column.
void wrapped(const char* text, bool disabled) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    if (disabled) {
        ui::text_disabled(text);
    } else {
        ui::text_unformatted(text);
    }
    ImGui::PopTextWrapPos();
}

// The name is padded to 12 characters so that the numbers of successive lines start at the same
// character. snprintf cuts anything past the buffer instead of overrunning it.
std::string gain_line(const char* name, std::int32_t before, std::int32_t after) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-12s %3d  ->  %3d", name, static_cast<int>(before), static_cast<int>(after));
    return line;
}

std::string name_and_level(const std::string& name, std::uint32_t level) { return name + " +" + std::to_string(level); }

}  // namespace

// Only the brackets go and the words inside them stay: "Mara (Altar)" becomes "Mara Altar".
std::string altar_title_from_npc_name(const std::string& name) {
    std::string title;
    for (const char c : name) {
        if (c != '(' && c != ')') title += c;
    }
    return title;
}

void altar_panel::set_title(const std::string& name) { title_ = name.empty() ? std::string("Altar") : name; }

// Nothing is checked here. A kind that cannot be combined stays chosen until the next full draw,
// which clears it.
void altar_panel::lay_out(const std::string& item_id, std::uint8_t level) {
    chosen_id_ = item_id;
    chosen_level_ = level;
}

void altar_panel::clear_chosen() {
    chosen_id_.clear();
    chosen_level_ = 0;
}

bool altar_panel::can_upgrade(const inventory& items) const {
    return !chosen_id_.empty() && items.can_combine(chosen_id_, chosen_level_);
}

// The time comes from ImGui's clock because draw_bench measures the animation against the same
// clock. A second result within the animation restarts it.
void altar_panel::show_result(bool success) {
    result_time_ = ImGui::GetTime();
    result_success_ = success;
}

// Draws one square of the bench. The invisible button reserves the space and moves the layout
// cursor on, while the visible parts go straight into the draw list. An unlit slot gets a thin
// dull frame and no icon.
void altar_panel::draw_altar_slot(icon_cache* icons, const std::string& item_id, bool lit) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + slot_size, min.y + slot_size);
    // ImGui needs a non-empty id for a button, hence the stand-by label for an empty bench. The
    // squares share one item id, so the caller has to push a different id around each.
    ImGui::InvisibleButton(item_id.empty() ? "##empty" : item_id.c_str(), ImVec2(slot_size, slot_size));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, IM_COL32(26, 24, 20, 220), 3.0f);
    if (!lit) {
        dl->AddRect(min, max, IM_COL32(90, 84, 70, 200), 3.0f, 0, 1.0f);
        return;
    }
    dl->AddRect(min, max, IM_COL32(210, 170, 70, 230), 3.0f, 0, 2.0f);
    if (const ImTextureID icon = icons ? icons->item_icon_id(item_id) : ImTextureID{}) {
        dl->AddImage(icon, ImVec2(min.x + 6, min.y + 6), ImVec2(max.x - 6, max.y - 6));
    }
}

bool altar_panel::draw(const inventory& items, icon_cache* icons) {
    if (!open_) return false;
    // In the room above the action bar's row, whose names lie over every window, and placed there
    // again when the screen changes size; a list taller than the room scrolls.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const glm::vec4 room = hud::room_above_bar({viewport->Size.x, viewport->Size.y});
    // The pivot of one half puts the window's centre, not its corner, on the middle of the free
    // room, so it stays centred as its automatic size changes.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + (room.x + room.z) / 2.0f, viewport->Pos.y + (room.y + room.w) / 2.0f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The upper limit is kept at 1 or more, so a screen with no room left cannot give a zero or
    // negative size.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f),
                                        ImVec2(std::max(1.0f, room.z - room.x), std::max(1.0f, room.w - room.y)));
    bool keep_open = true;
    // ImGui takes the window's identity from the part after "###", so a different altar title does
    // not make a different window.
    const std::string name = title_ + "###forge";
    // ImGui wants End after Begin even when the window is collapsed or clipped, so this early
    // return calls it too.
    if (!ui::begin_window(name.c_str(), &keep_open, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::End();
        return false;
    }
    if (!keep_open) open_ = false;
    // A combine or any other loss of items can leave fewer than needed of the laid-out kind.
    // Clearing it before the bench is drawn keeps the slots, preview and button in step with the
    // bag.
    if (!chosen_id_.empty() && !items.can_combine(chosen_id_, chosen_level_)) clear_chosen();

    // Two columns, so that the window fits above the bar on the smallest screen: the rules, the
    // bench and the list; beside them, how an upgrade shows.
    ImGui::BeginGroup();
    wrapped("Three of a kind at the same level make one of the next.", false);
    // These odds are fixed text, while altar_preview asks upgrade_chance for its figure. A change
    // to the odds has to be made in both places.
    wrapped("+1 takes 70% of the time, +2 40%, +3 20%.", true);
    wrapped("If it fails, one of the three is lost and the other two come back.", true);
    wrapped("Each level gives half as much again: +1 is x1.5, +2 x2, +3 x2.5.", true);
    ui::separator(wrap_width);
    const bool combine = draw_bench(items, icons);
    ui::separator(wrap_width);
    ui::text_disabled("what you have three of");
    // Drawn after the bench, so a row pressed here shows on the bench from the next frame.
    draw_list(items, can_upgrade(items));
    ImGui::EndGroup();

    ImGui::SameLine(0.0f, column_gap);
    ImGui::BeginGroup();
    draw_upgrade_looks(icons);
    ImGui::EndGroup();
    ImGui::End();
    return combine;
}

// Draws the four levels from +0 to +3 side by side, each picture with its label beneath in a group
// of its own, so that SameLine places whole columns next to each other.
void altar_panel::draw_upgrade_looks(icon_cache* icons) {
    ui::section_label("How an upgrade shows");
    for (int level = 0; level <= 3; ++level) {
        if (level > 0) ImGui::SameLine();
        ImGui::BeginGroup();
        const float left = ImGui::GetCursorPosX();
        const char* const file = ui::ui_picture_path(ui::upgrade_glow(level));
        if (const ImTextureID picture = icons ? icons->icon_id(file) : ImTextureID{}) {
            ImGui::Image(picture, ImVec2(80, 128));
        } else {
            // An empty area of the same size holds the column's place when there is no picture, so
            // the labels do not shift.
            ImGui::Dummy(ImVec2(80, 128));
        }
        const std::string label = "+" + std::to_string(level);
        // Centres the label under the 80 pixel picture: a label 20 wide starts 30 from the
        // column's left edge.
        ImGui::SetCursorPosX(left + (80.0f - ImGui::CalcTextSize(label.c_str()).x) / 2.0f);
        ui::text_unformatted(label);
        ImGui::EndGroup();
    }
    wrapped("Rare, epic and legendary things show how far they have been taken: their element's colour and fire, "
            "frost or light, or a silver gleam if they have none, more at each level.",
            true);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ui::text_coloured(note_colour, "A common thing made better is better, but looks the same.");
    ImGui::PopTextWrapPos();
}

bool altar_panel::draw_bench(const inventory& items, icon_cache* icons) {
    const bool ok = can_upgrade(items);
    for (int i = 0; i < 3; ++i) {
        // The squares show the same item id, so the pushed number is what keeps their buttons
        // apart; the result square takes 3.
        ImGui::PushID(i);
        draw_altar_slot(icons, chosen_id_, ok);
        ImGui::PopID();
        ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    ui::text_unformatted("->");
    ImGui::SameLine();
    const ImVec2 result_corner = ImGui::GetCursorScreenPos();
    ImGui::PushID(3);
    draw_altar_slot(icons, chosen_id_, ok);
    ImGui::PopID();

    const double now = ImGui::GetTime();
    // A negative time means no result has been shown yet. f runs from 0 to 1 over the animation
    // and k back from 1 to 0, so the rings grow while they thin and fade. Halfway, at 0.375
    // seconds, alpha is 115 and the outer radius is 52 * (0.35 + 0.375) = 37.7.
    if (result_time_ >= 0.0 && now - result_time_ < result_seconds) {
        const float f = static_cast<float>((now - result_time_) / result_seconds);
        const float k = 1.0f - f;
        const int alpha = static_cast<int>(230.0f * k);
        const ImU32 colour = result_success_ ? IM_COL32(255, 220, 120, alpha) : IM_COL32(230, 90, 70, alpha);
        // The centre is half of slot_size from the corner, and the radii are multiples of
        // slot_size itself; these numbers have to follow if the slot's size changes.
        const ImVec2 centre(result_corner.x + 26.0f, result_corner.y + 26.0f);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddCircle(centre, 52.0f * (0.35f + 0.75f * f), colour, 0, 0.5f + 3.0f * k);
        dl->AddCircle(centre, 52.0f * (0.2f + 0.5f * f), colour, 0, 0.5f + 2.0f * k);
        if (!result_success_) {
            dl->AddText(ImVec2(result_corner.x - 20.0f, result_corner.y - 16.0f), colour, "failed -- one lost");
        }
    }

    ImGui::Spacing();
    draw_preview(ok);
    ImGui::Spacing();
    ImGui::BeginDisabled(!ok);
    const bool combine = ui::button("combine", 120.0f);
    ImGui::EndDisabled();
    return combine && ok;
}

// Builds the text only, so it needs no window. The order matters: draw_preview colours the line at
// index 1 as the chance.
std::vector<std::string> altar_preview(const item_definition& item, std::uint8_t level) {
    const auto next = static_cast<std::uint8_t>(level + 1);
    std::vector<std::string> lines;
    lines.push_back(name_and_level(item.name, level) + "  becomes  " + name_and_level(item.name, next));
    // Adding a half rounds to the nearest percent: 0.7 gives about 70.5 and so 70. Without it a
    // float just under a whole number would show one too few.
    const int chance = static_cast<int>(100.0f * upgrade_chance(next) + 0.5f);
    lines.push_back(std::to_string(chance) + "% chance -- on a failure, one of the three is lost");
    const attributes before = item_grants_at_level(item, level);
    const attributes after = item_grants_at_level(item, next);
    for (int index = attribute_health; index <= attribute_intelligence; ++index) {
        // The next level's value decides whether a line appears, so attributes the item does not
        // grant there take up no room.
        if (after.get(index) != 0) lines.push_back(gain_line(attribute_name(index), before.get(index), after.get(index)));
    }
    if (item.defence > 0) {
        lines.push_back(gain_line("defence", item_defence_at_level(item, level), item_defence_at_level(item, next)));
    }
    return lines;
}

void altar_panel::draw_preview(bool ok) {
    // A kind that cannot be upgraded and an id without a definition end in the same message, so
    // item is not null below.
    const item_definition* item = ok ? find_item(chosen_id_) : nullptr;
    if (!item) {
        ui::text_disabled("Nothing on the bench. Choose something below.");
        return;
    }
    const std::vector<std::string> lines = altar_preview(*item, chosen_level_);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 1) {
            ui::text_coloured(chance_colour, lines[i]);
        } else {
            ui::text_unformatted(lines[i]);
        }
    }
}

std::vector<item_stack> altar_panel::choices(const inventory& items) const {
    std::vector<item_stack> rows;
    for (const item_stack& stack : items.bag()) {
        if (stack.empty() || !find_item(stack.id) || !items.can_combine(stack.id, stack.level)) continue;
        // Only the exact pair of id and level is left out; the same item at another level stays in
        // the list.
        if (stack.id == chosen_id_ && stack.level == chosen_level_) continue;
        rows.push_back(stack);
    }
    return rows;
}

void altar_panel::draw_list(const inventory& items, bool ok) {
    // The rows are copies taken before the loop, so pressing "lay out" changes the chosen kind
    // without altering the list being walked. choices has dropped unknown ids, which is why item
    // is used below without a null check.
    const std::vector<item_stack> rows = choices(items);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const item_stack& stack = rows[row];
        const item_definition* item = find_item(stack.id);
        ImGui::PushID(static_cast<int>(row));
        if (ui::button("lay out", 90.0f, ui::button_style::secondary)) lay_out(stack.id, stack.level);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ui::text_unformatted(stack.level == 0 ? item->name : name_and_level(item->name, stack.level));
        ImGui::PopID();
    }
    // With a kind on the bench an empty list is normal, since choices hides that kind, so the
    // message waits until the bench is empty as well.
    if (!ok && rows.empty()) ui::text_disabled("nothing you have three of");
}

}  // namespace quillmere
