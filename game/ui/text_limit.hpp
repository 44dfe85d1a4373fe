#pragma once
// A limit a text field keeps as the player types or pastes: each character that would take the
// text past it is turned away, whole (never half of a UTF-8 sequence), and the field's owner
// learns that it happened, so it can say why the text stopped. ImGui on its own drops what
// outgrows the buffer without a word.
//
//   ui::text_limit limit{ui::text_limit::counted::bytes, 63, name};
//   ui::input_field("Name", "##name", name, sizeof name, ui::text_limit::flags, nullptr,
//                   ui::limit_text_input, &limit);
//   if (limit.refused_recently()) ...
#include <cstddef>
#include <cstdint>

#include <imgui.h>

namespace quillmere::ui {

struct text_limit {
    enum class counted { bytes, code_points };

    counted unit = counted::bytes;
    std::int32_t most = 0;
    const char* text = nullptr;  // the field's buffer: what it held before this frame's typing

    // What the callback keeps between calls.
    int frame = -1;                // ImGui frame of the characters counted in `taken`
    std::int32_t taken = 0;        // units let in this frame
    int selection_frame = -1;      // ImGui frame the selection below was seen in
    std::int32_t selected = 0;     // units of the selection typing replaces
    double refused_at = -1.0;      // ImGui time of the last character turned away

    // The flags a limited field needs besides its own.
    static constexpr ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CallbackAlways;

    // A character was turned away within the last `seconds`.
    bool refused_recently(double seconds = 4.0) const;
};

// The text's length in the limit's unit.
std::int32_t measure(text_limit::counted unit, const char* text, std::size_t bytes);

// The ImGui input-text callback (user data: a text_limit).
int limit_text_input(ImGuiInputTextCallbackData* data);

}  // namespace quillmere::ui
