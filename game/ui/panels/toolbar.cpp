/*
 * Draws a row of picture buttons anchored to the bottom right of the main viewport and keeps the
 * last press until it is collected. Each frame draw walks the entries table, and button handles
 * the hit area, picture, fill and tooltip of one entry, with its texture from icon's cache. draw
 * also stores the window's place with the frame number, which window_size checks before it
 * answers. The asset folder has to be set before the first draw, since the pictures are loaded
 * during it.
 */
#include "game/ui/panels/toolbar.hpp"

#include <exception>
#include <utility>

#include <imgui.h>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/render/texture.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr float button_side = 40.0f;

struct toolbar_entry {
    toolbar_button number;
    const char* id;
    ui::ui_picture picture;
    const char* tooltip;
};

const toolbar_entry entries[] = {
    // No key starts the return to town, so its tooltip names none.
    {toolbar_town, "##town", ui::ui_picture::toolbar_town, "Town -- stand still for a moment and you are home."},
    {toolbar_skills, "##skills", ui::ui_picture::toolbar_skills, "Skills and stats  (K)"},
    {toolbar_bag, "##bag", ui::ui_picture::toolbar_bag, "Bag  (B)"},
    {toolbar_store, "##store", ui::ui_picture::toolbar_store, "Store -- skins, bought on the website"},
    {toolbar_options, "##options", ui::ui_picture::toolbar_options, "Options  (Esc)"},
};

}  // namespace

// Reading clears the press, so one click is reported once; a press not yet taken is overwritten by
// a later one.
std::int32_t toolbar::take_clicked() { return std::exchange(clicked_, toolbar_none); }

// The frame number stands in for a reset: when draw is skipped, the old size stays stored but no
// longer counts. The initial -1 matches no frame.
glm::vec2 toolbar::window_size() const {
    return frame_number_ == ImGui::GetFrameCount() ? window_size_ : glm::vec2(0.0f);
}

void toolbar::draw(glm::vec2 /*screen_size*/, float town_progress) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float padding = ImGui::GetStyle().WindowPadding.y;
    // The pivot (1, 1) makes this the window's bottom-right corner, so the row grows left and up.
    // Adding the padding lines up the buttons, not the window edge: with a work area 1080 high and
    // a padding of 8, the window ends at 1064 and the buttons at 1056.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - 16.0f,
                                   viewport->WorkPos.y + viewport->WorkSize.y - 24.0f + padding),
                            ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.72f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
                                   ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##toolbar", nullptr, flags)) {
        bool first = true;
        for (const toolbar_entry& entry : entries) {
            if (!first) ImGui::SameLine();
            first = false;
            const bool town = entry.number == toolbar_town;
            // -1 means no fill, so only the town button can show progress.
            const bool pressed = button(entry.id, entry.picture, entry.tooltip, town ? town_progress : -1.0f);
            // A second press while the return is under way changes nothing.
            if (pressed && (!town || town_progress < 0.0f)) clicked_ = entry.number;
        }
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        window_pos_ = glm::vec2(pos.x, pos.y);
        window_size_ = glm::vec2(size.x, size.y);
        frame_number_ = ImGui::GetFrameCount();
    }
    // ImGui wants End whatever Begin returned, and the pop count must match the two pushes above.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

std::shared_ptr<orv::texture> toolbar::icon(ui::ui_picture picture) {
    if (const auto found = icons_.find(picture); found != icons_.end()) return found->second;
    const std::string path = ui::ui_picture_file_path(asset_folder_, picture);
    std::shared_ptr<orv::texture> texture;
    try {
        texture = std::make_shared<orv::texture>(path, false, orv::texture::filter_mipmapped);
    } catch (const std::exception& e) {
        orv::log_error("ui: could not load", orv::printable(path), ":", e.what());
    }
    // The key is the picture alone, so a folder set later does not reload pictures already here.
    icons_.emplace(picture, texture);
    return texture;
}

bool toolbar::button(const char* id, ui::ui_picture picture, const char* tooltip, float progress) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + button_side, p.y + button_side);
    const bool pressed = ImGui::InvisibleButton(id, ImVec2(button_side, button_side));
    ui::name_last_item(id);
    // The hover and active queries refer to the last item submitted, so they come before anything
    // else adds one.
    const bool hovered = ImGui::IsItemHovered();
    const float inset = ImGui::IsItemActive() ? 1.5f : 0.0f;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();

    const std::shared_ptr<orv::texture> texture = icon(picture);
    if (texture && texture->id() != 0) {
        draw_list->AddImage(imgui_texture(texture.get()), ImVec2(p.x + inset, p.y + inset),
                            ImVec2(q.x - inset, q.y - inset), ImVec2(0, 0), ImVec2(1, 1),
                            hovered ? IM_COL32(255, 255, 255, 255) : IM_COL32(215, 210, 200, 255));
    } else {
        draw_list->AddRectFilled(p, q, IM_COL32(40, 36, 30, 230), 4.0f);
    }
    // At 0.25 the top edge is 30 below p.y, leaving a fill 10 high; past 1 it stays at the full
    // button.
    if (progress >= 0.0f) {
        // A golden fill rising from the bottom as the return proceeds.
        const float top = progress > 1.0f ? p.y : p.y + (1.0f - progress) * button_side;
        draw_list->AddRectFilled(ImVec2(p.x, top), q, IM_COL32(210, 165, 60, 140), 4.0f);
    }
    if (hovered) {
        draw_list->AddRect(p, q, IM_COL32(255, 220, 140, 200), 5.0f, 0, 1.5f);
        ui::tooltip(tooltip);
    }
    return pressed;
}

}  // namespace quillmere
