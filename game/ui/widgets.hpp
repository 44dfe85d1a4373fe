#pragma once
// The toolkit's widgets and ornaments, drawn with Dear ImGui over the theme. Layout widgets take
// part in ImGui's layout on the current window; drawing routines only add shapes and text to the
// draw list they are given, at screen coordinates. A null font means ImGui's current font.
// Labels and titles may carry an ImGui "##" suffix, which identifies but is not shown.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <imgui.h>

namespace quillmere::ui {

// Where the toolkit's buttons, pills and text fields were last drawn, by label (a text field also
// by its id), for a test script that clicks them by name. Null, as in play, records nothing.
struct item_place {
    ImVec2 min, max;
    int frame = -1;  // ImGui's frame count when drawn where the frame before drew it; negative if it moved
    std::string text;  // what a text drawn there says, for a test script to read
};
using item_places = std::map<std::string, item_place, std::less<>>;
void set_item_places(item_places* places);
// Records the last ImGui item's place under `name`, for items ImGui draws itself (a selectable
// row whose text is drawn over it).
void name_last_item(const std::string& name);
// The same under `prefix` and a number ("##bag_" 3 is "##bag_3"), made only while places are
// recorded: rows drawn every frame make no text in play.
void name_last_item(const char* prefix, int number);
// Records a place by hand, for what is drawn outside ImGui's items (the HUD's bar and slots).
void note_place(const char* name, ImVec2 min, ImVec2 max);
// The same for a text drawn there, with what it says.
void note_text(const char* name, ImVec2 min, ImVec2 max, std::string_view text);

enum class button_style : int {
    primary = 0,    // gold-brown, the main action
    secondary = 1,  // dark
    link = 2,       // text only
};

// Sizes <= 0 pick the style's default (available width, or the caption's width for links).
bool button(const char* label, float width = 0.0f, button_style style = button_style::primary, float height = 0.0f);
// A pill; tint 0 means the theme's own colours.
bool tab_button(const char* label, bool selected, float width = 0.0f, ImU32 tint = 0);
void section_label(const char* text);
// The theme's divider across `width`, or across what is left of the line at 0.
void separator(float width = 0.0f);
// Every field the player types into is drawn by one of these (the themed input_field below by the
// first): ImGui's text input, and then the ImGui layer told where the field keeps what it holds,
// so that a line let go of with its screen keeps all that was typed for it or none. The buffer (the
// value) lives as long as the program draws the field. `hint` may be null.
bool text_field(const char* id, const char* hint, char* buffer, std::size_t buffer_size, ImGuiInputTextFlags flags = 0,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
bool number_field(const char* label, int* value, int step, int step_fast);
// Label and hint may be null; the callback and its user data go to ImGui's text input. Returns
// ImGui's text-input result.
bool input_field(const char* label, const char* id, char* buffer, std::size_t buffer_size,
                 ImGuiInputTextFlags flags = 0, const char* hint = nullptr, ImGuiInputTextCallback callback = nullptr,
                 void* user_data = nullptr);
// An address the player opens by hand: one read-only line they can select and copy (Ctrl+C), or
// copy whole with the "Copy" button beside it, never broken inside and scrolling sideways when
// longer than the space. `id` ("##...") names the line, and "Copy" + id the button.
void address_line(const char* id, const std::string& address);
void panel_title(const char* text);
// Colour 0 means the body text colour.
void text(const char* text, ImU32 colour = 0);
void text_centered(const char* text, ImFont* font = nullptr, ImU32 colour = 0);
// ImGui::Begin with the themed frame; call ImGui::End() afterwards in every case.
bool begin_window(const char* title, bool* open = nullptr, ImGuiWindowFlags flags = 0);

// Builds the path of a front-screen panel (arched top) without drawing it.
void path_panel_outline(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float rounding);
void draw_panel(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float alpha);
void draw_divider(ImDrawList* draw_list, ImVec2 centre, float width, float alpha);
void draw_diamond(ImDrawList* draw_list, ImVec2 centre, float size, ImU32 colour);
void draw_skull(ImDrawList* draw_list, ImVec2 centre, float size);
void draw_vignette(ImDrawList* draw_list, ImVec2 display_size, float strength);
void draw_progress_bar(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float fraction, ImU32 colour,
                       const char* label = nullptr);
void draw_heading_text(ImDrawList* draw_list, ImVec2 centre, const char* text);
// The position is the text's top centre.
void draw_text_shadowed_centered(ImDrawList* draw_list, ImFont* font, ImVec2 position, const char* text,
                                 ImU32 colour);
// Font size <= 0 means the font's own size; outline alpha is taken within 0..1.
void draw_text_outlined(ImDrawList* draw_list, ImFont* font, float font_size, ImVec2 position, ImU32 colour,
                        const char* text, float outline_alpha);

// Fills the shape that `add_shape` adds in opaque white, then shades its vertices from `top` at
// p0 to `bottom` at p1 keeping each vertex's alpha (anti-aliased fringes stay soft).
template <typename AddShape>
void gradient_fill(ImDrawList* draw_list, ImVec2 p0, ImVec2 p1, ImU32 top, ImU32 bottom, AddShape&& add_shape);
void shade_vertices(ImDrawList* draw_list, int first_vertex, ImVec2 p0, ImVec2 p1, ImU32 top, ImU32 bottom);

template <typename AddShape>
void gradient_fill(ImDrawList* draw_list, ImVec2 p0, ImVec2 p1, ImU32 top, ImU32 bottom, AddShape&& add_shape) {
    const int first = draw_list->VtxBuffer.Size;
    add_shape(IM_COL32_WHITE);
    shade_vertices(draw_list, first, p0, p1, top, bottom);
}

}  // namespace quillmere::ui
