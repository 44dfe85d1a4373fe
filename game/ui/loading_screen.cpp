/*
 * Draws and presents complete frames on its own while the normal frame loop is held up by loading.
 * A call to draw passes through due, which limits the rate, then clears the window, opens an ImGui
 * frame, lets paint fill the background draw list, and swaps. Pictures are loaded on first request
 * and kept for the life of the screen, so the chosen background is a plain pointer into that
 * cache. The small functions at the top turn a status and a fraction into the text, percentage and
 * sizes that paint uses.
 */
#include "game/ui/loading_screen.hpp"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/assets/game_data.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr double min_frame_gap = 1.0 / 30.0;
constexpr const char* fallback_picture = "redodaz";
constexpr float shadow_depth = 18.0f;

std::uint8_t channel_byte(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

// A font of the set at its own size; ImGui's current font when it did not load.
struct sized_font {
    ImFont* font;
    float size;
};
sized_font font_of(ImFont* wanted) {
    if (wanted) return {wanted, wanted->FontSize};
    return {ImGui::GetFont(), ImGui::GetFontSize()};
}

void add_text(ImDrawList* list, const sized_font& f, ImVec2 at, ImU32 colour, const std::string& text) {
    ui::add_text(list, f.font, f.size, at, colour, text);
}

}  // namespace

// "Chunk 3 of 40" and "Chunk 4 of 40" both give "Chunk ", so counting up does not look like a new
// status to due. Without a digit the search returns npos and the whole text is the key.
std::string loading_status_key(const std::string& status) {
    return status.substr(0, status.find_first_of("0123456789"));
}

std::string loading_status_text(const std::string& status, float fraction) {
    const bool letter_last = !status.empty() && std::isalpha(static_cast<unsigned char>(status.back()));
    return letter_last && fraction < 1.0f ? status + "..." : status;
}

std::int32_t loading_percent(float fraction) {
    // Written as a negated comparison so that NaN, for which every comparison is false, ends up as
    // 0 along with negative values. A fraction of 0.125 gives 12.5 and rounds to 13.
    if (!(fraction >= 0.0f)) return 0;
    if (fraction > 1.0f) return 100;
    return static_cast<std::int32_t>(std::lround(100.0f * fraction));
}

float loading_fill(float fraction) {
    if (!(fraction >= 0.0f)) return 0.0f;
    return std::min(fraction, 1.0f);
}

// The longest 32-bit value, "-2147483648%", takes 12 characters plus the terminator, so 16 bytes
// are enough.
void format_percent(char (&out)[16], std::int32_t value) { std::snprintf(out, sizeof out, "%d%%", value); }

// At 1920 by 1080 the picture would be about 803 high, leaving bands of about 138. At 2560 by 1080
// that sum leaves only about 4, so the minimum of 135 applies.
float loading_band(float width, float height) { return std::max((height - width / 2.39f) * 0.5f, 0.125f * height); }

loading_screen::loading_screen(std::shared_ptr<orv::window_glfw> window, std::shared_ptr<orv::imgui_layer> ui,
                               std::string images_folder)
    : window_(std::move(window)), ui_(std::move(ui)), images_folder_(std::move(images_folder)) {}

const loading_screen::picture* loading_screen::find_picture(const std::string& level_name) {
    if (images_folder_.empty() || level_name.empty()) return nullptr;
    // The map holds its pictures through unique_ptr and entries are not removed here, so pointers
    // handed out earlier stay valid as more names are added.
    auto known = pictures_.find(level_name);
    if (known == pictures_.end()) {
        // Looked for once: a name without a file stays cached as an empty picture.
        auto made = std::make_unique<picture>();
        for (const char* extension : {".png", ".jpg"}) {
            const std::string candidate = images_folder_ + "/" + level_name + extension;
            if (asset_exists(candidate)) {
                made->path = candidate;
                break;
            }
        }
        made->image.load(made->path);
        known = pictures_.emplace(level_name, std::move(made)).first;
    }
    // A picture that failed to load stays in the map but is reported as null, which lets
    // choose_background go on to the fallback.
    return known->second->image.ok() ? known->second.get() : nullptr;
}

const ui::ui_image* loading_screen::find_background(const std::string& level_name) {
    const picture* found = find_picture(level_name);
    return found ? &found->image : nullptr;
}

void loading_screen::choose_background(const std::string& level_name) {
    background_ = find_picture(level_name);
    if (!background_) background_ = find_picture(fallback_picture);
}

bool loading_screen::due(const std::string& status, bool force, double now) {
    std::string key = loading_status_key(status);
    // The first call, a new key or a forced call passes at once; otherwise a call 10 ms after the
    // last frame is refused and one 40 ms after it passes. The clock is stored only on success, so
    // refused calls do not push the next frame back.
    if (drawn_once_ && key == last_key_ && !force && now - last_draw_ < min_frame_gap) return false;
    drawn_once_ = true;
    last_draw_ = now;
    last_key_ = std::move(key);
    return true;
}

