/*
 * Draws the honour ladders for players and guilds in one centred window with a tab for each.
 * `draw` first settles whether fresh data is due, then passes the caller's records to the open
 * tab. Both tabs turn their records into rows of strings, so that `begin_ladder` can measure the
 * columns before the table opens and `draw_row` can then print the same strings in the row's
 * colour. Between frames the panel keeps just its open flag and the time of the last request; the
 * records come in anew with each call.
 */
#include "game/ui/panels/board_panel.hpp"

#include <algorithm>
#include <cstdio>

#include "game/content/game_rules.hpp"
#include "game/ui/panels/panel_colours.hpp"
#include "game/ui/panels/table_fit.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

const ImVec4& reached_text = panel_colours::light_grey;
const ImVec4 unreached_text{0.5f, 0.5f, 0.5f, 1.0f};
const ImVec4 pity_text{0.8f, 0.7f, 0.9f, 1.0f};
constexpr ImGuiTableFlags ladder_flags =
    ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
// The height bounds the scrolling list; `begin_ladder` works out the width from the text.
const ImVec2 ladder_size{0.0f, 320.0f};

void cell(const std::string& text) {
    ImGui::TableNextColumn();
    ui::text_unformatted(text);
}

using ladder_row = std::vector<std::string>;

// Headers and rows are measured first because `BeginTable` needs the outer width up front. True
// means the table is open and the caller must close it with `EndTable`; after false it must not. A
// row may not hold more cells than there are headers.
bool begin_ladder(const char* id, std::initializer_list<const char*> headers, const std::vector<ladder_row>& rows) {
    ui::column_fit fit(static_cast<int>(headers.size()));
    int column = 0;
    for (const char* header : headers) fit.text(column++, header);
    for (const ladder_row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) fit.text(static_cast<int>(i), row[i]);
    }
    if (!ImGui::BeginTable(id, static_cast<int>(headers.size()), ladder_flags,
                           ImVec2(fit.table_width(true), ladder_size.y))) {
        return false;
    }
    // Zero columns and one row are frozen, so the headers stay in sight while the list scrolls.
    // This has to be set before the first row is submitted.
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* header : headers) ImGui::TableSetupColumn(header);
    ImGui::TableHeadersRow();
    return true;
}

void draw_row(const ladder_row& row, const ImVec4& colour) {
    ImGui::TableNextRow();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    for (const std::string& text : row) cell(text);
    ImGui::PopStyleColor();
}

// The bar runs from the current rank's threshold to the next one's. With thresholds 100 and 300,
// an honour of 150 fills 50 / 200 = 0.25 of it and reads "150 more to" the next rank. The last
// rank has no next, so it gets a line of text instead.
void draw_rank_progress(std::int64_t honour, std::size_t rank) {
    const auto& ranks = honour_ranks();
    if (rank + 1 >= ranks.size()) {
        ui::text_coloured(panel_colours::own_gold, "The highest there is.");
        return;
    }
    const std::int64_t floor = ranks[rank].threshold;
    const std::int64_t next = ranks[rank + 1].threshold;
    // Two equal thresholds would give a span of 0; 1 stands in to avoid dividing by it.
    const double span = next - floor > 0 ? static_cast<double>(next - floor) : 1.0;
    // The clamp keeps the bar empty for honour below the rank's own threshold.
    const float fraction = static_cast<float>(std::clamp(static_cast<double>(honour - floor) / span, 0.0, 1.0));
    char overlay[64];
    std::snprintf(overlay, sizeof overlay, "%lld more to %s", static_cast<long long>(next - honour),
                  ranks[rank + 1].name);
    ImGui::ProgressBar(fraction, ImVec2(260.0f, 0.0f), overlay);
}

void draw_ranks(std::size_t rank) {
    if (!ImGui::CollapsingHeader("Ranks")) return;
    const auto& ranks = honour_ranks();
    ui::column_fit fit(2);
    for (const auto& each : ranks) {
        // Measured with the marker on each name, so the column is wide enough whichever rank is
        // the hero's.
        fit.text(0, std::string("> ") + each.name);
        fit.text(1, std::to_string(each.threshold));
    }
    if (!ImGui::BeginTable("##ranks", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(fit.table_width(false), 0.0f))) return;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        ImGui::TableNextRow();
        // Relies on the ranks being listed from lowest to highest: a smaller index counts as
        // reached.
        const ImVec4 colour = i == rank ? panel_colours::own_gold : i < rank ? reached_text : unreached_text;
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        cell(std::string(i == rank ? "> " : "  ") + ranks[i].name);
        cell(std::to_string(ranks[i].threshold));
        ImGui::PopStyleColor();
    }
    ImGui::EndTable();
}

}  // namespace

// Own rows are gold whatever the side; a side other than "smorcs", even an empty one, gets the
// blue.
ImVec4 board_row_colour(bool own, const std::string& side) {
    if (own) return panel_colours::own_gold;
    return side == "smorcs" ? ImVec4(1.0f, 0.7f, 0.55f, 1.0f) : ImVec4(0.65f, 0.82f, 1.0f, 1.0f);
}

void board_panel::set_open(bool open) {
    // Setting the same state again must not reset the request time, or a caller doing so each
    // frame would ask each frame.
    if (open == open_) return;
    open_ = open;
    last_request_ = -1.0;
}

