/*
 * Loads and paints the interface's large pictures, the game's logo and the window icon. A ui_image
 * reads its file once, checks the header, then builds a texture; its draw functions crop the
 * picture to cover a rectangle and do nothing while it is not ok. The logo is split into
 * layout_logo, which only measures, and draw_logo, which paints at the places measured, so both
 * must use the same fonts and letter widths. The emblem is shared by all logo drawing until
 * release_logo drops it.
 */
#include "game/ui/images.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <optional>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/render/image.hpp"
#include "engine/render/texture.hpp"
#include "game/assets/game_data.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/ui_pictures.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere::ui {

namespace {

// Alpha within 0..1 (NaN as 0), times 255 truncated.
int alpha_byte(float fraction, float scale = 255.0f) {
    // std::clamp lets NaN through, and converting NaN to int is undefined, so it is caught first.
    const float a = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return static_cast<int>(a * scale);
}

// The picture's size from its header, after the engine's image check within what a texture takes.
bool image_header(const std::string& bytes, int& width, int& height) {
    // Looks at the header before any pixels are decoded, so an oversized picture is turned away
    // early. The header is read only once the check is ok.
    const orv::image_check check = orv::check_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                                    orv::texture::decode_limits);
    if (!check.ok()) {
        return false;
    }
    width = check.header->size.width;
    height = check.header->size.height;
    return true;
}

}  // namespace

// Gives the part of the picture, in texture coordinates, that fills the target without stretching;
// the overhang is cut on one axis only. The anchor matters only when height is cut: 0 keeps the
// top, 1 the bottom.
cover_crop crop_to_cover(ImVec2 target, int image_width, int image_height, float anchor) {
    cover_crop crop;
    if (image_width <= 0 || image_height <= 0) {
        return crop;
    }
    const float a = target.y < 1.0f ? target.x : target.x / target.y;
    const float i = static_cast<float>(image_width) / static_cast<float>(image_height);
    // Written as a negation so that a NaN ratio is caught along with zero and negative ones.
    if (!(a > 0.0f)) {
        return crop;
    }
    if (i > a) {
        // The picture is wider than the target, so both sides lose the same. 200 by 100 into a
        // square: i = 2, a = 1, margin 0.25, and U runs from 0.25 to 0.75.
        const float margin = (1.0f - a / i) / 2.0f;
        crop.uv0.x = margin;
        crop.uv1.x = 1.0f - margin;
    } else {
        // The picture is taller than the target. 100 by 200 into a square shows half its height:
        // anchor 0 gives V 0 to 0.5, anchor 0.5 gives 0.25 to 0.75.
        const float shown = i / a;
        const float k = std::isnan(anchor) ? 0.5f : std::clamp(anchor, 0.0f, 1.0f);
        crop.uv0.y = (1.0f - shown) * k;
        crop.uv1.y = crop.uv0.y + shown;
    }
    return crop;
}

// Clears the old picture first, so a failed load leaves nothing drawable behind. An empty path or
// missing file is passed over silently; one that is there but unreadable is logged.
void ui_image::load(const std::string& path) {
    texture_.reset();
    width_ = 0;
    height_ = 0;
    if (path.empty() || !asset_exists(path)) {
        return;
    }
    const std::optional<std::string> bytes = orv::files::read(path);
    int width = 0;
    int height = 0;
    if (!bytes || !image_header(*bytes, width, height)) {
        orv::log_error("ui: could not read", orv::printable(path));
        return;
    }
    width_ = width;
    height_ = height;
    try {
        // From the bytes already read: the same texture as from the file, without a second read.
        texture_ = std::make_shared<orv::texture>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    } catch (const std::exception& e) {
        orv::log_error("ui: could not load", orv::printable(path), ":", e.what());
        texture_.reset();
    }
}

// A texture can exist with name 0, when making it failed without throwing, so the pointer alone is
// not enough.
bool ui_image::ok() const { return texture_ && texture_->id() != 0 && width_ > 0 && height_ > 0; }

ImTextureID ui_image::texture_id() const { return ok() ? imgui_texture(texture_.get()) : ImTextureID{}; }

