/*
 * Draws the guild window and the invitation popup from the client's current guild data, and passes
 * each choice directly to the client's senders. The window has two faces, chosen by whether the
 * guild name is empty: the roll with inviting and leaving, or the founding form. Rank rules live
 * in guild_member_actions(), which both the width measurement and the row drawing ask, so the
 * table is sized for the buttons it shows. Between frames the panel itself keeps only the open
 * flag, the two typed names, the leave confirmation and the last news.
 */
#include "game/ui/panels/guild_panel.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "game/net/client.hpp"
#include "game/ui/panels/panel_colours.hpp"
#include "game/ui/panels/table_fit.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

const ImVec4& grey_text = panel_colours::grey;
const ImVec4 green_text{0.55f, 0.9f, 0.55f, 1.0f};
const ImVec4 warning_text{1.0f, 0.6f, 0.5f, 1.0f};

// The label is the button's text and its ImGui id within the row, and buttons_width() measures it
// too. The empty string after the switch is reached only by a value outside the three actions.
const char* action_label(guild_member_action action) {
    switch (action) {
        case guild_member_action::promote: return "promote";
        case guild_member_action::demote: return "demote";
        case guild_member_action::remove: return "remove";
    }
    return "";
}

// Promoting and demoting share one sender, told apart by the second argument: 1 raises, 0 lowers.
void send(net::client& client, guild_member_action action, const std::string& member) {
    switch (action) {
        case guild_member_action::promote: client.send_guild_promote(member, 1); break;
        case guild_member_action::demote: client.send_guild_promote(member, 0); break;
        case guild_member_action::remove: client.send_guild_kick(member); break;
    }
}

// Used for measuring in roll_width() and for drawing in draw_roll(), so the two cannot drift
// apart.
std::string calling_and_level(const net::guild_member& member) {
    return member.calling + " " + std::to_string(member.level);
}

// Mirrors how SmallButton lays itself out: text plus the horizontal frame padding on both sides,
// with item spacing between neighbours. Labels 50 and 48 wide with padding 4 and spacing 8 give 58
// + 8 + 56 = 122; no actions give 0.
float buttons_width(const std::vector<guild_member_action>& actions) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0.0f;
    for (const guild_member_action action : actions) {
        if (width > 0.0f) width += style.ItemSpacing.x;
        width += ImGui::CalcTextSize(action_label(action)).x + 2.0f * style.FramePadding.x;
    }
    return width;
}

// Measures the same texts that draw_roll() prints, column by column. A text added to a row there
// needs its counterpart here.
float roll_width(const net::guild_info& info, const std::string& hero_name, bool manages) {
    ui::column_fit fit(manages ? 6 : 5);
    int column = 0;
    for (const char* header : {"name", "rank", "class", "honour", "about", "away"}) {
        // "about" and "away" are the two states of one column: "away" has index 5, and the minimum
        // puts it into column 4 beside "about".
        fit.text(std::min(column++, 4), header);
    }
    for (const net::guild_member& member : info.members) {
        fit.text(0, member.name);
        fit.text(1, net::guild_rank_name(member.rank));
        fit.text(2, calling_and_level(member));
        fit.text(3, std::to_string(member.honour));
        if (manages) {
            // Column 5 exists only for a hero who manages. The own-row test must match the one in
            // draw_roll(), or the width would count buttons that are not drawn.
            fit.width(5, buttons_width(guild_member_actions(info.rank, member.rank,
                                                            !hero_name.empty() && member.name == hero_name)));
        }
    }
    return fit.table_width(true);
}

