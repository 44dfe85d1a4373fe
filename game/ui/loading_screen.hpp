#pragma once
// Whole frames drawn while a level is entered and the frame loop waits: the level's picture
// between two black bands, the logo, its title, a status line, a percentage and a bar. At most 30
// redraws a second unless the status changes its words or the caller forces one.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <imgui.h>

#include "game/ui/images.hpp"

namespace orv {
class window_glfw;
class imgui_layer;
}  // namespace orv

namespace quillmere {

// The status cut before its first digit: texts that differ only in a count share a key.
std::string loading_status_key(const std::string& status);
// "..." follows a status that ends in a letter while the load is not done.
std::string loading_status_text(const std::string& status, float fraction);
// Rounded percent of the fraction clamped to 0..1 (halves away from zero), and the bar's fill.
std::int32_t loading_percent(float fraction);
float loading_fill(float fraction);
// "%d%%" of the value.
void format_percent(char (&out)[16], std::int32_t value);
// Height of each black band: the picture keeps 2.39 to 1, each band at least an eighth.
float loading_band(float width, float height);

class loading_screen {
public:
    loading_screen(std::shared_ptr<orv::window_glfw> window, std::shared_ptr<orv::imgui_layer> ui, std::string images_folder);

    void set_clear_color(const glm::vec3& colour) { clear_colour_ = colour; }
    // The level's picture (".png" before ".jpg"), looked for once per name; null when there is
    // none or it could not be loaded.
    const ui::ui_image* find_background(const std::string& level_name);
    // The level's picture, else that of "redodaz", else none (a tinted fill).
    void choose_background(const std::string& level_name);
    const ui::ui_image* background() const { return background_ ? &background_->image : nullptr; }
    // The file the chosen picture came from; empty without one.
    std::string background_path() const { return background_ ? background_->path : std::string(); }

    // Whether a frame is due at clock `now` (seconds); remembers it when it is.
    bool due(const std::string& status, bool force, double now);
    // Draws, presents and polls events when due; nothing inside another ImGui frame.
    void draw(const std::string& title, const std::string& status, float fraction, bool force);
    // One frame's picture, bands, logo, texts and bar on ImGui's background draw list of the open
    // frame, over a display of that size.
    void paint(ImVec2 display, const std::string& title, const std::string& status, float fraction) const;

private:
    struct picture {
        std::string path;
        ui::ui_image image;
    };

    const picture* find_picture(const std::string& level_name);

    std::shared_ptr<orv::window_glfw> window_;
    std::shared_ptr<orv::imgui_layer> ui_;
    glm::vec3 clear_colour_{0.05f, 0.05f, 0.07f};
    std::string images_folder_;
    std::map<std::string, std::unique_ptr<picture>> pictures_;
    const picture* background_ = nullptr;
    double last_draw_ = -1e9;
    std::string last_key_;
    bool drawn_once_ = false;
};

}  // namespace quillmere