// Paints onto the background list, behind all ImGui windows, then lays black over the picture to
// darken it.
void ui_image::draw(ImVec2 min, ImVec2 max, const cover_crop& crop, float darkness, float alpha) const {
    if (!ok() || std::isnan(alpha) || alpha <= 0.0f) {
        return;
    }
    alpha = std::min(alpha, 1.0f);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddImage(texture_id(), min, max, crop.uv0, crop.uv1, IM_COL32(255, 255, 255, alpha_byte(alpha)));
    // The darkening is multiplied by alpha so that it fades along with the picture: 0.5 darkness
    // at 0.5 alpha gives 63.
    const int n = static_cast<int>((std::isnan(darkness) ? 0.0f : std::clamp(darkness, 0.0f, 1.0f)) * alpha * 255.0f);
    if (n > 0) {
        dl->AddRectFilled(min, max, IM_COL32(0, 0, 0, n));
    }
}

void ui_image::draw_cover(ImVec2 display_size, float darkness, float alpha) const {
    draw(ImVec2(0, 0), display_size, crop_to_cover(display_size, width_, height_), darkness, alpha);
}

void ui_image::draw_cover_rect(ImVec2 min, ImVec2 max, float darkness, float anchor, float alpha) const {
    const ImVec2 size(max.x - min.x, max.y - min.y);
    draw(min, max, crop_to_cover(size, width_, height_, anchor), darkness, alpha);
}

namespace {

constexpr const char* logo_title = "Quillmere";
constexpr const char* logo_letters = "ONLINE";

std::unique_ptr<ui_image>& emblem_storage() {
    static std::unique_ptr<ui_image> emblem;
    return emblem;
}

float width_of(ImFont* font, float size, const char* begin, const char* end = nullptr) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
}

}  // namespace

// Places the emblem, the title and the spaced letters below it as one block centred on the given
// point, without drawing. An emblem size of zero leaves out both picture and gap, so the text is
// centred alone.
logo_layout layout_logo(ImVec2 centre, float size, ImVec2 emblem) {
    logo_layout l;
    ImFont* title = font_or_current(fonts().title);
    ImFont* heading = font_or_current(fonts().heading);
    l.title_size = 0.46f * size;
    l.letter_size = std::max(0.2f * size, 12.0f);
    const float tw = width_of(title, l.title_size, logo_title);
    float letters = 0;
    for (const char* c = logo_letters; *c; ++c) {
        letters += width_of(heading, l.letter_size, c, c + 1);
    }
    // Spreads the letters to 62 percent of the title's width. The 5 is the number of gaps between
    // six letters and must change with logo_letters. A title 200 wide with letters totalling 74
    // gives (124 - 74) / 5 = 10; letters already too wide get no gap.
    l.letter_gap = std::max((0.62f * tw - letters) / 5.0f, 0.0f);
    const float lw = letters + 5.0f * l.letter_gap;

    const float eh = 0.78f * size;
    const bool with_emblem = emblem.x > 0 && emblem.y > 0;
    // Keeps the emblem's proportions: at size 100 it is 78 high, so a 256 by 128 picture becomes
    // 156 wide.
    const float ew = with_emblem ? eh * emblem.x / std::max(emblem.y, 1.0f) : 0.0f;
    const float sp = with_emblem ? 0.12f * size : 0.0f;
    const float bw = std::max(lw, tw);
    l.total_width = ew + sp + bw;
    l.left = std::floor(centre.x - l.total_width / 2.0f);
    l.emblem_min = ImVec2(l.left, std::floor(centre.y - eh / 2.0f));
    l.emblem_max = ImVec2(l.left + ew, l.emblem_min.y + eh);

    const float bx = l.left + ew + sp;
    // The text block is 0.92 of the title size, a space of 0.35 of the letter size and one line of
    // letters, hence 1.35. The same shares place the letters below.
    const float ty = std::floor(centre.y - (0.92f * l.title_size + 1.35f * l.letter_size) / 2.0f);
    l.title_at = ImVec2(std::floor(bx + (bw - tw) / 2.0f), ty);
    l.letters_at = ImVec2(std::floor(bx + (bw - lw) / 2.0f), std::floor(ty + 0.92f * l.title_size + 0.35f * l.letter_size));
    return l;
}

