/*
 * Turns the clicks of an ImGui window into one pending gm_command and shows the latest answer
 * lines under its two tabs. Each frame draw() stores the new lines, then runs the open tab, whose
 * buttons call set_command(); the caller collects the result with take_command(), which also
 * empties the slot. There is one slot, so a second action before it is taken replaces the first.
 * The free functions hold the search, count and text rules apart from the drawing, and
 * draw_item_maker() applies them in that order.
 */
#include "game/ui/panels/gm_panel.hpp"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <utility>

#include <imgui.h>

#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

bool empty_text(const std::array<char, gm_panel::text_size>& buffer) { return buffer[0] == '\0'; }

// Stops at the first NUL, or at the end of the array if there is none, so it does not read past
// the 48 bytes.
std::string text_of(const std::array<char, gm_panel::text_size>& buffer) {
    return std::string(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0'));
}

void full_width_field(const char* id, std::array<char, gm_panel::text_size>& buffer, const char* hint = nullptr) {
    // A width of -FLT_MIN makes ImGui stretch the field to the right edge of the content area.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ui::text_field(id, hint, buffer.data(), buffer.size());
    ui::name_last_item(id);
}

}  // namespace

std::string gm_lowered(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, and a plain char holding a
    // UTF-8 byte may be negative, hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool gm_item_listed(const item_definition& item, std::string_view lowered_search) {
    if (item.retired) return false;
    if (lowered_search.empty()) return true;
    // The joined words are searched as one string, so a search may run across a joint: id
    // "oak_bow" with name "Oak Bow" is found by "bow oak".
    const std::string words = gm_lowered(item.id + " " + item.name + " " + rarity_name(item.rarity) + " " +
                                         item_kind_name(item.kind));
    return words.find(lowered_search) != std::string::npos;
}

// With stack_max 1 a count of 50 becomes 12; with stack_max 20 a count of 100 becomes 80. Zero and
// negative counts become 1 in both cases.
int gm_limited_count(int count, std::int32_t stack_max) {
    if (stack_max <= 1) return std::clamp(count, 1, 12);
    // The product is taken in long long because four times a large stack_max can overflow an int;
    // the INT_MAX cap then makes the cast below lossless.
    const long long most = std::min<long long>(4LL * stack_max, INT_MAX);
    return static_cast<int>(std::clamp<long long>(count, 1, most));
}

// An item "bow" at level 2, five times, gives "bow 2 5".
std::string gm_make_text(const std::string& item_id, int upgrade_level, int count) {
    return item_id + " " + std::to_string(upgrade_level) + " " + std::to_string(count);
}

// Overwrites a command that has not been taken yet, so the last click wins.
void gm_panel::set_command(gm_action action, std::string text) {
    command_ = {true, static_cast<std::uint8_t>(action), std::move(text)};
}

// Leaves a default gm_command behind, so has_command is false on the next call and one click is
// handed out once.
gm_command gm_panel::take_command() { return std::exchange(command_, {}); }

void gm_panel::add_lines(const std::vector<std::string>& new_lines) {
    lines_.insert(lines_.end(), new_lines.begin(), new_lines.end());
    // Drops the oldest lines from the front: 5 kept and 3 new make 8, so the first 2 go and 6
    // remain.
    if (lines_.size() > kept_lines) lines_.erase(lines_.begin(), lines_.end() - kept_lines);
}