void loading_screen::draw(const std::string& title, const std::string& status, float fraction, bool force) {
    // Checked before due, so a call made inside another ImGui frame does not use up the next
    // redraw.
    if (!window_ || !ui_ || ui_->in_frame()) return;
    if (!due(status, force, glfwGetTime())) return;
    GLFWwindow* handle = window_->handle();
    if (!handle) return;
    int fw = 0;
    int fh = 0;
    // The size is in framebuffer pixels, which can differ from the window size on high-density
    // displays; the viewport and the layout in paint both use it.
    glfwGetFramebufferSize(handle, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ui_->begin_frame();
    paint(ImVec2(static_cast<float>(fw), static_cast<float>(fh)), title, status, fraction);
    ui_->end_frame();
    glfwSwapBuffers(handle);
    // The frame loop is not running now, so without this the system could take the window for one
    // that has stopped responding.
    glfwPollEvents();
}

// Later shapes cover earlier ones in the draw list, so the order matters: picture, bands, edge
// shading, logo, texts, then the bar. An ImGui frame must be open.
void loading_screen::paint(ImVec2 display, const std::string& title, const std::string& status, float fraction) const {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float w = display.x;
    const float h = display.y;
    const float band = loading_band(w, h);

    const ImVec2 picture_min(0.0f, band);
    const ImVec2 picture_max(w, h - band);
    if (background_) {
        background_->image.draw_cover_rect(picture_min, picture_max, 0.08f, 0.8f, 1.0f);
    } else {
        // With no picture, the space between the bands is filled with the clear colour at 35%
        // strength.
        const glm::vec3 tint = 0.35f * clear_colour_;
        list->AddRectFilled(picture_min, picture_max,
                            IM_COL32(channel_byte(tint.r), channel_byte(tint.g), channel_byte(tint.b), 255));
    }
    const ImU32 black = IM_COL32(0, 0, 0, 255);
    list->AddRectFilled(ImVec2(0.0f, 0.0f), ImVec2(w, band), black);
    list->AddRectFilled(ImVec2(0.0f, h - band), ImVec2(w, h), black);
    const ImU32 shade = IM_COL32(0, 0, 0, 120);
    const ImU32 clear = IM_COL32(0, 0, 0, 0);
    // Corner colours run clockwise from the upper left. The shade is darkest against each band and
    // fades to nothing 18 pixels into the picture.
    list->AddRectFilledMultiColor(ImVec2(0.0f, band), ImVec2(w, band + shadow_depth), shade, shade, clear, clear);
    list->AddRectFilledMultiColor(ImVec2(0.0f, h - band - shadow_depth), ImVec2(w, h - band), clear, clear, shade, shade);

    // The logo is centred in the upper band and grows with it up to 96: a band of 138 gives a size
    // of about 86.
    ui::draw_logo(list, ImVec2(w * 0.5f, band * 0.5f), std::min(0.62f * band, 96.0f), 1.0f);

    const ui::font_set& fonts = ui::fonts();
    const float margin = std::max(32.0f, 0.06f * w);
    const float y1 = h - band + 0.16f * band;
    const sized_font heading = font_of(fonts.heading);
    add_text(list, heading, ImVec2(margin, y1), ui::gold_bright(1.0f), title);
    const float y2 = y1 + heading.size + 2.0f;
    const sized_font body = font_of(fonts.body);
    add_text(list, body, ImVec2(margin, y2), ui::text_muted(1.0f), loading_status_text(status, fraction));

    char percent[16];
    format_percent(percent, loading_percent(fraction));
    const float fill = loading_fill(fraction);
    // The bar follows the status line but stays at least 16 pixels above the bottom edge, which
    // matters when the band is low and the fonts are large.
    const float y3 = std::min(h - 16.0f, y2 + body.size + 14.0f);
    const float right = w - margin;
    const sized_font label = font_of(fonts.label);
    // Measured first so that the percentage can end exactly at the bar's right edge, whatever its
    // number of digits.
    const ImVec2 percent_size = label.font->CalcTextSizeA(label.size, FLT_MAX, 0.0f, percent);
    add_text(list, label, ImVec2(right - percent_size.x, y3 - percent_size.y - 8.0f), ui::gold(1.0f), percent);

    list->AddRectFilled(ImVec2(margin, y3), ImVec2(right, y3 + 2.0f), ui::gold_dim(0.35f), 1.0f);
    // The filled part ends here: at width 1920 the margin is 115.2, so a half-done load puts it at
    // 960. At 0 the fill has no width, but the glow and diamond still mark the start.
    const float x = margin + (right - margin) * fill;
    list->AddRectFilledMultiColor(ImVec2(margin, y3 - 0.5f), ImVec2(x, y3 + 2.5f), ui::gold(0.5f), ui::gold_bright(1.0f),
                                  ui::gold_bright(1.0f), ui::gold(0.5f));
    list->AddCircleFilled(ImVec2(x, y3 + 1.0f), 9.0f, ui::gold_bright(0.12f), 24);
    ui::draw_diamond(list, ImVec2(x, y3 + 1.0f), 6.0f, ui::gold_bright(1.0f));
}

}  // namespace quillmere
