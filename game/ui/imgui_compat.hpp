#pragma once
// Small stand-ins for Dear ImGui calls newer than the 1.86 this build links against. Every such
// stand-in lives here, so moving to a newer ImGui means deleting from this one file.
#include <imgui.h>

namespace quillmere::ui {

// AddEllipseFilled (1.90): a filled ellipse with radii (rx, ry), turned by `rotation` radians.
// Segments <= 0 picks a count from the larger radius, as ImGui's circles do.
void add_ellipse_filled(ImDrawList* draw_list, ImVec2 centre, ImVec2 radii, ImU32 colour, float rotation = 0.0f,
                        int segments = 0);

// The child-window flags of 1.90, for `begin_child`.
enum child_flags : int {
    child_none = 0,
    child_border = 1 << 0,
    child_always_use_window_padding = 1 << 1,
    child_frame_style = 1 << 2,  // the frame's background, rounding, border and padding
};

// BeginChild (id, size, child flags, window flags) of 1.90 on the 1.86 form. Like ImGui's, the
// caller calls ImGui::EndChild() whatever this returns.
bool begin_child(const char* id, ImVec2 size = ImVec2(0, 0), int flags = child_none, ImGuiWindowFlags window_flags = 0);

// IsKeyPressed / IsKeyDown for a named key: 1.86 wants the back end's key index, which the
// named key maps to through io.KeyMap (passing the enum value itself tests some other key).
bool key_pressed(ImGuiKey key, bool repeat = true);
bool key_down(ImGuiKey key);

// SetKeyOwner (1.89) for keeping a key (Tab for targeting) from ImGui's focus and navigation:
// on 1.86 the key's down state is cleared in ImGui's input. Call it before ImGui::NewFrame of the
// frame that must not see the key; the game reads its keys from the window, not from ImGui.
void keep_key_from_imgui(ImGuiKey key);

// SetItemTooltip (1.89.7), with the text taken as it stands (never as a format string).
void set_item_tooltip(const char* text);

}  // namespace quillmere::ui
