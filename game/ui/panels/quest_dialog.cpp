/*
 * Shows one quest from open() until a button or the window's close box ends it. The buttons follow
 * from words_only and the stored state: 0 offers the quest, 2 hands it in, and other values only
 * let the player take leave. draw() returns a choice in the frame of the press and does not keep
 * it, so the caller must act on that return value.
 */
#include "game/ui/panels/quest_dialog.hpp"

#include <algorithm>

#include <imgui.h>

#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

bool quest_dialog::open(const std::string& speaker, const quest& shown, std::int32_t state) {
    speaker_ = speaker;
    quest_ = shown;
    state_ = state;
    open_ = true;
    return quest_.words_only;
}

const std::string& quest_dialog::body_text() const {
    return state_ == 2 && !quest_.finished_text.empty() ? quest_.finished_text : quest_.text;
}

std::int32_t quest_dialog::draw(glm::vec2 display) {
    if (!open_) return none;
    const float w = std::min(display.x - 40.0f, 420.0f);
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.42f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(w, 0.0f), ImGuiCond_Appearing);
    // Both limits use w, so the width is fixed while the height may grow to 70% of the display. A
    // display 400 wide gives 360, one 1280 wide gives 420.
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0.0f), ImVec2(w, display.y * 0.7f));
    bool keep_open = true;
    std::int32_t choice = none;
    if (ui::begin_window(quest_.title.c_str(), &keep_open,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ui::panel_title(speaker_.c_str());
        ImGui::PushTextWrapPos(0.0f);
        ui::text_unformatted(body_text());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        // Any of the buttons also closes the dialog, which is why a choice is reported only once;
        // "Farewell" and "Not now" close it with none.
        const auto pressed = [&keep_open](const char* label, float width) {
            const bool hit = ui::button(label, width, ui::button_style::secondary);
            if (hit) keep_open = false;
            return hit;
        };
        if (quest_.words_only) {
            pressed("Farewell", 0.0f);
        } else if (state_ == 0) {
            const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
            if (pressed("Accept", half)) choice = accept;
            ImGui::SameLine();
            pressed("Not now", half);
        } else if (state_ == 2) {
            if (pressed("Complete", 0.0f)) choice = complete;
        } else {
            pressed("Farewell", 0.0f);
        }
    }
    ImGui::End();
    if (!keep_open) open_ = false;
    return choice;
}

}  // namespace quillmere