void draw_roll(net::client& client, const net::guild_info& info, const std::string& hero_name) {
    // Any rank other than plain member gets the sixth column, even if every row in it turns out
    // empty.
    const bool manages = info.rank != static_cast<std::uint8_t>(guild_rank::member);
    const int columns = manages ? 6 : 5;
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
    // When BeginTable returns false, EndTable must not be called, so this leaves at once.
    if (!ImGui::BeginTable("##roll", columns, flags, ImVec2(roll_width(info, hero_name, manages), 300.0f))) return;
    // Freezes no column and one row, which keeps the headers in sight while the roll scrolls.
    // ImGui wants this before the first row.
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* header : {"name", "rank", "class", "honour", ""}) ImGui::TableSetupColumn(header);
    if (manages) ImGui::TableSetupColumn("");
    ImGui::TableHeadersRow();
    for (const net::guild_member& member : info.members) {
        // The action buttons carry the same labels in each row, so the member's name makes their
        // ids distinct. This relies on names being unique within a guild.
        ImGui::PushID(member.name.data(), member.name.data() + member.name.size());
        ImGui::TableNextRow();
        const bool own = !hero_name.empty() && member.name == hero_name;
        // The hero's own row is gold whether or not the data marks it as in game; other rows are
        // white when in game and grey when away.
        ImGui::PushStyleColor(ImGuiCol_Text,
                              own ? panel_colours::own_gold : member.in_game ? ImVec4(1, 1, 1, 1) : grey_text);
        ImGui::TableNextColumn();
        ui::text_unformatted(member.name);
        ImGui::TableNextColumn();
        ui::text_unformatted(net::guild_rank_name(member.rank));
        ImGui::TableNextColumn();
        ui::text_unformatted(calling_and_level(member));
        ImGui::TableNextColumn();
        ui::text_unformatted(std::to_string(member.honour));
        ImGui::TableNextColumn();
        if (member.in_game) {
            ui::text_coloured(green_text, "about");
        } else {
            ui::text_coloured(grey_text, "away");
        }
        // Popped before the action buttons, so their labels keep the theme's text colour and not
        // that of the row.
        ImGui::PopStyleColor();
        if (manages) {
            ImGui::TableNextColumn();
            bool first = true;
            for (const guild_member_action action : guild_member_actions(info.rank, member.rank, own)) {
                // Puts the second and later buttons beside the one before; the first stays at the
                // start of its cell.
                if (!first) ImGui::SameLine();
                first = false;
                if (ImGui::SmallButton(action_label(action))) send(client, action, member.name);
            }
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

// Leader rank 2 on an officer gives demote and remove, on a plain member promote and remove;
// officer rank 1 gets remove on plain members and nothing on fellow officers. Ranks above 2 count
// as leader. The order returned is the order of the buttons.
std::vector<guild_member_action> guild_member_actions(std::uint8_t my_rank, std::uint8_t member_rank, bool own_row) {
    if (own_row) return {};
    if (my_rank >= static_cast<std::uint8_t>(guild_rank::leader)) {
        if (member_rank == static_cast<std::uint8_t>(guild_rank::officer)) {
            return {guild_member_action::demote, guild_member_action::remove};
        }
        if (member_rank == static_cast<std::uint8_t>(guild_rank::member)) {
            return {guild_member_action::promote, guild_member_action::remove};
        }
        // Reached when the other member is neither officer nor plain member, so there is no step
        // up or down to offer.
        return {guild_member_action::remove};
    }
    if (my_rank == static_cast<std::uint8_t>(guild_rank::officer) &&
        member_rank == static_cast<std::uint8_t>(guild_rank::member)) {
        return {guild_member_action::remove};
    }
    return {};
}

// The first test needs more than one member, so a leader who is alone falls through to the warning
// that the guild ends. A count of 0 gets the plain question.
const char* guild_leave_warning(std::uint8_t my_rank, std::size_t members) {
    if (my_rank >= static_cast<std::uint8_t>(guild_rank::leader) && members > 1) {
        return "Leave? The guild passes to its most honoured officer.";
    }
    if (members == 1) return "Leave? With nobody left, the guild is gone.";
    return "Leave the guild?";
}

// The price itself is enough: 1000 coins pass, 999 do not. The null test comes before the first
// character is read.
bool may_found_guild(std::int64_t coins, const char* name) {
    return coins >= guild_founding_price && name != nullptr && name[0] != '\0';
}

void guild_panel::toggle() {
    open_ = !open_;
    confirm_leave_ = false;
}

void guild_panel::set_open(bool open) {
    // Setting the state it already has leaves the confirmation alone, so a repeated set_open(true)
    // does not take the question away while the player is answering it.
    if (open == open_) return;
    // Needed on opening as well as on closing: draw() hands &open_ to the window, whose close box
    // can clear the flag without coming through here.
    confirm_leave_ = false;
    open_ = open;
}

void guild_panel::draw(net::client& client, bool guild_master_near, std::int64_t coins, const std::string& hero_name) {
    if (!open_) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 0.5f * viewport->WorkSize.x,
                                   viewport->WorkPos.y + 0.42f * viewport->WorkSize.y),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ui::begin_window("Guild", &open_, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        // ImGui needs End even when the window's content is skipped, hence the call before this
        // early return too.
        ImGui::End();
        return;
    }
    // Held as a local object for the whole frame, so the roll is walked over the same data
    // whatever the buttons send meanwhile.
    const net::guild_info info = client.guild();
    // An empty guild name is the sign that the hero is in no guild.
    if (!info.name.empty()) {
        ui::text_coloured(panel_colours::own_gold, info.name);
        ImGui::SameLine();
        ui::text_disabled(std::string("-- you are its ") + net::guild_rank_name(info.rank));
        const auto about = std::count_if(info.members.begin(), info.members.end(),
                                         [](const net::guild_member& m) { return m.in_game; });
        ui::text_disabled(std::to_string(info.members.size()) + " members, " + std::to_string(about) + " about");
        draw_roll(client, info, hero_name);

        if (info.rank != static_cast<std::uint8_t>(guild_rank::member)) {
            ImGui::SetNextItemWidth(200.0f);
            ui::text_field("##asking", "somebody's name", ask_name_.data(), ask_name_.size());
            ui::name_last_item("##asking");
            ImGui::SameLine();
            ImGui::BeginDisabled(ask_name_[0] == '\0');
            if (ImGui::Button("Ask them in")) {
                client.send_guild_invite(ask_name_.data());
                // Cleared after sending, since the sender is given a pointer into this very
                // buffer. found_name_ below follows the same order.
                ask_name_[0] = '\0';
            }
            ImGui::EndDisabled();
        }
        ImGui::Spacing();

        // Leaving takes two clicks: the first swaps the button for the warning with "Yes, leave"
        // and "Stay", and both of those reset the flag.
        if (!confirm_leave_) {
            if (ImGui::Button("Leave the guild")) confirm_leave_ = true;
        } else {
            ui::text_coloured(warning_text, guild_leave_warning(info.rank, info.members.size()));
            if (ImGui::Button("Yes, leave")) {
                client.send_guild_leave();
                confirm_leave_ = false;
            }
            ImGui::SameLine();
            if (ImGui::Button("Stay")) confirm_leave_ = false;
        }
    } else {
        ui::text_unformatted("You are in no guild.");
        ui::text_disabled("Somebody in one can ask you in, or you can found your own.");
        ImGui::Spacing();
        if (guild_master_near) {
            ImGui::SetNextItemWidth(240.0f);
            ui::text_field("##founding", "the guild's name", found_name_.data(), found_name_.size());
            ui::name_last_item("##founding");
            const std::string label = "Found it -- " + std::to_string(guild_founding_price) + " coins";
            // Asked again in every frame, so the button follows both the typed name and the purse.
            ImGui::BeginDisabled(!may_found_guild(coins, found_name_.data()));
            if (ui::button(label.c_str(), 240.0f, ui::button_style::primary)) {
                client.send_guild_create(found_name_.data());
                found_name_[0] = '\0';
            }
            ImGui::EndDisabled();
            if (coins < guild_founding_price) ui::text_disabled("You are carrying " + std::to_string(coins) + ".");
        } else {
            ui::text_disabled("Guilds are founded at a guild master.");
        }
    }
    // Stands after both faces of the window, so news shows with or without a guild.
    if (!last_news_.empty()) {
        ImGui::Separator();
        ui::text_wrapped(last_news_);
    }
    ImGui::End();
}

// Does not look at open_, so an invitation shows while the guild window is closed. An empty
// inviter name means that none is pending.
void guild_panel::draw_invitation(net::client& client) {
    const net::guild_invitation invitation = client.guild_invitation();
    if (invitation.inviter_name.empty()) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 0.5f * viewport->WorkSize.x,
                                   viewport->WorkPos.y + 0.25f * viewport->WorkSize.y),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The null pointer in place of an open flag leaves out the close box, so the two buttons are
    // the popup's way to answer.
    if (ui::begin_window("A guild asks", nullptr,
                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        ui::text_unformatted(invitation.inviter_name + " asks you to join");
        ui::text_coloured(panel_colours::own_gold, invitation.guild_name);
        // The answer clears the pending invitation, so the popup is gone next frame.
        if (ui::button("Join", 110.0f, ui::button_style::primary)) client.send_guild_answer(1);
        ImGui::SameLine();
        // Refusing sends 0 through the same sender with which "Join" sends 1.
        if (ui::button("No thanks", 110.0f, ui::button_style::secondary)) client.send_guild_answer(0);
    }
    ImGui::End();
}

}  // namespace quillmere