void draw_logo(ImDrawList* dl, ImVec2 centre, float size, float alpha) {
    std::unique_ptr<ui_image>& emblem = emblem_storage();
    // Loaded on the first draw and kept even if that failed, so a missing emblem is not looked for
    // on each frame.
    if (!emblem) {
        const std::string& root = assets_root();
        emblem = std::make_unique<ui_image>(root.empty() ? std::string() : ui_picture_file_path(root, ui_picture::emblem));
    }
    const float c = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    const ImVec2 picture = emblem->ok() ? ImVec2(static_cast<float>(emblem->width()), static_cast<float>(emblem->height()))
                                        : ImVec2(0, 0);
    const logo_layout l = layout_logo(centre, size, picture);

    const ImU32 halo = IM_COL32(0, 0, 0, static_cast<int>(9.0f * c));
    // Sixteen faint ellipses, each smaller than the last, add up to a soft shade: the rim gets one
    // layer, while the middle gets all sixteen, about 44 percent black at full alpha.
    for (int n = 16; n >= 1; --n) {
        const float k = static_cast<float>(n) / 16.0f;
        add_ellipse_filled(dl, ImVec2(l.left + l.total_width / 2.0f, centre.y),
                           ImVec2(0.62f * l.total_width * k, 0.75f * size * k), halo, 0.0f, 64);
    }
    if (emblem->ok()) {
        dl->AddImage(emblem->texture_id(), l.emblem_min, l.emblem_max, ImVec2(0, 0), ImVec2(1, 1),
                     IM_COL32(255, 255, 255, static_cast<int>(255.0f * c)));
    }

    ImFont* title = font_or_current(fonts().title);
    const float ts = l.title_size;
    const ImVec2 t = l.title_at;
    dl->AddText(title, ts, ImVec2(t.x + 1.5f, t.y + 3.0f), IM_COL32(0, 0, 0, static_cast<int>(180.0f * c)), logo_title);
    // The fade is carried only by the white text in the callback, which ignores the colour it is
    // passed; both gradient colours are opaque.
    gradient_fill(dl, ImVec2(t.x, t.y + 0.2f * ts), ImVec2(t.x, t.y + 0.85f * ts), IM_COL32(255, 236, 178, 255),
                  IM_COL32(186, 132, 52, 255), [&](ImU32) {
                      dl->AddText(title, ts, t, IM_COL32(255, 255, 255, static_cast<int>(255.0f * c)), logo_title);
                  });

    ImFont* heading = font_or_current(fonts().heading);
    float lx = l.letters_at.x;
    const float ly = l.letters_at.y;
    for (const char* letter = logo_letters; *letter; ++letter) {
        dl->AddText(heading, l.letter_size, ImVec2(lx + 1.0f, ly + 1.5f), IM_COL32(0, 0, 0, static_cast<int>(160.0f * c)),
                    letter, letter + 1);
        dl->AddText(heading, l.letter_size, ImVec2(lx, ly), gold(c), letter, letter + 1);
        // Steps by the same width and gap that layout_logo added up, which keeps the row centred
        // under the title.
        lx += width_of(heading, l.letter_size, letter, letter + 1) + l.letter_gap;
    }
}

// Frees the emblem's texture now instead of at static destruction, after main has returned. A
// later draw_logo would load it again.
void release_logo() { emblem_storage().reset(); }

// Leaves the window's icon as it was, without a log line here, when the window is null or the
// picture cannot be read or decoded.
void set_window_icon(GLFWwindow* window, const std::string& assets_root) {
    if (!window) {
        return;
    }
    const std::optional<std::string> bytes = read_asset(ui_picture_file_path(assets_root, ui_picture::app_icon));
    if (!bytes) {
        return;
    }
    auto icon = orv::decode_image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(),
                                  window_icon_limits);
    if (!icon) {
        return;
    }
    GLFWimage image{icon->header.size.width, icon->header.size.height, icon->pixels.data()};
    // GLFW copies the pixels before returning, so the decoded image may go out of scope here.
    glfwSetWindowIcon(window, 1, &image);
}

}  // namespace quillmere::ui
