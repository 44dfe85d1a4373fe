#include "game/ui/text_limit.hpp"

#include <algorithm>
#include <cstring>

namespace quillmere::ui {

namespace {

// Bytes of a character in UTF-8, as ImGui writes it into the buffer.
std::int32_t utf8_size(unsigned int c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

}  // namespace

bool text_limit::refused_recently(double seconds) const {
    return refused_at >= 0.0 && ImGui::GetTime() - refused_at <= seconds;
}

std::int32_t measure(text_limit::counted unit, const char* text, std::size_t bytes) {
    if (unit == text_limit::counted::bytes) return static_cast<std::int32_t>(bytes);
    std::int32_t count = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

int limit_text_input(ImGuiInputTextCallbackData* data) {
    auto* limit = static_cast<text_limit*>(data->UserData);
    if (!limit) return 0;
    const int frame = ImGui::GetFrameCount();
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        // ImGui filters a frame's characters (typed or pasted) before it inserts any: they are
        // counted here one by one against the text as the last frame left it, less the selection
        // the first of them replaces.
        if (limit->frame != frame) {
            limit->frame = frame;
            limit->taken = 0;
        }
        const std::int32_t held = limit->text ? measure(limit->unit, limit->text, std::strlen(limit->text)) : 0;
        const std::int32_t freed = limit->selection_frame >= frame - 1 ? limit->selected : 0;
        const std::int32_t size = limit->unit == text_limit::counted::bytes ? utf8_size(data->EventChar) : 1;
        if (held - freed + limit->taken + size > limit->most) {
            limit->refused_at = ImGui::GetTime();
            return 1;
        }
        limit->taken += size;
        return 0;
    }
    // After the frame's edits: what the next characters would replace.
    const int from = std::clamp(std::min(data->SelectionStart, data->SelectionEnd), 0, data->BufTextLen);
    const int to = std::clamp(std::max(data->SelectionStart, data->SelectionEnd), 0, data->BufTextLen);
    limit->selected = measure(limit->unit, data->Buf + from, static_cast<std::size_t>(to - from));
    limit->selection_frame = frame;
    return 0;
}

}  // namespace quillmere::ui
