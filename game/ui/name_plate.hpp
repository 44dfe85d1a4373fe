#pragma once
// A player's name floating over the head: the name centred over a screen point, a gold "GM" tag
// before it for a game master and the guild in angle brackets above. Draws into the list it is
// given and keeps no state.
#include <string>

#include <glm/vec2.hpp>
#include <imgui.h>

namespace quillmere {

inline constexpr float name_plate_size = 17.0f;
inline constexpr float name_plate_guild_size = 13.94f;
// The widest a name or guild line runs before it is cut with an ellipsis: room for the longest
// name a hero may take, while a longer one from outside stays centred over its figure.
inline constexpr float name_plate_most_width = 640.0f;

// Where each piece of a plate goes, in window pixels (text positions are top-left corners).
struct name_plate_layout {
    float top = 0.0f;
    std::string name;  // as shown: cut to the plate's widest
    ImVec2 name_at;
    bool tagged = false;
    ImVec2 tag_min;
    ImVec2 tag_max;
    ImVec2 tag_text_at;
    std::string guild_line;  // "<guild>", empty for none
    ImVec2 guild_at;
    ImVec2 min, max;  // around all of it
};

// The button font, or ImGui's current one when it did not load.
ImFont* name_plate_font();
name_plate_layout lay_out_name_plate(ImFont* font, glm::vec2 anchor, const char* name, bool game_master,
                                     const std::string& guild);
// The plate's bottom edge lies 15 pixels above the anchor. Outside text is drawn as it stands.
void draw_name_plate(ImDrawList* draw_list, glm::vec2 anchor, const char* name, ImU32 colour, bool game_master,
                     const std::string& guild);
// A plate already laid out with name_plate_font().
void draw_name_plate(ImDrawList* draw_list, const name_plate_layout& plate, ImU32 colour);

}  // namespace quillmere
