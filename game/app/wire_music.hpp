#pragma once
// Hands the music player and the music zones to the frame and to level entry.
#include <string>

namespace quillmere {

class music_player;
class music_zones;
struct game_seams;

void wire_music(game_seams& seams, music_player& player, music_zones& zones, const std::string& assets_root);

}  // namespace quillmere
