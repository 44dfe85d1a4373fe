#pragma once
// The in-game pause menu (Resume, Options, Disconnect, Exit) and its Options page: graphics,
// sound, the release notes again and key rebinding. It edits the settings record in place and
// only raises a flag; the frame code applies and saves. It lives beside the settings and key
// bindings it edits, which the UI layer below cannot see.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace quillmere {

struct settings;

// One entry of the "frames a second" combo; value 0 is "unlimited".
struct frame_rate_choice {
    std::int32_t value = 0;
    std::string label;
};

// The combo's entries for a screen of `refresh_rate` Hz and the setting `max_fps`, and the index
// of the selected one (the last equal to max_fps, else the first).
std::vector<frame_rate_choice> frame_rate_choices(std::int32_t refresh_rate, std::int32_t max_fps);
std::size_t selected_frame_rate(const std::vector<frame_rate_choice>& choices, std::int32_t max_fps);

// Where the Options page sits on a display of that size (x, y, width, most height): the same
// place for every tab, above the action bar's row; a tab shorter than that fits its content, a
// longer one scrolls.
inline constexpr float options_width = 440.0f;
inline constexpr float options_height = 620.0f;
inline constexpr float options_least_height = 300.0f;
inline constexpr float options_margin = 12.0f;
glm::vec4 options_window_rect(glm::vec2 display);

class game_menu {
public:
    enum choice_code : std::int32_t { none = 0, disconnect = 1, exit = 2, read_notes = 3 };

    game_menu() = default;
    game_menu(const game_menu&) = delete;
    game_menu& operator=(const game_menu&) = delete;

    // Closing always leaves the Options page, so the next opening shows the pause menu.
    void set_open(bool value);
    void toggle();
    bool is_open() const { return open_; }
    bool is_options_page() const { return options_page_; }
    std::int32_t take_choice();
    bool take_settings_changed();
    // 60 for an unknown rate (<= 0).
    void set_refresh_rate(std::int32_t hz) { refresh_rate_ = hz > 0 ? hz : 60; }
    std::int32_t refresh_rate() const { return refresh_rate_; }
    bool is_capturing_key() const { return open_ && options_page_ && capture_action_ >= 0; }
    std::int32_t capture_action() const { return capture_action_; }
    const std::string& message() const { return message_; }

    // One key press (a raw GLFW code) while capturing: Escape cancels, a kept key is refused
    // with a message and the row keeps waiting, any other key is bound (swapping with its holder).
    void rebind_key(std::int32_t key, settings& record);
    // The row's button: starts capturing that row, or stops when it already was.
    void press_key_row(std::int32_t row);
    // "Default keys": every action back on its default key; a settings change.
    void default_keys(settings& record);
    void show_options(bool value) { options_page_ = value; }

    void draw(glm::vec2 display, settings& record);

private:
    void draw_menu();
    void draw_options(settings& record);
    bool draw_graphics(settings& record);
    void draw_keys(settings& record);
    void draw_refusal();
    // A tab of the Options page with its page below the tab bar; true when it is the one shown.
    bool begin_tab(const char* label, std::size_t tab);
    void end_tab(std::size_t tab);

    bool open_ = false;
    bool options_page_ = false;
    std::int32_t choice_ = none;
    bool settings_changed_ = false;
    std::int32_t capture_action_ = -1;
    std::string message_;
    std::int32_t message_row_ = -1;  // the row the refusal is about, where it is shown
    bool message_new_ = false;       // not drawn yet: brought into view when it is
    std::int32_t refresh_rate_ = 60;
    float options_bottom_ = 0.0f;          // lowest the Options page reaches, on screen
    std::array<float, 4> page_heights_{};  // each tab's page as last drawn; 0 = not yet
};

}  // namespace quillmere
