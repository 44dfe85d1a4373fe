#pragma once
// Another player as the game shows it: a dressed, animated body in the world scene, its held
// items and skin effects, and the unit that can be targeted. Keyed in main's map by the server's
// unit id of the player.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/content/character_class.hpp"
#include "game/content/wardrobe.hpp"

namespace orv {
class gltf_instance_3d;
}

namespace quillmere {

class held_item;
class remote_avatar;
class skin_effects;

struct avatar {
    std::shared_ptr<orv::gltf_instance_3d> model;
    std::unique_ptr<held_item> main_hand;
    std::unique_ptr<held_item> off_hand;
    std::unique_ptr<skin_effects> skin;
    std::string look_key;  // name/calling/side when it was made
    character_class look;
    std::uint8_t dressed_tier = 0;
    std::string dressed_skin_model;
    quillmere::outfit outfit;
    std::uint8_t motion_state = 0;
    bool hidden = false;    // out of the scene and the world: the hero cannot see it
    bool cancel = false;    // choose and play the motion clip again
    bool stunned = false;
    std::string cast_clip;
    float cast_speed = 1.0f;
    float cast_hold = 0.0f;  // seconds left on the cast clip
    bool layered = false;
    bool layer_playing = false;
    std::shared_ptr<remote_avatar> unit;

    avatar();
    ~avatar();
    avatar(avatar&&) noexcept;
    avatar& operator=(avatar&&) noexcept;
};

using avatar_map = std::map<std::uint32_t, avatar>;

}  // namespace quillmere
