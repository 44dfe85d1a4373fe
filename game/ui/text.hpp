#pragma once
// Text that comes from outside (server, website, files, other players) reaches ImGui only through
// these: it is always drawn as it stands, never read as a format string.
#include <string>
#include <string_view>

#include <imgui.h>

namespace quillmere::ui {

void text_unformatted(std::string_view text);
// In place of ImGui::TextColored.
void text_coloured(const ImVec4& colour, std::string_view text);
void text_coloured(ImU32 colour, std::string_view text);
// In place of ImGui::TextDisabled.
void text_disabled(std::string_view text);
// In place of ImGui::TextWrapped: wrapped at the window's right edge.
void text_wrapped(std::string_view text);
// In place of ImGui::BulletText.
void bullet_text(std::string_view text);
// In place of ImGui::SetTooltip.
void tooltip(std::string_view text);
// `text` as it fits in `max_width` pixels of `font` at `size`: whole, or cut between two
// characters with an ellipsis after it (three dots when the font has no ellipsis glyph).
std::string fit_text(ImFont* font, float size, std::string_view text, float max_width);

}  // namespace quillmere::ui
