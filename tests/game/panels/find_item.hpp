#pragma once
// Finds where an item of a window sits by moving the mouse over the window until ImGui reports
// the item's ID as hovered, so tests can press controls whose place depends on fonts and layout.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "tests/support/imgui_harness.hpp"

namespace panels_test {

// The ID of an item of the window, under the given ID path ("##options", "Keys" for a tab).
inline ImGuiID item_id(const char* window_name, std::initializer_list<const char*> path) {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (!window) return 0;
    ImGuiID id = window->ID;
    for (const char* part : path) id = ImHashStr(part, 0, id);
    return id;
}

// The ID of an item inside the child window `child` (its own ID, "##page") that the named window
// drew in the last frame, under the given ID path from the child.
inline ImGuiID child_item_id(const char* window_name, const char* child, std::initializer_list<const char*> path) {
    const ImGuiWindow* parent = ImGui::FindWindowByName(window_name);
    if (!parent) return 0;
    // ImGui names a child "<parent>/<id>_<hash>".
    const std::string marker = std::string("/") + child + "_";
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->ParentWindow != parent || !window->Active) continue;
        if (std::string_view(window->Name).find(marker) == std::string_view::npos) continue;
        ImGuiID id = window->ID;
        for (const char* part : path) id = ImHashStr(part, 0, id);
        return id;
    }
    return 0;
}

// A point over the item, scanning the window in 4-pixel steps; none when it is never hovered or
// is disabled.
inline std::optional<ImVec2> find_item(qm_test::imgui_harness& ui, const char* window_name, ImGuiID id,
                                       const std::function<void()>& body) {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (!window || id == 0) return std::nullopt;
    const ImVec2 min = window->Pos;
    const ImVec2 max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    for (float y = min.y + 2.0f; y < max.y; y += 4.0f) {
        for (float x = min.x + 24.0f; x < max.x; x += 48.0f) {
            ui.mouse_move(ImVec2(x, y));
            ui.frame(body);
            const ImGuiContext& g = *ImGui::GetCurrentContext();
            if (g.HoveredId == id && !g.HoveredIdDisabled) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

}  // namespace panels_test
