#pragma once
// The chat window at the bottom left: the last 300 lines the server delivered, filtered by
// channel, with coloured prefixes, speakers and item links; and the input row where the player
// picks a channel and types. A typed line waits in the panel until the frame code takes it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <imgui.h>

#include "game/net/client_records.hpp"
#include "game/ui/panels/chat_text.hpp"
#include "game/ui/text_limit.hpp"

namespace quillmere {

using chat_line = net::chat_line;
using chat_channel = net::chat_channel;

inline constexpr std::size_t chat_kept_lines = 300;
inline constexpr std::size_t chat_input_size = 1021;  // 1,020 bytes of text and the NUL
inline constexpr std::int32_t chat_code_point_limit = 255;

// One channel's looks: the line prefix, its filter and send button labels (null: the player can
// neither hide nor send on it), and its colours.
struct chat_channel_style {
    const char* prefix;
    const char* filter_label;
    const char* send_label;
    glm::vec4 color;       // prefix and speaker
    glm::vec4 text_color;  // the channel colour 15% towards white
};
// Null for a channel above 4.
const chat_channel_style* chat_style(std::uint8_t channel);

// The window's width on a screen that wide: 440, less where the action bar's row would be under it.
float chat_width(float screen_width);

// Code points of a NUL-terminated UTF-8 text: every byte that is not 10xxxxxx.
std::int32_t count_code_points(const char* text);
// The input field's callback (user data: the panel's text limit): refuses each character, typed
// or pasted, that would take the line past 255 code points.
int chat_input_filter(ImGuiInputTextCallbackData* data);

class chat_panel {
public:
    chat_panel();
    // The limit points into the panel's own input buffer.
    chat_panel(const chat_panel&) = delete;
    chat_panel& operator=(const chat_panel&) = delete;

    void add_line(const chat_line& line);
    void draw();
    // Draws after `focus_input` before the input field asks ImGui for the keyboard.
    static constexpr std::int32_t focus_draws = 2;
    // The input field takes the keyboard on the second draw from now (it asks in each draw from
    // then until it has it).
    void focus_input() { focus_countdown_ = focus_draws; }
    // The line being typed is let go of whole: the field is emptied and asks for the keyboard no more.
    void drop_line() {
        input_[0] = '\0';
        focus_countdown_ = 0;
        wants_keyboard_ = false;
    }
    const char* typed() const { return input_.data(); }
    // A line the player submitted: true once, with its channel and text.
    bool take_typed_line(chat_channel& channel, std::string& text);

    const std::deque<chat_line>& lines() const { return lines_; }
    bool show_city() const { return show_city_; }
    bool show_nearby() const { return show_nearby_; }
    bool show_party() const { return show_party_; }
    chat_channel send_channel() const { return send_channel_; }
    bool stick_to_bottom() const { return stick_to_bottom_; }
    // Whether a line passes the filter buttons.
    bool shows(const chat_line& line) const;

private:
    void draw_line(const chat_line& line);

    std::deque<chat_line> lines_;
    bool show_city_ = true;
    bool show_nearby_ = true;
    bool show_party_ = true;
    chat_channel send_channel_ = net::chat_city;
    std::array<char, chat_input_size> input_{};
    ui::text_limit limit_{ui::text_limit::counted::code_points, chat_code_point_limit, input_.data()};
    bool submitted_ = false;
    std::string submitted_text_;
    chat_channel submitted_channel_ = net::chat_city;
    std::int32_t focus_countdown_ = 0;
    bool wants_keyboard_ = false;
    bool stick_to_bottom_ = true;
    float last_scroll_ = 0.0f;  // the line area's scroll position at the end of the last draw
    std::vector<chat_run> runs_;  // the frame's run list, its storage kept between lines
};

}  // namespace quillmere
