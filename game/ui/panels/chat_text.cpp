/*
 * Breaks chat text into runs, the coloured pieces the panel lays out. The parser scans for link
 * brackets, cuts what lies between links into words and resolves each link through the item
 * catalogue, so a run already holds its visible text, colour, item id and level. Flattening and
 * drawing both work from these runs, which keeps the text a reader sees the same in either.
 * Nothing is kept between calls.
 */
#include "game/ui/panels/chat_text.hpp"

#include <imgui.h>

#include "game/content/item_colours.hpp"
#include "game/content/items.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/text.hpp"

namespace quillmere {

namespace {

constexpr std::string_view link_open = "[[";
constexpr std::string_view link_close = "]]";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Each word keeps the space that ends it, so a space at the start or after another space is a
// run of its own.
void append_words(std::string_view stretch, const glm::vec4& colour, std::vector<chat_run>& runs) {
    // "a  b" gives "a ", " " and "b". Joined again, the pieces equal the input byte for byte.
    while (!stretch.empty()) {
        const std::size_t space = stretch.find(' ');
        const std::size_t length = space == std::string_view::npos ? stretch.size() : space + 1;
        runs.push_back(chat_run{std::string(stretch.substr(0, length)), colour, {}, 0});
        stretch.remove_prefix(length);
    }
}

void append_link(std::string_view inner, std::vector<chat_run>& runs) {
    std::string_view id = inner;
    std::uint8_t level = 0;
    // An id may hold colons itself: the level follows the last one.
    if (const std::size_t colon = inner.rfind(':'); colon != std::string_view::npos) {
        // "[[a:b:2]]" gives id "a:b" and level 2, while "[[a:b]]" gives id "a" and level 0,
        // because "b" holds no digits.
        id = inner.substr(0, colon);
        level = chat_link_level(inner.substr(colon + 1));
    }
    chat_run run;
    run.item_id = std::string(id);
    run.level = level;
    // An id the catalogue doesn't know is shown as typed, in white. "[[]]" skips the lookup and
    // becomes "[]" with an empty item_id, which drawing treats as plain text.
    const item_definition* item = run.item_id.empty() ? nullptr : find_item(run.item_id);
    const std::string& name = item ? item->name : run.item_id;
    const std::string suffix = level > 0 ? " +" + std::to_string(level) : std::string();
    run.text.reserve(name.size() + suffix.size() + 2);
    run.text.push_back('[');
    run.text.append(name).append(suffix).push_back(']');
    if (item) {
        const glm::vec3 c = rarity_color(static_cast<std::uint8_t>(item->rarity));
        run.color = glm::vec4(c, 1.0f);
    } else {
        run.color = glm::vec4(1.0f);
    }
    runs.push_back(std::move(run));
}

}  // namespace

std::uint8_t chat_link_level(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Anything past 255 clamps to 255, so counting stops there instead of overflowing.
    unsigned value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        // 256 stands for "too large" and stays so whatever digits follow: "300" goes 3, 30, 256
        // and returns 255.
        if (value > 255) value = 256;
    }
    if (negative) return 0;
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

void parse_chat_text(std::string_view text, const glm::vec4& plain_color, std::vector<chat_run>& runs) {
    while (!text.empty()) {
        const std::size_t open = text.find(link_open);
        // The search starts behind the opening brackets, and a missing "[[" passes its npos on, so
        // the one test below covers both cases. An unclosed "[[" is then plain text with all that
        // follows it.
        const std::size_t close = open == std::string_view::npos ? open : text.find(link_close, open + link_open.size());
        if (close == std::string_view::npos) {
            append_words(text, plain_color, runs);
            return;
        }
        append_words(text.substr(0, open), plain_color, runs);
        append_link(text.substr(open + link_open.size(), close - open - link_open.size()), runs);
        text.remove_prefix(close + link_close.size());
    }
}

std::string flatten_chat_text(std::string_view text) {
    std::vector<chat_run> runs;
    parse_chat_text(text, glm::vec4(1.0f), runs);
    std::string plain;
    plain.reserve(text.size());
    for (const chat_run& run : runs) plain += run.text;
    return plain;
}

void draw_chat_runs(const std::vector<chat_run>& runs) {
    // Measured before the first run, since each drawn run moves the cursor.
    const float available = ImGui::GetContentRegionAvail().x;
    float row_width = 0.0f;
    bool first = true;
    for (const chat_run& run : runs) {
        const ui::shown_text shown(run.text);
        const float width = ui::text_size(nullptr, 0.0f, shown.view()).x;
        if (!first) {
            // With 100 available and runs of 60, 30 and 20, the third would reach 110 and starts a
            // new row. A run wider than the whole row still gets drawn, unbroken.
            if (row_width + width <= available) {
                ImGui::SameLine(0.0f, 0.0f);
            } else {
                row_width = 0.0f;
            }
        }
        first = false;
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(run.color.r, run.color.g, run.color.b, run.color.a));
        ui::text_unformatted(shown.view());
        ImGui::PopStyleColor();
        // The hover test concerns the item drawn last, so it has to follow the text directly.
        if (!run.item_id.empty()) item_tooltip_if_hovered(run.item_id, run.level, nullptr, false);
        row_width += width;
    }
}

}  // namespace quillmere
