/*
 * Draws the pause menu and its Options page with ImGui while the menu is open, and keeps what was
 * clicked until the frame code collects it. draw picks one of the two pages; the widgets write
 * straight into the settings record passed in, and an edit raises settings_changed_, while
 * Disconnect, Exit and the notes button leave a code in choice_. Both are handed out once by the
 * take_ calls, which reset them. Key rebinding spans several frames: press_key_row marks the row
 * that waits, the key comes in from outside through rebind_key, and a refusal is drawn under that
 * row.
 */
#include "game/app/game_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "game/app/key_bindings.hpp"
#include "game/app/settings.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr std::array<std::int32_t, 10> candidate_rates{30, 60, 75, 90, 100, 120, 144, 165, 240, 360};
constexpr std::int32_t escape_key = 256;  // GLFW_KEY_ESCAPE
constexpr float key_button_width = 120.0f;

}  // namespace

// Keeps the candidates up to the screen's rate, then adds the screen's own rate and a positive cap
// where they are absent, so the present setting can be shown as selected. With 144 Hz and a cap of
// 50 the values are 30, 50, 60, 75, 90, 100, 120, 144 and 0.
std::vector<frame_rate_choice> frame_rate_choices(std::int32_t refresh_rate, std::int32_t max_fps) {
    std::vector<std::int32_t> values;
    for (const std::int32_t rate : candidate_rates) {
        if (rate <= refresh_rate) values.push_back(rate);
    }
    const auto absent = [&values](std::int32_t v) { return std::find(values.begin(), values.end(), v) == values.end(); };
    if (absent(refresh_rate)) values.push_back(refresh_rate);
    if (max_fps > 0 && absent(max_fps)) values.push_back(max_fps);
    std::sort(values.begin(), values.end());
    // Added after the sort, which would put 0 first; "unlimited" so ends the list, and the list is
    // never empty.
    values.push_back(0);

    std::vector<frame_rate_choice> choices;
    choices.reserve(values.size());
    for (const std::int32_t v : values) {
        std::string label = v == 0 ? "unlimited" : std::to_string(v);
        if (v != 0 && v == refresh_rate) label += "  (this screen)";
        choices.push_back({v, std::move(label)});
    }
    return choices;
}

// Goes on to the end so that the last match wins: for a screen rate of 0 the value 0 stands in the
// list twice. A cap with no entry, such as a negative one, gives index 0.
std::size_t selected_frame_rate(const std::vector<frame_rate_choice>& choices, std::int32_t max_fps) {
    std::size_t selected = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].value == max_fps) selected = i;
    }
    return selected;
}

void game_menu::set_open(bool value) {
    open_ = value;
    if (!value) options_page_ = false;
}

void game_menu::toggle() { set_open(!open_); }

std::int32_t game_menu::take_choice() { return std::exchange(choice_, none); }

bool game_menu::take_settings_changed() { return std::exchange(settings_changed_, false); }

// capture_action_ is an index into key_actions(), the order draw_keys lays its rows in, and is
// negative when no row waits; a key that comes then changes nothing. Its range is tested before it
// is used as an index.
void game_menu::rebind_key(std::int32_t key, settings& record) {
    if (capture_action_ < 0) {
        capture_action_ = -1;
        return;
    }
    const auto actions = key_actions();
    if (static_cast<std::size_t>(capture_action_) >= actions.size() || key == escape_key) {
        capture_action_ = -1;
        return;
    }
    // The qualified name reaches the free function, which this member of the same name hides. True
    // ends the capture and raises the change flag; false leaves capture_action_ alone, so the next
    // key is tried for the same row.
    if (quillmere::rebind_key(record.keys, actions[static_cast<std::size_t>(capture_action_)].id, key)) {
        message_.clear();
        capture_action_ = -1;
        settings_changed_ = true;
    } else {
        message_ = key_name(key) + " is kept by the game; choose another.";
        message_row_ = capture_action_;
        message_new_ = true;
    }
}

// With row 2 waiting, a press on 2 gives -1 and a press on 4 moves the wait to 4, so no two rows
// wait at once.
void game_menu::press_key_row(std::int32_t row) {
    capture_action_ = capture_action_ == row ? -1 : row;
    message_.clear();
}

void game_menu::default_keys(settings& record) {
    record.keys.clear();
    capture_action_ = -1;
    message_.clear();
    settings_changed_ = true;
}

