/*
 * Paints single loading frames straight to the window, outside the normal frame loop. draw() turns
 * back when a part is missing or an ImGui frame is already open, asks due() whether a redraw is
 * wanted, and then paint() clears, lays everything out from the framebuffer size, presents and
 * polls events. choose_background() settles the picture beforehand through the per-name cache of
 * find_background(); paint() hands that path to the painter callback and falls back to a flat
 * tint.
 */
#include "game/app/loading_screen.hpp"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <glm/common.hpp>
#include <imgui.h>

#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/assets/game_data.hpp"

namespace quillmere {

namespace {

constexpr double min_frame_gap = 1.0 / 30.0;
constexpr const char* fallback_picture = "redodaz";

// Until the UI toolkit's palette is in: its gold and muted text as plain values.
constexpr glm::vec3 gold_bright{1.0f, 0.86f, 0.48f};
constexpr glm::vec3 gold{0.86f, 0.69f, 0.33f};
constexpr glm::vec3 gold_dim{0.55f, 0.45f, 0.24f};
constexpr glm::vec3 text_muted{0.70f, 0.68f, 0.62f};

// Colours given straight to a draw list do not get the style's global alpha, so it is multiplied
// in here. Channels are clamped before packing so that none spills into its neighbour's bits.
ImU32 colour(const glm::vec3& rgb, float alpha) {
    const float a = std::clamp(alpha * ImGui::GetStyle().Alpha, 0.0f, 1.0f);
    return IM_COL32(static_cast<int>(std::clamp(rgb.r, 0.0f, 1.0f) * 255.0f), static_cast<int>(std::clamp(rgb.g, 0.0f, 1.0f) * 255.0f),
                    static_cast<int>(std::clamp(rgb.b, 0.0f, 1.0f) * 255.0f), static_cast<int>(a * 255.0f));
}

}  // namespace

// Without a digit the search gives npos and the whole text is the key. "Models 3/12" and "Models
// 4/12" both give "Models ", so due() takes them for one status.
std::string loading_status_key(const std::string& status) {
    return status.substr(0, status.find_first_of("0123456789"));
}

std::string loading_status_text(const std::string& status, float fraction) {
    // The cast matters: isalpha is undefined for a negative char, which a UTF-8 byte can be.
    const bool letter_last = !status.empty() && std::isalpha(static_cast<unsigned char>(status.back()));
    return letter_last && fraction < 1.0f ? status + "..." : status;
}

std::int32_t loading_percent(float fraction) {
    // Written as a negated test so that NaN gives 0 too and never reaches lround. A fraction of
    // 0.125 is 12.5 and rounds to 13.
    if (!(fraction >= 0.0f)) return 0;
    if (fraction > 1.0f) return 100;
    return static_cast<std::int32_t>(std::lround(100.0f * fraction));
}

float loading_fill(float fraction) {
    if (!(fraction >= 0.0f)) return 0.0f;
    return std::min(fraction, 1.0f);
}

void format_percent(char (&out)[16], std::int32_t value) { std::snprintf(out, sizeof out, "%d%%", value); }

// At 1920 x 1080 the picture is 803 high and each band 138, just above the eighth of 135. At 2560
// x 1080 the ratio would leave only 4, so the eighth wins and the picture is wider than 2.39 to 1.
float loading_band(float width, float height) { return std::max((height - width / 2.39f) * 0.5f, 0.125f * height); }

loading_screen::loading_screen(std::shared_ptr<orv::window_glfw> window, std::shared_ptr<orv::imgui_layer> ui,
                               std::string images_folder)
    : window_(std::move(window)), ui_(std::move(ui)), images_folder_(std::move(images_folder)) {}

// Misses are kept as empty strings, so a file added later is not noticed. The returned reference
// stays good while the cache grows, because std::map does not move its entries.
const std::string& loading_screen::find_background(const std::string& level_name) {
    static const std::string none;
    if (images_folder_.empty() || level_name.empty()) return none;
    const auto known = pictures_.find(level_name);
    if (known != pictures_.end()) return known->second;
    std::string found;
    for (const char* extension : {".png", ".jpg"}) {
        const std::string candidate = images_folder_ + "/" + level_name + extension;
        if (asset_exists(candidate)) {
            found = candidate;
            break;
        }
    }
    return pictures_.emplace(level_name, std::move(found)).first->second;
}

void loading_screen::choose_background(const std::string& level_name) {
    background_ = find_background(level_name);
    if (background_.empty()) background_ = find_background(fallback_picture);
}

// Only a true answer is remembered, so refused calls do not push the next frame back. After a draw
// at 10.000, a call with the same key is refused at 10.020 and passes at 10.034.
bool loading_screen::due(const std::string& status, bool force, double now) {
    std::string key = loading_status_key(status);
    if (drawn_once_ && key == last_key_ && !force && now - last_draw_ < min_frame_gap) return false;
    drawn_once_ = true;
    last_draw_ = now;
    last_key_ = std::move(key);
    return true;
}

void loading_screen::draw(const std::string& title, const std::string& status, float fraction, bool force) {
    // Tested before due(), so a call refused here leaves the throttle's clock and key as they
    // were.
    if (!window_ || !ui_ || ui_->in_frame()) return;
    if (!due(status, force, glfwGetTime())) return;
    if (!window_->handle()) return;
    paint(title, status, fraction);
}

void loading_screen::paint(const std::string& title, const std::string& status, float fraction) {
    GLFWwindow* handle = window_->handle();
    int fw = 0;
    int fh = 0;
    glfwGetFramebufferSize(handle, &fw, &fh);
    const float w = static_cast<float>(fw);
    const float h = static_cast<float>(fh);
    glViewport(0, 0, fw, fh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ui_->begin_frame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();

    const float band = loading_band(w, h);
    const glm::vec2 picture_min(0.0f, band);
    const glm::vec2 picture_max(w, h - band);
    // An empty std::function throws when called, so the painter is tested first. The tint also
    // steps in when the painter answers false.
    if (background_.empty() || !painter_ || !painter_(background_, picture_min, picture_max)) {
        const glm::vec3 tint = glm::min(glm::max(0.35f * clear_colour_, glm::vec3(0.0f)), glm::vec3(1.0f));
        list->AddRectFilled(ImVec2(picture_min.x, picture_min.y), ImVec2(picture_max.x, picture_max.y),
                            IM_COL32(static_cast<int>(tint.r * 255.0f), static_cast<int>(tint.g * 255.0f),
                                     static_cast<int>(tint.b * 255.0f), 255));
    }
    const ImU32 black = IM_COL32(0, 0, 0, 255);
    list->AddRectFilled(ImVec2(0.0f, 0.0f), ImVec2(w, band), black);
    list->AddRectFilled(ImVec2(0.0f, h - band), ImVec2(w, h), black);
    const ImU32 shade = IM_COL32(0, 0, 0, 120);
    const ImU32 clear = IM_COL32(0, 0, 0, 0);
    // Corner colours go clockwise from the upper left: this shade fades downwards into the
    // picture, the next one upwards.
    list->AddRectFilledMultiColor(ImVec2(0.0f, band), ImVec2(w, band + 18.0f), shade, shade, clear, clear);
    list->AddRectFilledMultiColor(ImVec2(0.0f, h - band - 18.0f), ImVec2(w, h - band), clear, clear, shade, shade);

    const float margin = std::max(32.0f, 0.06f * w);
    const float y1 = h - band + 0.16f * band;
    const float line = ImGui::GetFontSize();
    list->AddText(ImVec2(margin, y1), colour(gold_bright, 1.0f), title.c_str(), title.c_str() + title.size());
    const float y2 = y1 + line + 2.0f;
    const std::string shown = loading_status_text(status, fraction);
    list->AddText(ImVec2(margin, y2), colour(text_muted, 1.0f), shown.c_str(), shown.c_str() + shown.size());

    char percent[16];
    format_percent(percent, loading_percent(fraction));
    const float fill = loading_fill(fraction);
    // Keeps the bar 16 pixels off the bottom edge. At 800 x 400 with a 13 pixel font the sum gives
    // 400, so the bar sits at 384.
    const float y3 = std::min(h - 16.0f, y2 + line + 14.0f);
    const float right = w - margin;
    const ImVec2 size = ImGui::CalcTextSize(percent);
    list->AddText(ImVec2(right - size.x, y3 - size.y - 8.0f), colour(gold, 1.0f), percent);
    list->AddRectFilled(ImVec2(margin, y3), ImVec2(right, y3 + 2.0f), colour(gold_dim, 0.35f), 1.0f);
    const float x = margin + (right - margin) * fill;
    list->AddRectFilledMultiColor(ImVec2(margin, y3 - 0.5f), ImVec2(x, y3 + 2.5f), colour(gold, 0.5f),
                                  colour(gold_bright, 1.0f), colour(gold_bright, 1.0f), colour(gold, 0.5f));
    list->AddCircleFilled(ImVec2(x, y3 + 1.0f), 9.0f, colour(gold_bright, 0.12f), 24);

    ui_->end_frame();
    glfwSwapBuffers(handle);
    // Keeps the window answering while the frame loop waits; input callbacks can therefore run
    // inside draw().
    glfwPollEvents();
}

}  // namespace quillmere
