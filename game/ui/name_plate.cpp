/*
 * Lays out and draws a floating name with an optional tag box and guild line. Layout is a separate
 * step that yields plain positions and strings, so a caller can test the plate's bounds before
 * anything is drawn, and drawing then only follows those positions. Both steps have to use the
 * same font, or the boxes and centring no longer fit the glyphs.
 */
#include "game/ui/name_plate.hpp"

#include <algorithm>
#include <cfloat>

#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr float lift = 15.0f;       // between the anchor and the plate's bottom
constexpr float tag_padding = 3.0f; // each side of "GM" inside its box
constexpr float tag_gap = 4.0f;     // between the tag box and the name
const ImU32 tag_fill = IM_COL32(214, 168, 58, 240);
const ImU32 tag_border = IM_COL32(90, 60, 10, 255);
const ImU32 tag_text = IM_COL32(40, 25, 5, 255);
const ImU32 guild_colour = IM_COL32(222, 196, 130, 235);

// As the outlined text will be drawn: cut for display.
ImVec2 measure(ImFont* font, float size, const char* text) { return ui::text_size(font, size, text); }

}  // namespace

ImFont* name_plate_font() {
    ImFont* font = ui::fonts().button;
    return font ? font : ImGui::GetFont();
}

name_plate_layout lay_out_name_plate(ImFont* font, glm::vec2 anchor, const char* name, bool game_master,
                                     const std::string& guild) {
    name_plate_layout out;
    // Cut here, so what is checked against the screen is what is drawn.
    out.name = ui::fit_text(font, name_plate_size, name, name_plate_most_width);
    const ImVec2 name_size = measure(font, name_plate_size, out.name.c_str());
    // Screen y grows downwards, so the plate is built upwards: with the anchor at y 300 and a name
    // 17 high, the top is 300 - 15 - 17 = 268.
    out.top = anchor.y - lift - name_size.y;
    if (game_master) {
        const float g = measure(font, name_plate_size, "GM").x;
        // Half of the whole row goes left of the anchor. With a name 80 wide and "GM" 20 wide the
        // row is 80 + 20 + 6 + 4 = 110, so it starts 55 left of the anchor, and the name starts 30
        // after that.
        const float left = anchor.x - (name_size.x + g + 2.0f * tag_padding + tag_gap) * 0.5f;
        out.tagged = true;
        out.tag_min = ImVec2(left, out.top);
        out.tag_max = ImVec2(left + g + 2.0f * tag_padding, out.top + name_size.y);
        out.tag_text_at = ImVec2(left + tag_padding, out.top);
        out.name_at = ImVec2(left + g + 2.0f * tag_padding + tag_gap, out.top);
    } else {
        out.name_at = ImVec2(anchor.x - name_size.x * 0.5f, out.top);
    }
    // The tag and the name, like the guild line, are centred on the anchor.
    const float half = anchor.x - (out.tagged ? out.tag_min.x : out.name_at.x);
    out.min = ImVec2(anchor.x - half, out.top);
    out.max = ImVec2(anchor.x + half, out.top + name_size.y);
    if (!guild.empty()) {
        // Only the guild's name is held to the greatest width; the brackets are added after the
        // cut, so the ellipsis cannot swallow the closing one.
        out.guild_line = "<" + ui::fit_text(font, name_plate_guild_size, guild, name_plate_most_width) + ">";
        const ImVec2 g = measure(font, name_plate_guild_size, out.guild_line.c_str());
        out.guild_at = ImVec2(anchor.x - 0.5f * g.x, out.top - g.y - 1.0f);
        // The guild line may be wider or narrower than the name row, so the box grows sideways
        // only where needed, while its top moves up to the guild line.
        out.min = ImVec2(std::min(out.min.x, out.guild_at.x), out.guild_at.y);
        out.max.x = std::max(out.max.x, anchor.x + 0.5f * g.x);
    }
    return out;
}

void draw_name_plate(ImDrawList* draw_list, glm::vec2 anchor, const char* name, ImU32 colour, bool game_master,
                     const std::string& guild) {
    draw_name_plate(draw_list, lay_out_name_plate(name_plate_font(), anchor, name, game_master, guild), colour);
}

void draw_name_plate(ImDrawList* draw_list, const name_plate_layout& plate, ImU32 colour) {
    ImFont* font = name_plate_font();
    if (plate.tagged) {
        draw_list->AddRectFilled(plate.tag_min, plate.tag_max, tag_fill, 3.0f);
        draw_list->AddRect(plate.tag_min, plate.tag_max, tag_border, 3.0f, 0, 1.0f);
        draw_list->AddText(font, name_plate_size, plate.tag_text_at, tag_text, "GM");
    }
    ui::draw_text_outlined(draw_list, font, name_plate_size, plate.name_at, colour, plate.name.c_str(), 0.85f);
    if (!plate.guild_line.empty()) {
        ui::draw_text_outlined(draw_list, font, name_plate_guild_size, plate.guild_at, guild_colour,
                               plate.guild_line.c_str(), 0.7f);
    }
}

}  // namespace quillmere
