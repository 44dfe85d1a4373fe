/*
 * Draws the player menu, the invitation popup and the party frame in immediate mode, and turns
 * presses into a single pending action. A press that asks something of the party or the guild goes
 * through choose(), which overwrites action and target together. The caller collects it with
 * take_action(), which resets the action but leaves the target, so action_target() still belongs
 * to the action just taken until the next choose(). The roster and the invitation are passed in
 * for each draw() and not stored; the menu's person and permissions are stored by
 * open_player_menu() and last until it is opened again or closed.
 */
#include "game/ui/panels/party_panel.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <utility>

#include <imgui.h>

#include "game/content/character_class.hpp"
#include "game/ui/panels/panel_colours.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

// One more than the longest label in bytes: party_member_label() cuts 96 bytes or more down to 95
// at most.
constexpr std::size_t label_buffer = 96;

ImVec4 calling_colour(const std::string& calling) {
    character_class_id id{};
    if (!parse_character_class_id(calling, id)) return panel_colours::light_grey;
    const glm::vec3 c = character_class_of(id).colour;
    return ImVec4(c.r, c.g, c.b, 1.0f);
}

// A negative width tells ImGui to stretch the button to that distance from the right edge, so
// -FLT_MIN means the whole line; a height of 0 takes the default.
bool full_width_button(const char* label) { return ImGui::Button(label, ImVec2(-FLT_MIN, 0.0f)); }

// A button whose caption is drawn as it stands: names from the server never pass through
// ImGui's label parsing, where "##" would hide or re-identify them.
bool text_button(const char* id, const std::string& caption) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ui::shown_text shown(caption);
    const ImVec2 text = ui::text_size(nullptr, 0.0f, shown.view());
    // The caption plus the frame padding on both sides, as ImGui sizes its own buttons: text 80
    // wide with a padding of 4 gives 88.
    const ImVec2 size(text.x + 2.0f * style.FramePadding.x, text.y + 2.0f * style.FramePadding.y);
    // Read before the button is submitted, since that moves the cursor on; the caption is placed
    // from this corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::Button(id, size);
    // Drawn after the button so that it lies on top of its background. The colour comes from the
    // style stack, so a text colour pushed by the caller applies here too.
    ui::add_text(ImGui::GetWindowDrawList(), nullptr, 0.0f, ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                 ImGui::GetColorU32(ImGuiCol_Text), shown.view());
    return pressed;
}

}  // namespace

std::string party_member_label(const std::string& name, bool targeted, bool is_me) {
    std::string label = targeted ? "> " : "";
    label += name;
    if (is_me) label += " (you)";
    if (label.size() >= label_buffer) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back to that
        // character's first byte and drops it whole. With a two-byte character at bytes 94 and 95,
        // cut goes from 95 to 94 and the label keeps 94 bytes. A long name loses the " (you)" at
        // its end first.
        std::size_t cut = label_buffer - 1;
        while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
        label.resize(cut);
    }
    return label;
}

void party_panel::open_player_menu(std::uint32_t person_id, const std::string& name, bool same_side, bool may_join) {
    menu_open_ = true;
    menu_person_id_ = person_id;
    menu_name_ = name;
    menu_same_side_ = same_side;
    menu_may_join_ = may_join;
    // The mouse position is kept from the moment of opening, as the menu must not follow the
    // pointer. Without an ImGui context the origin stands in, so the method can also run before
    // the UI exists.
    const ImVec2 mouse = ImGui::GetCurrentContext() ? ImGui::GetIO().MousePos : ImVec2(0, 0);
    menu_position_ = glm::vec2(mouse.x, mouse.y);
}

void party_panel::close_player_menu() {
    menu_open_ = false;
    menu_person_id_ = 0;
}

// Hands an action over once: a second call before the next choose() returns party_none.
std::int32_t party_panel::take_action() { return std::exchange(action_, party_none); }

void party_panel::choose(std::int32_t action, std::uint32_t target) {
    action_ = action;
    action_target_ = target;
}

void party_panel::draw(const std::vector<net::party_member>& roster, const net::party_invitation& invitation,
                       std::uint32_t my_unit_id) {
    if (menu_open_) draw_player_menu(roster);
    if (invitation.pending) draw_invitation(invitation);
    draw_frame(roster, my_unit_id);
}

