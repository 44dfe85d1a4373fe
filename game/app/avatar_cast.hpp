#pragma once
// Another player's avatar casting: the casting clip on the upper body only, so its legs keep
// walking or standing as its base clip says.
#include <string>

namespace orv {
class gltf_instance_3d;
}

namespace quillmere {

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

}  // namespace quillmere