glm::vec4 options_window_rect(glm::vec2 display) {
    // Above the action bar's row, whose labels lie over every window; one size for every tab.
    const float top = options_margin;
    // The height between the top margin and a margin above the bar's row. With that row at 724,
    // room is 700, the height 620 and y 12 + 40 = 52. With it at 224, room is 200 but the height
    // stays at 300 and y at 12, so the window then reaches past the row, to 312.
    const float room = hud::bar_row_top(display.y) - options_margin - top;
    const float height = std::max(std::min(options_height, room), options_least_height);
    const float y = top + std::max(0.0f, (room - height) * 0.5f);
    // Centred, or as far right as it takes to leave the player frame uncovered where there is room.
    float x = std::floor((display.x - options_width) * 0.5f);
    // If the frame ended at 260, this would be 272. A display 1280 wide centres the window at 420,
    // which stays; 800 wide gives 180, moved to 272; 640 wide gives 100, moved only to 188, where
    // the right margin still holds. The outer max stops a narrower display from moving it left of
    // centre.
    const float clear_of_frame = hud::player_frame_right + options_margin;
    if (x < clear_of_frame) x = std::max(x, std::min(clear_of_frame, display.x - options_width - options_margin));
    return {x, std::floor(y), options_width, height};
}

void game_menu::draw(glm::vec2 display, settings& record) {
    if (!open_) return;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (options_page_) {
        // One top-left corner and width for every tab; the height fits the tab, up to the most.
        const glm::vec4 rect = options_window_rect(display);
        ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Always);
        // Equal least and most widths pin the width, while the height follows the content between
        // 0 and rect.w. options_bottom_ has to be set before the tabs are drawn, as begin_tab
        // measures its room from it.
        ImGui::SetNextWindowSizeConstraints(ImVec2(rect.z, 0.0f), ImVec2(rect.z, rect.w));
        options_bottom_ = rect.y + rect.w;
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    } else {
        ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(280.0f, 0.0f));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 7));
    const bool visible = ui::begin_window(options_page_ ? "Options" : "Menu", nullptr, flags);
    ImGui::PopStyleVar(2);
    if (visible) {
        ImGui::Dummy(ImVec2(0, 4));
        if (options_page_) {
            draw_options(record);
        } else {
            draw_menu();
        }
        ImGui::Dummy(ImVec2(0, 2));
    }
    ImGui::End();
}

void game_menu::draw_menu() {
    if (ui::button("Resume", 0.0f, ui::button_style::primary)) set_open(false);
    if (ui::button("Options", 0.0f, ui::button_style::secondary)) options_page_ = true;
    if (ui::button("Disconnect", 0.0f, ui::button_style::secondary)) {
        choice_ = disconnect;
        set_open(false);
    }
    ui::separator();
    if (ui::button("Exit", 0.0f, ui::button_style::secondary)) choice_ = exit;
}

