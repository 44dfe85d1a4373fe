/*
 * Builds on the 1.86 API what newer ImGui offers: a rotated filled ellipse, a child window with
 * extra flags, key queries by name, a way to hide a key, and an item tooltip. The functions keep
 * no state of their own and work on the current ImGui context. The key functions all go through
 * the same table from named key to back end index, where a negative entry means the key is not
 * mapped.
 */
#include "game/ui/imgui_compat.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "game/ui/text.hpp"

namespace quillmere::ui {

void add_ellipse_filled(ImDrawList* draw_list, ImVec2 centre, ImVec2 radii, ImU32 colour, float rotation,
                        int segments) {
    if (!draw_list || (colour & IM_COL32_A_MASK) == 0 || radii.x <= 0.0f || radii.y <= 0.0f) {
        return;
    }
    if (segments <= 0) {
        // Roughly ImGui's automatic circle tessellation: about one segment per 3 px of rim.
        segments = std::clamp(static_cast<int>(std::ceil(std::max(radii.x, radii.y) * 2.0f)), 12, 512);
    }
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const float step = 2.0f * IM_PI / static_cast<float>(segments);
    draw_list->PathClear();
    for (int i = 0; i < segments; ++i) {
        const float a = step * static_cast<float>(i);
        const float x = radii.x * std::cos(a);
        const float y = radii.y * std::sin(a);
        // The point is found on the unrotated ellipse first, then turned about the centre, so the
        // radii stay tied to the ellipse's own axes.
        draw_list->PathLineTo(ImVec2(centre.x + x * c - y * s, centre.y + x * s + y * c));
    }
    draw_list->PathFillConvex(colour);
}

bool begin_child(const char* id, ImVec2 size, int flags, ImGuiWindowFlags window_flags) {
    if (flags & child_always_use_window_padding) {
        window_flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
    }
    bool border = (flags & child_border) != 0;
    if (!(flags & child_frame_style)) {
        return ImGui::BeginChild(id, size, border, window_flags);
    }
    // The child reads its background, rounding, border and padding as it begins: pushed for
    // the call only.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.FrameBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
    border = border || style.FrameBorderSize > 0.0f;
    // Without a border, a 1.86 child ignores WindowPadding, so the flag is needed for the pushed
    // frame padding to take effect.
    const bool open = ImGui::BeginChild(id, size, border, window_flags | ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Popped before returning, so widgets inside the child see the caller's style again.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return open;
}

bool key_pressed(ImGuiKey key, bool repeat) {
    const int index = ImGui::GetKeyIndex(key);
    // An unmapped key has index -1 and counts as not pressed; the test keeps it from reaching
    // ImGui.
    return index >= 0 && ImGui::IsKeyPressed(index, repeat);
}

bool key_down(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyDown(index);
}

void keep_key_from_imgui(ImGuiKey key) {
    if (!ImGui::GetCurrentContext() || key < 0 || key >= ImGuiKey_COUNT) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    const int index = io.KeyMap[key];
    if (index >= 0 && index < IM_ARRAYSIZE(io.KeysDown)) {
        // NewFrame works out presses and hold times from KeysDown, so a key cleared here looks
        // released for that frame.
        io.KeysDown[index] = false;
    }
}

void set_item_tooltip(const char* text) {
    if (text && ImGui::IsItemHovered()) {
        tooltip(text);
    }
}

}  // namespace quillmere::ui
