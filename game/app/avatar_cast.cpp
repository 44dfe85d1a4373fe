#include "game/app/avatar_cast.hpp"

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/world/player.hpp"

namespace quillmere {

bool play_avatar_cast_clip(orv::gltf_instance_3d& instance, const avatar_cast_clips& clips, float start_time) {
    const auto animator = instance.animator();
    if (!animator) return false;
    const auto rig = animator->skeleton();
    const std::int32_t spine = rig ? find_spine_bone(*rig) : -1;
    if (spine < 0) return false;
    if (!animator->play_layer(clips.casting, spine, false) && !animator->play_layer(clips.fallback, spine, false)) {
        return false;
    }
    animator->set_layer_speed(clips.speed);
    animator->set_layer_time(start_time);
    return true;
}

}  // namespace quillmere
