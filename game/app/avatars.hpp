#pragma once
// The other players in the world with the hero, as the client lists them, made to follow that
// list once a frame: dressed bodies in the world scene, units in the world, clips for their
// motion, hidden while the hero cannot see them.
#include <memory>
#include <string>

#include "game/app/avatar.hpp"
#include "game/app/game_context.hpp"

namespace quillmere {

class wardrobe;
struct status_materials;

// What the avatars are dressed and coloured with; both outlive the avatars.
struct avatar_makers {
    quillmere::wardrobe& wardrobe;
    const status_materials& materials;
};

// Motion states of the server's player records.
enum class avatar_motion : std::uint8_t { standing = 0, walking = 1, running = 2, hit = 3, dead = 4, resting = 5 };

// The clip of a motion state from the look's names; an empty name gives the idle clip.
const std::string& motion_clip(const character_class& look, std::uint8_t motion);

// Once a frame after the server's reports: departures, arrivals, re-dressing, clips, visibility.
void update_avatars(game_context& game, avatar_map& avatars, const avatar_makers& makers, float dt);

}  // namespace quillmere
