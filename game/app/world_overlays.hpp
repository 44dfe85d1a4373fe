#pragma once
// What floats over the 3D world, drawn after every panel on ImGui's background list: the news
// banner, quest markers over quest givers, townsfolk labels, the loot prompt, players' name
// plates, speech bubbles and portal labels, each anchored to a world point projected with the
// scene's camera (nothing for a point behind it).
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <imgui.h>

namespace quillmere {

struct game_context;
struct world_session;
namespace net {
class client;
}

// Full strength until the banner's last 1.5 seconds, then down to 0.
float banner_fade(double remaining_seconds);
// 14 / distance within 0.6..1.25 (1.25 closer than 1 unit).
float quest_marker_scale(float distance);
// 185 at 70 units up to 255 at the portal.
std::int32_t portal_label_alpha(float distance);
// The top-left corner's y for a label at `at` after moving up past the labels placed this frame
// (closer than 150 px across and the text height + 2 px up and down): text height + 3 px at a
// time, at most 8 times.
float stack_portal_label(const std::vector<ImVec2>& placed, ImVec2 at, float text_height);
// Party orange, else by side: "smorcs" rose, anyone else pale blue.
ImU32 player_plate_colour(bool party_member, const std::string& side);

// The quest markers follow the quest log and the portal labels the portal test, both through
// game.seams (an empty one: no markers, no portal refused).
void draw_world_overlays(game_context& game, world_session& session);

}  // namespace quillmere