void party_panel::draw_player_menu(const std::vector<net::party_member>& roster) {
    ImGui::SetNextWindowPos(ImVec2(menu_position_.x, menu_position_.y), ImGuiCond_Appearing, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(170.0f, 0.0f), ImVec2(170.0f, FLT_MAX));
    bool open = true;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (ui::begin_window("##player_menu", &open, flags)) {
        ui::text_unformatted(menu_name_);
        ImGui::Separator();
        const bool in_party = std::any_of(roster.begin(), roster.end(), [this](const net::party_member& member) {
            return member.unit_id == menu_person_id_;
        });
        // The first reason that applies takes the place of the button: already a member, then may
        // not join, then a full roster. The roster counts the hero, so the button is gone at eight
        // entries.
        if (in_party) {
            ui::text_disabled("already with you");
        } else if (!menu_may_join_) {
            ui::text_disabled("not of your side");
        } else if (roster.size() >= party_most_members) {
            ui::text_disabled("your party is full");
        } else if (full_width_button("invite to party")) {
            // The choice comes before the closing, because close_player_menu() sets
            // menu_person_id_ to 0 and the action would lose its target.
            choose(party_invite, menu_person_id_);
            close_player_menu();
        }
        // Also offered for a party member: the guild is another matter.
        if (may_invite_to_guild_ && menu_same_side_ && full_width_button("invite to guild")) {
            choose(party_invite_to_guild, menu_person_id_);
            guild_invitee_ = menu_name_;
            close_player_menu();
        }
        ImGui::Spacing();
        if (full_width_button("cancel")) close_player_menu();
    }
    ImGui::End();
    if (!open) close_player_menu();
}

void party_panel::draw_invitation(const net::party_invitation& invitation) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of one half puts the popup's centre, not its corner, at this point: in a work area
    // 1000 high the centre is at 280 and the popup reaches from 205 to 355.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 0.5f * viewport->WorkSize.x,
                                   viewport->WorkPos.y + 0.28f * viewport->WorkSize.y),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(340.0f, 150.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    if (ui::begin_window("##party_invitation", nullptr, flags)) {
        ui::text_unformatted(invitation.inviter_name + " asks you into their party.");
        char left[48];
        std::snprintf(left, sizeof left, "%.0fs to answer", std::max(invitation.seconds_left, 0.0f));
        ui::text_disabled(left);
        ImGui::Spacing();
        // 112 is the window's height of 150 less the buttons' 38; taking off the padding leaves
        // the same gap below them. With a padding of 8 they reach from 104 to 142.
        ImGui::SetCursorPosY(112.0f - ImGui::GetStyle().WindowPadding.y);
        const float width = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
        // Neither answer hides the popup here: it stays until the caller passes an invitation that
        // is no longer pending.
        if (ui::button("join", width, ui::button_style::primary, 38.0f)) choose(party_join, invitation.inviter_id);
        ImGui::SameLine();
        if (ui::button("decline", width, ui::button_style::secondary, 38.0f)) choose(party_decline, invitation.inviter_id);
    }
    ImGui::End();
}

void party_panel::draw_frame(const std::vector<net::party_member>& roster, std::uint32_t my_unit_id) {
    // A party of one is no party.
    if (roster.size() <= 1) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 12.0f, viewport->WorkPos.y + 190.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(210.0f, 0.0f), ImVec2(210.0f, FLT_MAX));
    if (!ui::begin_window("party", nullptr,
                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        // End() pairs with the begin even when the window is collapsed or clipped and its contents
        // are skipped.
        ImGui::End();
        return;
    }
    // Found in a pass of its own because members listed before the hero need it too. It stays
    // empty when the hero is not in the roster, and then no level is shown beside any name.
    std::string my_level;
    for (const net::party_member& member : roster) {
        if (member.unit_id == my_unit_id) {
            my_level = member.level_name;
            break;
        }
    }
    for (const net::party_member& member : roster) {
        // Each row uses the same "##aim" id, so the member's id keeps the buttons apart.
        ImGui::PushID(static_cast<int>(member.unit_id));
        const bool is_me = member.unit_id == my_unit_id;
        // A target id of 0 means no target and must not mark a member.
        const bool targeted = target_id_ != 0 && target_id_ == member.unit_id;
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, calling_colour(member.calling));
        if (text_button("##aim", party_member_label(member.name, targeted, is_me))) choose(party_aim, member.unit_id);
        ImGui::PopStyleColor(2);
        if (ImGui::IsItemHovered()) ui::tooltip("aim at " + member.name);
        if (!my_level.empty() && !member.level_name.empty() && member.level_name != my_level) {
            ImGui::SameLine();
            ui::text_disabled("(" + member.level_name + ")");
        }
        // A maximum of 0 or less counts as 1, which avoids a division by zero. Health 0 of 0 gives
        // an empty bar reading "0 / 1", and health 120 of 100 a full bar that still reads "120 /
        // 100".
        const float most = member.max_health > 0.0f ? member.max_health : 1.0f;
        const float fraction = std::clamp(member.health / most, 0.0f, 1.0f);
        char label[32];
        std::snprintf(label, sizeof label, "%.0f / %.0f", member.health, most);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(ImGui::GetContentRegionAvail().x, 14.0f);
        ui::draw_progress_bar(ImGui::GetWindowDrawList(), at, ImVec2(at.x + size.x, at.y + size.y), fraction,
                              ImGui::ColorConvertFloat4ToU32(ImVec4(0.8f, 0.13f, 0.12f, 1.0f)), label);
        // The bar goes straight to the draw list and takes no room in the layout, so this reserves
        // its 14 pixels.
        ImGui::Dummy(size);
        ImGui::Spacing();
        ImGui::PopID();
    }
    ImGui::Separator();
    if (full_width_button("leave party")) choose(party_leave, 0);
    ImGui::End();
}

}  // namespace quillmere
