#pragma once
// Reads back the text of the last ImGui frame from its draw data: every glyph quad is matched to
// the font atlas's glyphs by its texture coordinates, so a test can ask whether a caption was
// drawn, where (to click it) and in which colour, without knowing the layout. Call after a
// harness frame (ImGui::Render); valid until the next frame begins.
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace qm_test {

struct drawn_glyph {
    unsigned codepoint = 0;
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    ImU32 colour = 0;
};

// The glyphs of one draw list in drawing order.
std::vector<drawn_glyph> glyphs_of(const ImDrawList* draw_list);

struct drawn_text {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    ImU32 colour = 0;  // of its first glyph
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// Every place where the characters of `text` (spaces ignored) were drawn one after another.
std::vector<drawn_text> find_all_drawn(const std::string& text);
// The first such place, if any.
std::optional<drawn_text> find_drawn(const std::string& text);
inline bool was_drawn(const std::string& text) { return find_drawn(text).has_value(); }

}  // namespace qm_test

namespace qm_test {

// Every draw list's glyphs as text (spaces between words are not kept), one line a list: for
// failure messages.
std::string drawn_text_dump();

}  // namespace qm_test
