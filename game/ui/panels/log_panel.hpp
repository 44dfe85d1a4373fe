#pragma once
// The small "log" window above the toolbar: coloured lines about the player's own actions and
// the world, the newest 500 kept, following the newest while the player has not scrolled up.
#include <cstddef>
#include <deque>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace quillmere {

inline constexpr std::size_t log_kept_lines = 500;

class log_panel {
public:
    struct line {
        std::string text;
        glm::vec4 colour{1.0f};
    };

    // An empty text is ignored.
    void add_line(const std::string& text, const glm::vec4& colour);
    // Sits on the toolbar drawn this frame; with a zero toolbar size, in the bottom-right corner.
    void draw(glm::vec2 toolbar_pos, glm::vec2 toolbar_size);

    const std::deque<line>& lines() const { return lines_; }
    bool scroll_to_bottom() const { return scroll_to_bottom_; }

private:
    std::deque<line> lines_;
    bool scroll_to_bottom_ = false;
};

}  // namespace quillmere
