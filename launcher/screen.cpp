/*
 * Turns the update thread's progress record into the launcher's picture and lets the player start
 * the game. Each frame, update advances the stage's loading or its fade-in, then draw takes one
 * snapshot through read_progress, and the header, button, bar and status helpers work out what to
 * show from that snapshot. The snapshot stays in shown_, so rest_for can compare it with a fresh
 * one after the frame and decide whether another is due. The one thing written back to the record
 * is stage_ready, set when the stage has loaded or failed.
 */
#include "launcher/screen.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <utility>

#include <imgui.h>

#include "game/ui/images.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"
#include "launcher/stage.hpp"

namespace quillmere::launcher {

namespace {

// The progress bar's track.
constexpr float bar_left = 44.0f;
// Also the right edge of the status text, 36 pixels short of the Play panel at 836.
constexpr float bar_right = 800.0f;
constexpr float bar_top = 586.0f;
constexpr float bar_bottom = 594.0f;
constexpr float bar_rounding = 4.0f;
constexpr float slider_width = 120.0f;
constexpr float header_x = 44.0f;
constexpr float header_y = 504.0f;
// The Play panel's left edge, which the status keeps clear of.
constexpr float play_panel_x = 836.0f;
constexpr float status_foot_margin = 6.0f;
// Seconds the dark cover takes to clear once the stage is shown.
constexpr float fade_seconds = 1.2f;

constexpr ImU32 panel_shade(int alpha) { return IM_COL32(8, 6, 5, alpha); }

// The bar shows the update thread at work: checking and updating, not waiting for the folder.
bool shows_bar(const progress_view& view) {
    return (view.phase == update_phase::checking || view.phase == update_phase::updating) && !view.waiting;
}

}  // namespace

// The counts are loaded after the lock is released, so they can be newer than the phase copied
// with the texts, and done and total can come from different moments. Code that divides them must
// cope with a zero total and a share above 1, as progress_bar_fill does.
progress_view read_progress(progress& p) {
    progress_view v;
    {
        std::lock_guard lock(p.mutex);
        v.installed_version = p.installed_version;
        v.target_version = p.target_version;
        v.status = p.status;
        v.phase = p.phase;
        v.waiting = p.waiting;
    }
    v.install_whole = p.install_whole.load();
    v.done = p.done.load();
    v.total = p.total.load();
    return v;
}

// Waiting outranks the phase. Offline and failed leave the switch and share the tail, the one
// place where install_whole changes the text: offline with installed version 1.4 and install_whole
// false gives "Version 1.4 (partly replaced)".
std::string header_text(const progress_view& view) {
    // Nothing is checked yet: the status says who holds the folder.
    if (view.waiting) return waiting_header_text;
    switch (view.phase) {
        case update_phase::checking:
            return "Checking for updates";
        case update_phase::up_to_date:
        case update_phase::updated:
            return "Version " + (view.installed_version.empty() ? view.target_version : view.installed_version);
        case update_phase::updating:
            return "Updating to version " + view.target_version;
        case update_phase::offline:
        case update_phase::failed:
            break;
    }
    const std::string version = view.installed_version.empty() ? "Version unknown" : "Version " + view.installed_version;
    // An update neither finished nor put back: the folder holds that version only in part.
    return view.install_whole ? version : version + " (partly replaced)";
}

std::string from_text(const progress_view& view) {
    if (view.phase != update_phase::updating || view.installed_version.empty()) return {};
    return "from " + view.installed_version;
}

// A phase without a returning case ends in an enabled Play, so a phase in which the folder is
// being written needs a case of its own.
play_button_state play_button_for(update_phase phase) {
    switch (phase) {
        case update_phase::checking:
            return {"Checking...", false};
        case update_phase::updating:
            return {"Updating...", false};
        case update_phase::up_to_date:
        case update_phase::updated:
        case update_phase::offline:
        case update_phase::failed:
            break;
    }
    return {"Play", true};
}

play_button_state play_button_for(const progress_view& view) {
    play_button_state state = view.waiting ? play_button_state{waiting_button_text, false} : play_button_for(view.phase);
    // Only takes the permission away and leaves the label alone: a failed update that left the
    // folder mixed shows "Play" greyed out.
    if (!view.install_whole) state.enabled = false;
    return state;
}

// With a known total the fill starts at the track's left edge: 25 of 100 bytes gives 44 + 756 *
// 0.25 = 233 for x1. While checking, or while the total is still 0, a segment slides instead,
// which also avoids a division by zero.
bar_fill progress_bar_fill(const progress_view& view, float time) {
    bar_fill fill;
    if (!shows_bar(view)) return fill;
    fill.shown = true;
    if (view.phase == update_phase::updating && view.total > 0) {
        // Divided as doubles, since a float keeps only 24 significant bits and byte counts can
        // need more.
        const auto fraction = static_cast<float>(static_cast<double>(view.done) / static_cast<double>(view.total));
        fill.x0 = bar_left;
        fill.x1 = fraction > 0.0f ? bar_left + (bar_right - bar_left) * std::min(fraction, 1.0f) : bar_left;
        return fill;
    }
    fill.sliding = true;
    // The sine is mapped from -1..1 to 0..1, so x0 swings between 44 and 680 and the 120 pixel
    // segment never leaves the track. One swing there and back takes about 2.6 seconds.
    const float s = std::sin(2.4f * time);
    fill.x0 = bar_left + (bar_right - bar_left - slider_width) * (0.5f * s + 0.5f);
    fill.x1 = fill.x0 + slider_width;
    return fill;
}

// The usual foot is 630 - 50 = 580, just above the bar. With a heading 28 pixels high the header's
// foot is 536: a text 20 high spans 560 to 580, one 60 high starts at 536 and ends at 596, and one
// 100 high is cut at 624.
status_box place_status(const std::string& status, ImFont* body, ImFont* heading) {
    status_box box;
    box.x0 = header_x;
    box.x1 = bar_right;
    box.wrap_width = box.x1 - box.x0;
    const float line_foot = screen_height - 36.0f - 14.0f;
    // Measured as it is drawn: cut for display first.
    const ImVec2 text = ui::text_size(body, body->FontSize, status, box.wrap_width);
    box.text_width = text.x;
    box.text_height = text.y;
    const float header_foot = header_y + heading->FontSize + 4.0f;
    box.y0 = std::max(header_foot, line_foot - text.y);
    box.y1 = std::min(box.y0 + text.y, screen_height - status_foot_margin);
    return box;
}

// The progress record is held by reference and must outlive the screen. Each of the three
// callbacks may be empty, as it is tested before it is called.
launcher_screen::launcher_screen(progress& p, game_starter start_game, std::function<void()> close_window,
                                 stage_display show_stage)
    : progress_(p),
      start_game_(std::move(start_game)),
      close_window_(std::move(close_window)),
      show_stage_(std::move(show_stage)) {}

// While loading, each frame runs one load step. The step that completes the stage changes nothing
// here; the next frame finds it loaded, hands it to the renderer once, and begins both the
// animation and the fade.
void launcher_screen::update(float dt, launcher_stage& stage) {
    time_ += dt;
    if (stage.loaded()) {
        stage_done_ = true;
        if (!attached_) {
            attached_ = true;
            progress_.stage_ready = true;
            if (show_stage_) show_stage_(stage);
        }
        stage.update(dt);
        // Falls from 1 to 0 over 1.2 seconds of dt, so a frame of 0.03 seconds takes off 0.025.
        // After a failed load this line is never reached and the cover stays fully dark.
        fade_ = std::max(0.0f, fade_ - dt / fade_seconds);
        return;
    }
    // A stage that failed stays dark; the update thread must not wait for it.
    if (stage.load_step() && !stage.loaded()) {
        stage_done_ = true;
        progress_.stage_ready = true;
    }
}

double launcher_screen::rest_for() {
    // Looked at again this often while at rest.
    constexpr double look_again = 0.25;
    // The fade counts only for an attached stage: a failed one keeps fade_ at 1 for good and would
    // otherwise keep the screen from ever resting.
    if (!stage_done_ || (attached_ && fade_ > 0.0f)) return 0.0;
    const progress_view now = read_progress(progress_);
    // Comparing with shown_ catches a change made after draw took its snapshot, such as the final
    // status, which would otherwise wait for a later look.
    return shows_bar(now) || !(now == shown_) ? 0.0 : look_again;
}

// Everything but the Play panel goes into the background draw list, which paints in call order.
// The cover comes first, so it darkens the 3D scene but not the logo, panel and texts added after
// it.
void launcher_screen::draw() {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 size(screen_width, screen_height);
    const auto& fonts = ui::fonts();

    if (fade_ > 0.0f) dl->AddRectFilled(ImVec2(0, 0), size, IM_COL32(12, 9, 7, static_cast<int>(fade_ * 255.0f)));
    ui::draw_vignette(dl, size, 0.55f);
    ui::draw_logo(dl, ImVec2(screen_width / 2.0f, 70.0f), 92.0f, 1.0f);

    // The corner colours run clockwise from the upper left: clear along y 420 and alpha 200 along
    // y 480, where the solid panel carries on with the same shade.
    dl->AddRectFilledMultiColor(ImVec2(0, 420), ImVec2(screen_width, 480), panel_shade(0), panel_shade(0), panel_shade(200),
                                panel_shade(200));
    dl->AddRectFilled(ImVec2(0, 480), size, panel_shade(200));
    dl->AddLine(ImVec2(0, 480), ImVec2(screen_width, 480), ui::gold_dim(0.55f), 1.0f);

    const progress_view view = read_progress(progress_);
    // Must be the same snapshot that is drawn below, or rest_for would take an undrawn change for
    // a drawn one.
    shown_ = view;

    // Versions come from the website: drawn as they stand, never as a format.
    ImFont* heading = ui::font_or_current(fonts.heading);
    const std::string header = header_text(view);
    ui::add_text(dl, heading, heading->FontSize, ImVec2(header_x, header_y), ui::gold_bright(1.0f), header);
    // For a test script: what the header says.
    const ImVec2 header_size = ui::text_size(heading, heading->FontSize, header);
    ui::note_text("##header", ImVec2(header_x, header_y), ImVec2(header_x + header_size.x, header_y + header_size.y), header);
    const std::string from = from_text(view);
    if (!from.empty()) {
        ImFont* small = ui::font_or_current(fonts.small);
        ui::add_text(dl, small, small->FontSize, ImVec2(header_x, header_y + heading->FontSize + 8.0f),
                     ui::text_muted(1.0f), from);
    }

    const bar_fill fill = progress_bar_fill(view, time_);
    if (fill.shown) {
        dl->AddRectFilled(ImVec2(bar_left, bar_top), ImVec2(bar_right, bar_bottom), IM_COL32(30, 24, 18, 230), bar_rounding);
        // At zero bytes x1 equals x0, and only the empty track and its outline are drawn.
        if (fill.x1 > fill.x0)
            dl->AddRectFilled(ImVec2(fill.x0, bar_top), ImVec2(fill.x1, bar_bottom), ui::gold(fill.sliding ? 0.55f : 1.0f),
                              bar_rounding);
        dl->AddRect(ImVec2(bar_left, bar_top), ImVec2(bar_right, bar_bottom), ui::gold_dim(0.7f), bar_rounding, 0, 1.0f);
    }

    if (!view.status.empty()) {
        ImFont* body = ui::font_or_current(fonts.body);
        const bool bad = view.phase == update_phase::offline || view.phase == update_phase::failed;
        const status_box box = place_status(view.status, body, heading);
        // A letter's overhang may pass the wrap width; nothing passes the Play panel or the foot.
        dl->PushClipRect(ImVec2(box.x0, box.y0), ImVec2(play_panel_x, box.y1), true);
        ui::add_text(dl, body, body->FontSize, ImVec2(box.x0, box.y0), bad ? ui::warning_color(1.0f) : ui::text_muted(1.0f),
                     view.status, box.wrap_width);
        dl->PopClipRect();
        // For a test script: where the whole status reaches, before the clip, and what it says.
        ui::note_text("##status", ImVec2(box.x0, box.y0), ImVec2(box.x0 + box.text_width, box.y0 + box.text_height), view.status);
    }

    draw_play_panel(view);
}

void launcher_screen::draw_play_panel(const progress_view& view) {
    const auto& fonts = ui::fonts();
    ImGui::SetNextWindowPos(ImVec2(play_panel_x, 518), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(250, 90), ImGuiCond_Always);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##play", nullptr, flags)) {
        const play_button_state button = play_button_for(view);
        // The disabled scope must be closed under the same condition, so the state is worked out
        // once and kept const for the whole panel.
        if (!button.enabled) ImGui::BeginDisabled();
        ImGui::PushFont(ui::font_or_current(fonts.heading));
        const bool pressed = ui::button(button.label, 230.0f, ui::button_style::primary, 60.0f);
        ImGui::PopFont();
        if (!button.enabled) ImGui::EndDisabled();
        if (button.enabled && pressed) {
            // An empty starter counts as a failed start and shows the error. The window closes
            // only after a successful one.
            if (start_game_ && start_game_()) {
                if (close_window_) close_window_();
            } else {
                error_text_ = could_not_start_text;
            }
        }
        if (!error_text_.empty()) {
            ImGui::PushFont(ui::font_or_current(fonts.small));
            ui::text_coloured(ui::warning_color(1.0f), error_text_);
            ImGui::PopFont();
        }
    }
    // ImGui needs End after every Begin, even when Begin returned false, so this stays outside the
    // if.
    ImGui::End();
}

}  // namespace quillmere::launcher
