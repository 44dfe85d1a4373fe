/*
 * Keeps the widest content measured for each column and sums these with the current style's
 * spacing, so measuring comes before asking for the total.
 */
#include "game/ui/panels/table_fit.hpp"

#include <algorithm>

#include <imgui.h>

namespace quillmere::ui {

void column_fit::text(int column, std::string_view text) {
    width(column, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
}

void column_fit::width(int column, float width) {
    float& kept = widths_.at(static_cast<std::size_t>(column));
    kept = std::max(kept, width);
}

// Two columns of 50 and 30 with a side padding of 4 give 58 + 38 + 2 = 98, before any scroll bar.
float column_fit::table_width(bool scrolls) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    float total = 0.0f;
    for (const float w : widths_) total += w + 2.0f * style.CellPadding.x;
    // A pixel a column for the rounding of column edges.
    total += static_cast<float>(widths_.size());
    if (scrolls) total += style.ScrollbarSize;
    return total;
}

}  // namespace quillmere::ui
