#pragma once
// The launcher's screen over its background stage: the logo, the version header, the progress
// bar, the status line and the Play button. `update` is the window's per-frame update hook and
// `draw` the body of its UI hook (inside an open ImGui frame). Main thread only; it meets the
// update thread only in the `progress` record.
#include <cstdint>
#include <functional>
#include <string>

#include "launcher/update_thread.hpp"

struct ImFont;

namespace quillmere::launcher {

class launcher_stage;

// The screen is laid out for this fixed window size.
inline constexpr float screen_width = 1120.0f;
inline constexpr float screen_height = 630.0f;

// The most frames a second the screen is drawn while something on it moves, with the window in
// front and behind others; at rest it is not drawn at all.
inline constexpr int moving_fps = 30;
inline constexpr int moving_fps_behind = 20;

// One frame's look at the progress record: the texts, the phase and `waiting` copied together
// under its mutex, then the counts.
struct progress_view {
    std::string installed_version;
    std::string target_version;
    std::string status;
    update_phase phase = update_phase::checking;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool install_whole = true;
    bool waiting = false;  // for the folder, which another launcher or the game holds

    friend bool operator==(const progress_view&, const progress_view&) = default;
};
progress_view read_progress(progress& p);

// While the update thread waits for the folder, the header and the button say so.
inline constexpr const char* waiting_header_text = "Waiting for this folder";
inline constexpr const char* waiting_button_text = "Waiting...";

std::string header_text(const progress_view& view);
// "from <installed version>" while updating from a known version, else empty.
std::string from_text(const progress_view& view);

struct play_button_state {
    const char* label = "";
    bool enabled = false;
};
play_button_state play_button_for(update_phase phase);
// As the phase says, but never enabled on a folder that may hold parts of two releases.
play_button_state play_button_for(const progress_view& view);

// The filled part of the progress bar's track, in screen pixels.
struct bar_fill {
    bool shown = false;    // a bar at all (checking and updating, not while waiting for the folder)
    bool sliding = false;  // no byte count: a segment slides back and forth
    float x0 = 0.0f;
    float x1 = 0.0f;       // x1 <= x0: nothing filled
};
bar_fill progress_bar_fill(const progress_view& view, float time);

inline constexpr const char* could_not_start_text = "Could not start the game.";

// Where the status text goes, wrapped short of the Play panel: a long one grows upward from the
// single line's place to the header's foot, then down to the window's foot, and is cut there.
struct status_box {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float wrap_width = 0.0f;
    float text_width = 0.0f, text_height = 0.0f;  // the whole text's, wrapped, before the cut at y1
};
status_box place_status(const std::string& status, ImFont* body, ImFont* heading);

class launcher_screen {
public:
    // Starts the game; true once it runs.
    using game_starter = std::function<bool()>;
    // Hands the loaded stage's scene and clear colour to the renderer.
    using stage_display = std::function<void(const launcher_stage&)>;

    launcher_screen(progress& p, game_starter start_game, std::function<void()> close_window, stage_display show_stage);

    // Once per frame before rendering: loads the stage a step at a time, then shows and animates
    // it while the dark cover fades out.
    void update(float dt, launcher_stage& stage);
    // Once per frame inside the ImGui frame.
    void draw();
    // After each frame: for how many seconds the screen stands still (the window's rest). It
    // moves while the stage loads or its cover clears, and while the update thread works (its bar
    // slides or fills, the stage drifts along), but not while that thread only waits for the
    // folder; otherwise only what the update thread changed and was not drawn yet. At rest it is
    // asked again every so often, and when the update thread wakes it.
    double rest_for();

    float time() const { return time_; }
    float fade() const { return fade_; }
    bool attached() const { return attached_; }
    const std::string& error_text() const { return error_text_; }

private:
    void draw_play_panel(const progress_view& view);

    progress& progress_;
    game_starter start_game_;
    std::function<void()> close_window_;
    stage_display show_stage_;
    float time_ = 0.0f;
    float fade_ = 1.0f;  // darkness of the cover over the 3D scene
    bool attached_ = false;
    bool stage_done_ = false;  // loaded, or failed to
    std::string error_text_;
    progress_view shown_;  // what the last frame drew
};

}  // namespace quillmere::launcher
