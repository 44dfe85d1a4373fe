#pragma once
// Chat text as players write it: plain UTF-8 in which "[[item_id]]" or "[[item_id:level]]" links
// an item. A text is broken into coloured runs (words keep their trailing space; a link becomes
// "[Name +level]" in its rarity colour), laid out in the chat window with wrapping between runs,
// and flattened to the words a reader sees. The text comes from other players: every byte
// sequence parses, and nothing in it is ever read as a format.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

namespace quillmere {

struct chat_run {
    std::string text;
    glm::vec4 color{1.0f};
    std::string item_id;  // a link's item id; empty for every other run
    std::uint8_t level = 0;
};

// Appends the runs of `text` to `runs` (never clears it); plain runs take `plain_color`.
void parse_chat_text(std::string_view text, const glm::vec4& plain_color, std::vector<chat_run>& runs);
// The run texts of the parse, joined: plain text byte for byte, links by their visible form.
std::string flatten_chat_text(std::string_view text);

// A link's upgrade level as C's atoi reads it (leading blanks, a sign, decimal digits), but
// saturating instead of overflowing, clamped to 0..255.
std::uint8_t chat_link_level(std::string_view text);

// Draws one line of runs into the current ImGui window: runs flow left to right with no gap and
// wrap to a new row, whole, when the next one would pass the available width. Hovering a link
// shows its item's tooltip.
void draw_chat_runs(const std::vector<chat_run>& runs);

}  // namespace quillmere
