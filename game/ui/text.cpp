#include "game/ui/text.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>

namespace quillmere::ui {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// Where a text longer than the bounds is cut: before its last allowed line break, or where the
// ellipsis still fits, and never inside a character (an invalid run of continuation bytes is
// cut anyway, a few bytes back).
std::size_t cut_point(std::string_view text) {
    std::size_t lines = 1;
    const std::size_t room = shown_bytes_most - ellipsis.size();
    std::size_t at = 0;
    for (; at < room && at < text.size(); ++at) {
        if (text[at] == '\n' && ++lines > shown_lines_most) return at;
    }
    for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
    return at;
}

bool within_bounds(std::string_view text) {
    if (text.size() > shown_bytes_most) return false;
    std::size_t lines = 1;
    for (const char c : text) {
        if (c == '\n' && ++lines > shown_lines_most) return false;
    }
    return true;
}

}  // namespace

shown_text::shown_text(std::string_view text) : whole_(text) {
    if (within_bounds(text)) return;
    const std::size_t at = cut_point(text);
    cut_.reserve(at + ellipsis.size());
    cut_.append(text.substr(0, at));
    cut_.append(ellipsis);
}

std::string cut_for_display(std::string_view text) { return std::string(shown_text(text).view()); }

void text_unformatted(std::string_view text) {
    const shown_text shown(text);
    // An empty view may have no bytes behind it; ImGui reads a null end as "to the terminator".
    const char* begin = shown.view().empty() ? "" : shown.begin();
    ImGui::TextUnformatted(begin, begin + shown.view().size());
}

void add_text(ImDrawList* draw_list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text,
              float wrap_width) {
    const shown_text shown(text);
    if (shown.view().empty()) return;
    ImFont* f = font ? font : ImGui::GetFont();
    draw_list->AddText(f, size > 0.0f ? size : (font ? f->FontSize : ImGui::GetFontSize()), at, colour, shown.begin(),
                       shown.end(), wrap_width);
}

ImVec2 text_size(ImFont* font, float size, std::string_view text, float wrap_width) {
    const shown_text shown(text);
    if (shown.view().empty()) return ImVec2(0.0f, 0.0f);
    ImFont* f = font ? font : ImGui::GetFont();
    return f->CalcTextSizeA(size > 0.0f ? size : (font ? f->FontSize : ImGui::GetFontSize()), FLT_MAX, wrap_width,
                            shown.begin(), shown.end());
}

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

std::string fit_text(ImFont* font, float size, std::string_view whole, float max_width) {
    // Cut first: what does not fit one line's width never needs measuring past the bound.
    const shown_text shown(whole);
    const std::string_view text = shown.view();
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
