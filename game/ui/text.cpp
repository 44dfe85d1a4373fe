#include "game/ui/text.hpp"

namespace quillmere::ui {

void text_unformatted(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void text_coloured(const ImVec4& colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text_unformatted(text);
    ImGui::PopStyleColor();
}

void text_coloured(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text_unformatted(text);
    ImGui::PopStyleColor();
}

void text_disabled(std::string_view text) {
    text_coloured(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text);
}

void text_wrapped(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
}

void bullet_text(std::string_view text) {
    ImGui::Bullet();
    text_unformatted(text);
}

void tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    text_unformatted(text);
    ImGui::EndTooltip();
}

}  // namespace quillmere::ui