void gm_panel::draw(const std::vector<net::player_record>& players, const std::vector<std::string>& new_lines) {
    add_lines(new_lines);
    if (!open_) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Centred on the work area through the 0.5 pivot. ImGuiCond_Appearing applies it whenever the
    // window comes up, not in every frame.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                   viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 520), ImGuiCond_Appearing);
    if (ui::begin_window("game master", &open_, ImGuiWindowFlags_NoMove)) {
        if (ImGui::BeginTabBar("##gm")) {
            if (ImGui::BeginTabItem("Items")) {
                draw_item_maker();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Players & levels")) {
                draw_players_and_levels(players);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::Separator();
        for (const std::string& line : lines_) ui::text_disabled(line);
    }
    // Stands outside the if because ImGui wants an End for every Begin, even one that returned
    // false; the tab and list box calls are closed only when they returned true.
    ImGui::End();
}

void gm_panel::draw_players_and_levels(const std::vector<net::player_record>& players) {
    if (ImGui::Checkbox("unseen", &unseen_)) {
        // The text of an earlier command stays: only the code changes.
        command_.has_command = true;
        command_.action_code = static_cast<std::uint8_t>(unseen_ ? gm_action::become_unseen : gm_action::become_seen);
    }
    ImGui::SameLine();
    ui::text_disabled("(and five times as quick)");

    ImGui::Separator();
    ui::text_disabled("who is here");
    if (ImGui::BeginListBox("##present", ImVec2(0.0f, 180.0f))) {
        if (players.empty()) ui::text_disabled("nobody");
        for (const net::player_record& p : players) {
            // Every row has the same "kick" and "ban" labels, so the unit id is pushed to keep the
            // ImGui ids of the rows apart.
            ImGui::PushID(static_cast<int>(p.unit_id));
            if (ImGui::SmallButton("kick")) set_command(gm_action::kick, p.name);
            ImGui::SameLine();
            if (ImGui::SmallButton("ban")) set_command(gm_action::ban, p.name);
            ImGui::SameLine();
            ui::text_unformatted(p.name);
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }

    ui::text_disabled("or by name");
    full_width_field("##typed", typed_name_);
    // The empty check stands beside the greying: ImGui still lets code activate a greyed button.
    const bool no_name = empty_text(typed_name_);
    ImGui::BeginDisabled(no_name);
    if (ImGui::Button("kick") && !no_name) set_command(gm_action::kick, text_of(typed_name_));
    ImGui::SameLine();
    if (ImGui::Button("ban") && !no_name) set_command(gm_action::ban, text_of(typed_name_));
    ImGui::SameLine();
    if (ImGui::Button("unban") && !no_name) set_command(gm_action::unban, text_of(typed_name_));
    ImGui::EndDisabled();

    ImGui::Separator();
    ui::text_disabled("a level, by its name");
    full_width_field("##level", level_name_);
    const bool no_level = empty_text(level_name_);
    ImGui::BeginDisabled(no_level);
    if (ImGui::Button("close it") && !no_level) set_command(gm_action::close_level, text_of(level_name_));
    ImGui::SameLine();
    if (ImGui::Button("open it") && !no_level) set_command(gm_action::open_level, text_of(level_name_));
    ImGui::EndDisabled();
}

// Shows the filtered list, then the controls for the picked item. The pick is kept by id apart
// from the filter, so an item stays picked while the search hides its row.
void gm_panel::draw_item_maker() {
    ui::text_disabled("find");
    full_width_field("##item_filter", item_filter_, "name, id, rarity or kind");
    // Lowered once before the loop, since gm_item_listed() expects a lowered search and lowers
    // only the item's own words.
    const std::string search = gm_lowered(text_of(item_filter_));

    if (ImGui::BeginListBox("##items", ImVec2(0.0f, 240.0f))) {
        for (const item_definition& item : all_items()) {
            if (!gm_item_listed(item, search)) continue;
            if (item_selectable(item.id, 0, item.id == picked_item_, rarity_name(item.rarity), nullptr)) {
                picked_item_ = item.id;
            }
        }
        ImGui::EndListBox();
    }

    // Looked up again by id in each frame instead of keeping a pointer. With no pick, or an id
    // that find_item() does not know, the function ends before the controls.
    const item_definition* item = picked_item_.empty() ? nullptr : find_item(picked_item_);
    if (!item) {
        ui::text_disabled("pick something above");
        return;
    }
    const bool stacks = item->stack_max > 1;
    if (stacks) {
        // The level outlives a change of pick: after +3 on a sword, picking a stacking item has to
        // bring it back to 0 before the label and the command use it.
        upgrade_level_ = 0;
        ui::text_disabled("+0 only: it stacks");
    } else {
        upgrade_level_ = std::clamp(upgrade_level_, 0, 3);
        ImGui::RadioButton("+0", &upgrade_level_, 0);
        for (int level = 1; level <= 3; ++level) {
            ImGui::SameLine();
            const std::string label = "+" + std::to_string(level);
            ImGui::RadioButton(label.c_str(), &upgrade_level_, level);
        }
    }
    ImGui::SetNextItemWidth(120.0f);
    ui::number_field("how many", &count_, 1, 100);
    ui::name_last_item("how many");
    // Runs after the field and before the label and the command, so both carry the limited value.
    // It also corrects a count left from another item: 80 of a stacking item becomes 12 when a
    // sword is picked.
    count_ = gm_limited_count(count_, item->stack_max);

    const std::string shown =
        slot_display_name(item_stack{item->id, 1, static_cast<std::uint8_t>(upgrade_level_), 0});
    // The button keeps one id whatever the item's name holds.
    const std::string label = "Make " + std::to_string(count_) + " x " + shown + "###make";
    if (ui::button(label.c_str(), 0.0f, ui::button_style::primary)) {
        set_command(gm_action::make_item, gm_make_text(item->id, upgrade_level_, count_));
    }
}

}  // namespace quillmere
