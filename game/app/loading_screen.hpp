#pragma once
// Whole frames drawn while a level is entered and the frame loop waits: the level's picture
// between two black bands, its title, a status line, a percentage and a bar. At most 30 redraws a
// second unless the status changes its words or the caller forces one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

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
    // Draws a picture file over the rectangle as a cover; the UI toolkit fills it. Answers false
    // when it drew nothing.
    using picture_painter = std::function<bool(const std::string& path, glm::vec2 min, glm::vec2 max)>;

    loading_screen(std::shared_ptr<orv::window_glfw> window, std::shared_ptr<orv::imgui_layer> ui, std::string images_folder);

    void set_clear_color(const glm::vec3& colour) { clear_colour_ = colour; }
    void set_picture_painter(picture_painter painter) { painter_ = std::move(painter); }
    // The picture file of the level (".png" before ".jpg"), looked for once per name; empty: none.
    const std::string& find_background(const std::string& level_name);
    // The level's picture, else that of "redodaz".
    void choose_background(const std::string& level_name);
    const std::string& background() const { return background_; }

    // Whether a frame is due at clock `now` (seconds); remembers it when it is.
    bool due(const std::string& status, bool force, double now);
    // Draws, presents and polls events when due; nothing inside another ImGui frame.
    void draw(const std::string& title, const std::string& status, float fraction, bool force);

private:
    void paint(const std::string& title, const std::string& status, float fraction);

    std::shared_ptr<orv::window_glfw> window_;
    std::shared_ptr<orv::imgui_layer> ui_;
    glm::vec3 clear_colour_{0.05f, 0.05f, 0.07f};
    std::string images_folder_;
    std::map<std::string, std::string> pictures_;
    std::string background_;
    picture_painter painter_;
    double last_draw_ = -1e9;
    std::string last_key_;
    bool drawn_once_ = false;
};

}  // namespace quillmere
