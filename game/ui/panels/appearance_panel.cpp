/*
 * Lets the player try on owned skins in a preview and ask the server for one. Opening the window
 * only marks the choice as unset; the next draw starts it at the worn skin, and clicks then change
 * it locally. The button sends that choice, and the worn skin is read from the client afresh on
 * each visible draw, so the window shows a change once the client reports it. An empty id stands
 * for no skin throughout.
 */
#include "game/ui/panels/appearance_panel.hpp"

#include <imgui.h>

#include "game/content/skins.hpp"
#include "game/net/client.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {
constexpr float preview_width = 260.0f;
}

std::vector<const skin*> wearable_skins(const std::vector<std::string>& owned, const std::string& calling,
                                        const skin_catalogue* catalogue) {
    // An owned id with no match for this calling is skipped, so the result may be shorter than the
    // owned list but holds no null.
    std::vector<const skin*> out;
    for (const std::string& id : owned) {
        const skin* found = catalogue ? catalogue->find(id, calling) : find_skin(id, calling);
        if (found) out.push_back(found);
    }
    return out;
}

void appearance_panel::open(const std::string& npc_name) {
    visible_ = true;
    npc_name_ = npc_name;
    chosen_set_ = false;
}

void appearance_panel::draw(const glm::vec2& screen, net::client& client, preview_stage* stage,
                            const std::string& calling, const std::string& side, const preview_look& look) {
    if (!visible_) return;
    const std::string worn = client.worn_skin();
    // Done once per opening: copying the worn skin on each frame would undo the player's
    // selection.
    if (!chosen_set_) {
        chosen_ = worn;
        chosen_set_ = true;
    }
    const auto skins = wearable_skins(client.skins_owned(), calling, catalogue_);

    ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.45f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(560.0f, 420.0f), ImGuiCond_Appearing);
    bool keep_open = true;
    if (ui::begin_window("Appearance", &keep_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ui::begin_child("##choices", ImVec2(ImGui::GetContentRegionAvail().x - preview_width - 8.0f, 0.0f));
        ui::panel_title(npc_name_.c_str());
        if (ImGui::Selectable("Your own clothes", chosen_.empty())) chosen_.clear();
        for (const skin* s : skins) {
            // The id keeps rows apart when two skins share a display name.
            const std::string label = ui::cut_for_display(s->name) + (s->id == worn ? "   (worn)" : "") + "##" + s->id;
            if (ImGui::Selectable(label.c_str(), chosen_ == s->id)) chosen_ = s->id;
        }
        if (skins.empty()) {
            ImGui::Spacing();
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextDisabled("%s", "You own no skins your class can wear. The store has them.");
            ImGui::PopTextWrapPos();
        }
        ImGui::Spacing();
        // After a request the button stays until the client's worn skin matches the choice.
        if (chosen_ == worn) {
            ImGui::TextDisabled("%s", worn.empty() ? "In your own clothes." : "Wearing it.");
        } else if (ui::button(chosen_.empty() ? "Take it off" : "Wear it", 0.0f, ui::button_style::secondary)) {
            client.send_wear_skin(chosen_);
        }
        ImGui::EndChild();
        ImGui::SameLine(0.0f, -1.0f);
        ui::begin_child("##look", ImVec2(preview_width, 0.0f));
        preview_look shown = look;
        // The preview wears the selection, not the worn skin, so a look can be judged before it is
        // asked for.
        shown.skin = chosen_;
        const ImVec2 size(preview_width, ImGui::GetContentRegionAvail().y - 24.0f);
        // Each callback is tested before use, and an empty area keeps the layout when nothing can
        // be drawn.
        if (stage && stage->show_character) stage->show_character(calling, side, shown);
        if (stage && stage->draw_preview) {
            stage->draw_preview(size);
        } else {
            ImGui::Dummy(size);
        }
        ImGui::TextDisabled("%s", "drag to turn");
        ImGui::EndChild();
    }
    ImGui::End();
    if (!keep_open) visible_ = false;
}

}  // namespace quillmere
