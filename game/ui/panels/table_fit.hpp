#pragma once
// The width a fixed-fit table needs for its texts. Our ImGui (1.86) gives a table of outer width
// 0 in an auto-sizing window only the window's last width, which squeezes the columns to nothing;
// measuring first lets the table ask for its real width and the window grow to it.
#include <string_view>
#include <vector>

namespace quillmere::ui {

class column_fit {
public:
    explicit column_fit(int columns) : widths_(static_cast<std::size_t>(columns), 0.0f) {}
    // A text in the current font in that column.
    void text(int column, std::string_view text);
    // A width of something else (buttons) in that column.
    void width(int column, float width);
    // The table's outer width: the columns, their cell padding and, for a scrolling table, the
    // scroll bar.
    float table_width(bool scrolls) const;

private:
    std::vector<float> widths_;
};

}  // namespace quillmere::ui