bool board_panel::draw(std::int64_t honour, const std::string& hero_name,
                       const std::vector<net::board_player>& players, std::int64_t place,
                       const std::vector<net::board_guild>& guilds, const std::string& guild_name,
                       std::int64_t guild_place, std::int64_t guild_honour) {
    if (!open_) return false;
    // Decided before anything is drawn, whatever the window shows.
    const double now = ImGui::GetTime();
    // A negative time means no request since the last change of state. After a request at 12.0 s
    // the next falls on the first drawn frame at or after 42.0 s, whether or not an answer came.
    const bool ask = last_request_ < 0.0 || now - last_request_ >= board_refresh_seconds;
    if (ask) last_request_ = now;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 0.5f * viewport->WorkSize.x,
                                   viewport->WorkPos.y + 0.4f * viewport->WorkSize.y),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The window gets `open_` itself and may clear it without `set_open`. A later `set_open(true)`
    // still sees a change then, and so asks at once.
    const bool visible =
        ui::begin_window("Bulletin Board", &open_, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize);
    if (!visible || !ImGui::BeginTabBar("##board")) {
        // ImGui wants `End` even when the window is collapsed, but `EndTabBar` only after a tab
        // bar that opened. The request is still reported.
        ImGui::End();
        return ask;
    }
    if (ImGui::BeginTabItem("Players")) {
        draw_players(honour, hero_name, players, place);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Guilds")) {
        draw_guilds(guilds, guild_name, guild_place, guild_honour);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
    ImGui::End();
    return ask;
}

void board_panel::draw_players(std::int64_t honour, const std::string& hero_name,
                               const std::vector<net::board_player>& players, std::int64_t place) {
    const auto& ranks = honour_ranks();
    // Used as an index into the ranks unchecked, here and for each ladder entry, so
    // `honour_rank_of` must return a valid one for any honour.
    const std::size_t rank = honour_rank_of(honour);
    ui::text_unformatted(hero_name);
    ImGui::SameLine();
    ui::text_coloured(panel_colours::own_gold, ranks[rank].name);
    ui::text_unformatted(std::to_string(honour) + " honour");
    draw_rank_progress(honour, rank);
    if (below_honour_floor(honour)) {
        ImGui::Spacing();
        ui::text_coloured(pity_text, "Pity");
        // The 100 and the half are plain text, separate from the test above; a change to the rule
        // must be made here too.
        ui::text_disabled("Under 100 honour, killing you is worth nothing");
        ui::text_disabled("and your kills are worth half.");
    }
    draw_ranks(rank);

    ImGui::Separator();
    ui::text_unformatted("Most honoured");
    if (players.empty()) {
        ui::text_disabled("Nobody to show yet.");
        return;
    }
    std::vector<ladder_row> rows;
    rows.reserve(players.size());
    for (std::size_t i = 0; i < players.size(); ++i) {
        const net::board_player& entry = players[i];
        // The number is the entry's position in the list as received, with no sorting here. The
        // cells must keep the order of the headers below.
        rows.push_back({std::to_string(i + 1), entry.name, ranks[honour_rank_of(entry.honour)].name,
                        entry.calling + " " + std::to_string(entry.level), entry.side, std::to_string(entry.honour)});
    }
    bool hero_shown = false;
    if (begin_ladder("##ladder", {"#", "name", "rank", "class", "side", "honour"}, rows)) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            // Without the check for an empty name, a hero with no name yet would match an entry
            // with none.
            const bool own = !hero_name.empty() && players[i].name == hero_name;
            hero_shown = hero_shown || own;
            draw_row(rows[i], board_row_colour(own, players[i].side));
        }
        ImGui::EndTable();
    }
    // For a hero outside the list: at place 57 with 50 entries, this says "You are #57." A place
    // of 0 or less shows nothing.
    if (place > 0 && !hero_shown) ui::text_disabled("You are #" + std::to_string(place) + ".");
}

void board_panel::draw_guilds(const std::vector<net::board_guild>& guilds, const std::string& guild_name,
                              std::int64_t guild_place, std::int64_t guild_honour) {
    if (!guild_name.empty()) {
        ui::text_coloured(panel_colours::own_gold, guild_name);
        ImGui::SameLine();
        ui::text_unformatted("-- " + std::to_string(guild_honour) + " honour, #" + std::to_string(guild_place));
    } else {
        ui::text_disabled("You are in no guild. A guild master founds them.");
    }
    ImGui::Separator();
    ui::text_unformatted("Most honoured guilds");
    if (guilds.empty()) {
        ui::text_disabled("No guild has been founded yet.");
        return;
    }
    std::vector<ladder_row> rows;
    rows.reserve(guilds.size());
    for (std::size_t i = 0; i < guilds.size(); ++i) {
        const net::board_guild& entry = guilds[i];
        rows.push_back({std::to_string(i + 1), entry.name, entry.side, std::to_string(entry.members),
                        std::to_string(entry.honour)});
    }
    // Returning here is fine because nothing follows the table; the players' tab has a line to add
    // after its own.
    if (!begin_ladder("##guilds", {"#", "guild", "side", "members", "honour"}, rows)) return;
    for (std::size_t i = 0; i < guilds.size(); ++i) {
        const bool own = !guild_name.empty() && guilds[i].name == guild_name;
        draw_row(rows[i], board_row_colour(own, guilds[i].side));
    }
    ImGui::EndTable();
}

}  // namespace quillmere
