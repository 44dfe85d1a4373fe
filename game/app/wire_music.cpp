/*
 * Puts the music player and the zones behind plain callbacks, so the code that calls the seams
 * needs neither type.
 */
#include "game/app/wire_music.hpp"

#include "game/app/music_player.hpp"
#include "game/app/music_zones.hpp"
#include "game/app/seams.hpp"

namespace quillmere {

void wire_music(game_seams& seams, music_player& player, music_zones& zones, const std::string& assets_root) {
    music_seam& music = seams.music;
    music.set_volume = [&player](float volume) { player.set_volume(volume); };
    music.play = [&player](const std::string& track, float fade) { player.play(track, fade); };
    music.update = [&player](float dt) { player.update(dt); };
    music.forget_zone_track = [&zones] { zones.forget_track(); };
    music.update_zones = [&player, &zones](const glm::vec3& hero, float threat, float volume, float dt) {
        zones.update(player, hero, threat, volume, dt);
    };
    // The path is copied into the lambda because the caller's string may be gone by the time a
    // level is entered; the player and the zones are held by reference.
    seams.level.set_music_regions = [&zones, assets_root](const level& entered) {
        zones.set_regions(entered, assets_root);
    };
}

}  // namespace quillmere
