#pragma once
// Pictures of the toolkit: screen and panel backgrounds cropped to keep their aspect, the game's
// logo, and the window icon.
#include <memory>
#include <string>

#include <imgui.h>

#include "engine/render/image.hpp"

struct GLFWwindow;

namespace orv {
class texture;
}

namespace quillmere::ui {

// Texture coordinates of a picture cropped to cover a target: the crop is centred across, and
// down it starts at `anchor` (0 top, 0.5 centre, 1 bottom) of the spare height.
struct cover_crop {
    ImVec2 uv0{0, 0};
    ImVec2 uv1{1, 1};
};
cover_crop crop_to_cover(ImVec2 target_size, int image_width, int image_height, float anchor = 0.5f);

// A PNG drawn as a cropped background. Never throws; a missing file leaves it empty silently, an
// unreadable one with a red line.
class ui_image {
public:
    ui_image() = default;
    explicit ui_image(const std::string& path) { load(path); }

    void load(const std::string& path);
    // A texture made it to the GPU and the header gave a size.
    bool ok() const;
    ImTextureID texture_id() const;
    int width() const { return width_; }
    int height() const { return height_; }

    // On ImGui's background draw list, over (0, 0)-(display size); darkness 0..1 lays black over
    // it. Alpha 0 or below draws nothing.
    void draw_cover(ImVec2 display_size, float darkness, float alpha) const;
    // The same inside a rectangle, a taller picture shown from `anchor` down.
    void draw_cover_rect(ImVec2 min, ImVec2 max, float darkness, float anchor, float alpha) const;

private:
    void draw(ImVec2 min, ImVec2 max, const cover_crop& crop, float darkness, float alpha) const;

    std::shared_ptr<orv::texture> texture_;
    int width_ = 0;
    int height_ = 0;
};

// Where the logo's parts go for a centre and size (font sizes, positions, letter gap).
struct logo_layout {
    float title_size = 0;   // pixel size of the title word
    float letter_size = 0;  // pixel size of the letters of "ONLINE"
    float letter_gap = 0;
    float left = 0;         // left edge of the whole logo
    float total_width = 0;
    ImVec2 emblem_min{0, 0};
    ImVec2 emblem_max{0, 0};
    ImVec2 title_at{0, 0};
    ImVec2 letters_at{0, 0};
};
// `emblem` is the emblem picture's pixel size, (0, 0) when there is none.
logo_layout layout_logo(ImVec2 centre, float size, ImVec2 emblem);

// The logo: emblem, the title word and the spaced word "ONLINE", over a soft dark halo. The emblem
// is read once, from the asset root's ui_picture::emblem, on the first call.
void draw_logo(ImDrawList* draw_list, ImVec2 centre, float size, float alpha);
// Drops the emblem's texture; call while the GL context still exists (at shutdown, in tests).
void release_logo();

// An icon is small: a header claiming more than this is not decoded. Screen pictures (logo,
// loading screens, backgrounds) take the texture's limits.
inline constexpr orv::image_limits window_icon_limits{1024, 1024 * 1024};

// The window's icon from the asset root's ui_picture::app_icon; every failure is silent.
void set_window_icon(GLFWwindow* window, const std::string& assets_root);

}  // namespace quillmere::ui
