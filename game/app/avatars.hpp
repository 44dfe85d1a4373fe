#pragma once
// The other players in the world with the hero, as the client lists them, made to follow that
// list once a frame: dressed bodies in the world scene, units in the world, clips for their
// motion, hidden while the hero cannot see them.
#include <functional>
#include <memory>
#include <string>

#include "game/app/avatar.hpp"
#include "game/app/game_context.hpp"

namespace orv {
class material;
}

namespace quillmere {

class status_list;
class wardrobe;

struct avatar_makers {
    quillmere::wardrobe* wardrobe = nullptr;
    // The look a unit's body takes under its statuses (the hidden one when `see_through`);
    // empty: none.
    std::function<std::shared_ptr<orv::material>(const status_list& statuses, bool see_through)> material_for;
};

// Motion states of the server's player records.
enum class avatar_motion : std::uint8_t { standing = 0, walking = 1, running = 2, hit = 3, dead = 4, resting = 5 };

// The clip of a motion state from the look's names; an empty name gives the idle clip.
const std::string& motion_clip(const character_class& look, std::uint8_t motion);

// Once a frame after the server's reports: departures, arrivals, re-dressing, clips, visibility.
void update_avatars(game_context& game, avatar_map& avatars, const avatar_makers& makers, float dt);

}  // namespace quillmere
