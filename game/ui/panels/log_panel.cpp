/*
 * Keeps a bounded queue of coloured lines and draws them in a half-transparent window pinned above
 * the toolbar. add_line() raises a flag that the next drawn frame uses to follow the newest line
 * and then clears.
 */
#include "game/ui/panels/log_panel.hpp"

#include <imgui.h>

#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

void log_panel::add_line(const std::string& text, const glm::vec4& colour) {
    if (text.empty()) return;
    lines_.push_back(line{text, colour});
    scroll_to_bottom_ = true;
    while (lines_.size() > log_kept_lines) lines_.pop_front();
}

void log_panel::draw(glm::vec2 toolbar_pos, glm::vec2 toolbar_size) {
    ImVec2 corner;
    float width = 300.0f;
    // With a toolbar, the log takes its width and its bottom-right corner lands 6 pixels above the
    // toolbar's top right; otherwise it is 300 wide.
    if (toolbar_size.x > 0.0f) {
        corner = ImVec2(toolbar_pos.x + toolbar_size.x, toolbar_pos.y - 6.0f);
        width = toolbar_size.x;
    } else {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        corner = ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - 16.0f,
                        viewport->WorkPos.y + viewport->WorkSize.y - 16.0f);
    }
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 190.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ui::begin_window("log", nullptr, flags)) {
        // Both read before this frame's lines: they describe the content as it was last frame.
        const float scroll = ImGui::GetScrollY();
        const float most = ImGui::GetScrollMaxY();
        // Wrapped: a long line (a file that could not be saved, and why) is read whole.
        for (const line& each : lines_) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(each.colour.r, each.colour.g, each.colour.b, each.colour.a));
            ui::text_wrapped(each.text);
            ImGui::PopStyleColor();
        }
        // Follows only a reader already at the bottom, with one pixel of tolerance: of 400, scroll
        // 399.5 follows and 200 stays.
        if (scroll_to_bottom_ && scroll >= most - 1.0f) ImGui::SetScrollHereY(1.0f);
        // Cleared even when not followed, so scrolling down later causes no late jump.
        scroll_to_bottom_ = false;
    }
    ImGui::End();
}

}  // namespace quillmere
