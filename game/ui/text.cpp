#include "game/ui/text.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>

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

std::string fit_text(ImFont* font, float size, std::string_view text, float max_width) {
    if (text.empty()) return {};
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x <= max_width) return std::string(text);
    const char* ellipsis = font->FindGlyphNoFallback(0x2026) ? "\xE2\x80\xA6" : "...";
    const float room = max_width - font->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis).x;
    const float scale = size / font->FontSize;
    // Advances summed one character at a time: a long text costs one pass, and the cut never
    // falls inside a character's bytes.
    const char* cut = begin;
    float width = 0.0f;
    while (cut < end) {
        unsigned int c = 0;
        const int used = ImTextCharFromUtf8(&c, cut, end);
        const float advance = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        if (width + advance > room) break;
        width += advance;
        cut += std::max(used, 1);
    }
    while (cut > begin && cut[-1] == ' ') --cut;
    return std::string(begin, cut) + ellipsis;
}

}  // namespace quillmere::ui
