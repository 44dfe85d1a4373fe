/*
 * Turns the release notes text into a list, works out how many of its leading entries are new to
 * the player, and shows those in a window until it is closed. Notes are loaded or set first, then
 * show_since fixes the count and opens, draw runs each frame, and take_seen_id collects the id
 * left by closing. The order of the list matters throughout: the front entry is taken as the
 * newest.
 */
#include "game/ui/panels/whats_new_panel.hpp"

#include <algorithm>
#include <utility>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "game/assets/game_data.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

using nlohmann::json;

// A value of a type the file may not hold: the whole file is refused.
struct refused_file {};

// Missing gives the empty text; present, it must be a string (null included).
std::string text_member(const json& note, const char* key) {
    const auto found = note.find(key);
    if (found == note.end()) return {};
    // A value of another type makes get throw a json::exception, which read_release_notes catches.
    return found->get<std::string>();
}

// An array, or an object standing for the array of its values; null or missing: nothing.
// Anything else, a single string where allowed aside, refuses the file.
std::vector<const json*> list_member(const json& holder, const char* key, bool single_allowed) {
    // The pointers lead into the parsed document, so it must outlive this list.
    std::vector<const json*> out;
    const auto found = holder.find(key);
    if (found == holder.end() || found->is_null()) return out;
    if (found->is_array() || found->is_object()) {
        // An object's values come in key order, and keys sort as text: "10" before "2".
        for (const auto& each : *found) out.push_back(&each);
        return out;
    }
    if (single_allowed && found->is_string()) {
        out.push_back(&*found);
        return out;
    }
    throw refused_file{};
}

}  // namespace

std::vector<release_note> read_release_notes(std::string_view text) {
    std::vector<release_note> notes;
    try {
        const json file = parse_game_data(text);
        if (!file.is_object()) return {};
        for (const json* element : list_member(file, "notes", false)) {
            if (!element->is_object()) return {};
            release_note note;
            note.id = text_member(*element, "id");
            note.title = text_member(*element, "title");
            for (const json* line : list_member(*element, "lines", true)) note.lines.push_back(line->get<std::string>());
            notes.push_back(std::move(note));
        }
    } catch (const json::exception&) {
        return {};
    } catch (const refused_file&) {
        return {};
    }
    return notes;
}

void whats_new_panel::load(const std::string& asset_folder) {
    notes_.clear();
    const auto text = read_asset(asset_folder + "/release_notes.json");
    if (!text) return;
    notes_ = read_release_notes(*text);
}

bool whats_new_panel::show_since(const std::string& seen_id) {
    const auto first_seen = std::find_if(notes_.begin(), notes_.end(),
                                         [&seen_id](const release_note& note) { return note.id == seen_id; });
    // The index of the seen note is the number of newer ones: found at index 5, five are newer and
    // three are shown. An id that is not in the list makes all of them count as new; an empty list
    // gives 0 and the window stays closed.
    const auto newer = static_cast<std::size_t>(first_seen - notes_.begin());
    shown_ = std::min(newer, most_shown);
    open_ = newer > 0;
    return open_;
}

void whats_new_panel::draw(glm::vec2 display) {
    if (!open_) return;
    const float w = std::min(display.x - 40.0f, 560.0f);
    // Placed again on a display of another size, as when it first shows.
    const ImGuiCond place = display != placed_for_ ? ImGuiCond_Always : ImGuiCond_Appearing;
    placed_for_ = display;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.45f), place, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(w, 0.0f), place);
    // Equal least and greatest widths pin the width; the height follows the text up to 80% of the
    // display, then the window scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0.0f), ImVec2(w, display.y * 0.8f));
    bool keep_open = true;
    if (ui::begin_window("What's new", &keep_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // set_notes can shorten the list after show_since has counted, hence the second bound.
        for (std::size_t i = 0; i < shown_ && i < notes_.size(); ++i) {
            if (i > 0) ui::separator();
            ui::panel_title(notes_[i].title.c_str());
            ImGui::PushTextWrapPos(0.0f);
            for (const std::string& line : notes_[i].lines) {
                ImGui::Bullet();
                ui::text_unformatted(line);
            }
            ImGui::PopTextWrapPos();
        }
        ImGui::Spacing();
        if (ui::button("Off we go", 0.0f, ui::button_style::secondary)) keep_open = false;
    }
    ImGui::End();
    if (!keep_open) {
        open_ = false;
        // The front id, not that of the last note shown, so notes beyond the third count as seen
        // as well.
        seen_id_ = notes_.empty() ? std::string() : notes_.front().id;
    }
}

std::string whats_new_panel::take_seen_id() { return std::exchange(seen_id_, {}); }

}  // namespace quillmere
