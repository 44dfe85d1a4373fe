#pragma once
// Another player's avatar casting: the spell's clip on the whole body, or from the spine up while
// it walks or runs, so its legs keep walking as its base clip says.
#include <string>

namespace orv {
class gltf_instance_3d;
}

namespace quillmere {

struct avatar;

// What an avatar record says of its casting pose.
struct avatar_cast_clips {
    std::string casting;   // the spell's own clip
    std::string fallback;  // the calling's casting clip, when the model lacks the spell's
    float speed = 1.0f;
};

// Plays the casting clip (else the fallback) from the spine up, once, at the clips' speed and from
// start_time. False, and nothing played, when the model has no spine bone or neither clip; the
// caller marks the avatar's upper-body clip as playing on true.
bool play_avatar_cast_clip(orv::gltf_instance_3d& instance, const avatar_cast_clips& clips, float start_time);
// The avatar's cast clip on its upper body from start_time; marks the layer as playing.
bool play_avatar_cast_clip(avatar& shown, float start_time);

// The server says the avatar began casting `spell_name` for `cast_time` seconds: the spell's clip
// (else "Interact") plays once, on the upper body when the spell lets its caster move and the
// avatar is walking or running, else on the whole body; the hold time says how long it is kept.
void start_avatar_cast(avatar& shown, const std::string& spell_name, float cast_time);

}  // namespace quillmere