// A tab of the Options page: its place for a test script, and its page in a region as tall as
// what it holds, up to what the page's most height leaves; a longer page scrolls. Below it stay
// the separator and "Back".
bool game_menu::begin_tab(const char* label, std::size_t tab) {
    const bool open = ImGui::BeginTabItem(label);
    ui::note_place(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (!open) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImFont* font = ui::font_or_current(ui::fonts().button);
    // The height of what draw_options and draw put under the page, gaps included. It is summed by
    // hand, so a change to the separator, "Back" or the last spacer must be made here too. A gap
    // of 8 and a font of 16 give 16 + 1 + 16 + 15 + 2 + 8 = 58.
    const float below = style.ItemSpacing.y * 2.0f + 1.0f + font->FontSize + 15.0f + 2.0f + style.ItemSpacing.y;
    // The window's padding as begun (the page's own was pushed for Begin only).
    const float padding = ImGui::GetCurrentWindow()->WindowPadding.y;
    const float room = std::max(1.0f, options_bottom_ - padding - below - ImGui::GetCursorScreenPos().y);
    // A page not drawn before takes the whole room for one frame, until end_tab has measured it.
    // With a room of 480, a page of 300 gets 300, and one of 900 gets 480 and scrolls.
    const float height = page_heights_[tab] > 0.0f ? std::min(page_heights_[tab], room) : room;
    ui::begin_child("##page", ImVec2(0.0f, height));
    return true;
}

// Call it only when begin_tab returned true, as it closes the child and the tab item begun there.
// The height is read before EndChild, while the child is still the current window. Scrolling
// shifts both cursor positions alike, so their difference is the full content; the least of 1
// keeps 0 for "not yet".
void game_menu::end_tab(std::size_t tab) {
    const ImGuiWindow* page = ImGui::GetCurrentWindow();
    page_heights_[tab] = std::max(1.0f, page->DC.CursorMaxPos.y - page->DC.CursorStartPos.y);
    ImGui::EndChild();
    ImGui::EndTabItem();
}

void game_menu::draw_options(settings& record) {
    bool changed = false;
    bool keys_shown = false;
    if (ImGui::BeginTabBar("##options")) {
        // The number is a place in page_heights_, which has four: a further tab needs a larger
        // array, and begin_tab and end_tab must be given the same number.
        if (begin_tab("Graphics", 0)) {
            changed |= draw_graphics(record);
            end_tab(0);
        }
        if (begin_tab("Sound", 1)) {
            ImGui::PushItemWidth(-110);
            changed |= ImGui::SliderFloat("music", &record.music_volume, 0.0f, 1.0f, "%.2f");
            ui::name_last_item("music");
            ImGui::PopItemWidth();
            end_tab(1);
        }
        if (begin_tab("Gameplay", 2)) {
            ui::section_label("What's new");
            if (ui::button("Read the latest notes again", 0.0f, ui::button_style::secondary)) choice_ = read_notes;
            end_tab(2);
        }
        if (begin_tab("Keys", 3)) {
            keys_shown = true;
            draw_keys(record);
            end_tab(3);
        }
        ImGui::EndTabBar();
    }
    // A row left waiting on a hidden tab would take the next key unseen, so leaving Keys ends the
    // wait.
    if (!keys_shown) capture_action_ = -1;
    if (changed) settings_changed_ = true;
    ImGui::Separator();
    if (ui::button("Back", 0.0f, ui::button_style::secondary)) {
        options_page_ = false;
        capture_action_ = -1;
    }
}

// Returns whether a widget changed the record in this frame. The |= runs its right side in any
// case; a short-circuiting || would leave widgets undrawn once one had changed.
bool game_menu::draw_graphics(settings& record) {
    bool changed = false;
    ImGui::PushItemWidth(-110);
    ui::section_label("How far things are drawn");
    changed |= ImGui::SliderFloat("props", &record.prop_distance, 20.0f, 600.0f, "%.0f");
    changed |= ImGui::SliderFloat("people", &record.npc_distance, 20.0f, 600.0f, "%.0f");
    changed |= ImGui::SliderFloat("monsters", &record.monster_distance, 20.0f, 600.0f, "%.0f");

    ImGui::Separator();
    ui::section_label("Screen");
    changed |= ImGui::Checkbox("fullscreen", &record.fullscreen);
    // Built anew at each draw from the cap in force: an unusual one, say 50 from the settings
    // file, is listed until another is picked, then gone at the next draw.
    const std::vector<frame_rate_choice> choices = frame_rate_choices(refresh_rate_, record.max_fps);
    const std::size_t selected = selected_frame_rate(choices, record.max_fps);
    if (ImGui::BeginCombo("frames a second", choices[selected].label.c_str())) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(choices[i].label.c_str(), i == selected)) {
                record.max_fps = choices[i].value;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::BeginDisabled(record.max_fps > 0);
    changed |= ImGui::Checkbox("vsync (when unlimited)", &record.vsync);
    ImGui::EndDisabled();

    ImGui::Separator();
    ui::section_label("Bloom -- bright things bleeding into what is near");
    changed |= ImGui::Checkbox("on", &record.bloom);
    if (record.bloom) {
        changed |= ImGui::SliderFloat("threshold", &record.bloom_threshold, 0.2f, 3.0f, "%.2f");
        changed |= ImGui::SliderFloat("strength", &record.bloom_intensity, 0.0f, 2.0f, "%.2f");
        changed |= ImGui::SliderInt("passes", &record.bloom_passes, 1, 8, "%d");
    }
    ImGui::PopItemWidth();
    return changed;
}

void game_menu::draw_keys(settings& record) {
    const key_bindings bound = resolve_key_bindings(record.keys);
    const auto actions = key_actions();
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingStretchProp)) {
        // The key column keeps its width: a refusal wrapped under a label must not push it aside.
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, key_button_width);
        for (std::size_t row = 0; row < actions.size(); ++row) {
            const auto r = static_cast<std::int32_t>(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ui::text_unformatted(actions[row].label);
            // A refused key says why under the label of the row that waits, where the player looks.
            if (r == message_row_ && !message_.empty()) draw_refusal();
            ImGui::TableNextColumn();
            ImGui::PushID(r);
            const std::string caption =
                capture_action_ == r ? std::string("press a key...") : key_name(key_for_action(bound, actions[row].id));
            if (ImGui::Button(caption.c_str(), ImVec2(key_button_width, 0))) press_key_row(r);
            ui::name_last_item(std::string("##keys_") + actions[row].settings_key);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ui::button("Default keys", 0.0f, ui::button_style::secondary)) default_keys(record);
}

void game_menu::draw_refusal() {
    ImGui::PushFont(ui::font_or_current(ui::fonts().small));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ui::text_wrapped(message_);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // New, and below the page's fold (the last row in sight): the page scrolls to it, once.
    const float fold = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
    // The exchange comes first in the condition so that the flag falls even when the text is
    // already in sight; otherwise the page would jump back once the player scrolled the text below
    // the fold.
    if (std::exchange(message_new_, false) && ImGui::GetItemRectMax().y > fold) ImGui::SetScrollHereY(1.0f);
    ui::name_last_item("##key_refused");
}

}  // namespace quillmere
