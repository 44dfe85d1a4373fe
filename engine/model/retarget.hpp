#pragma once
// Re-bakes a clip made for one humanoid rig into a clip for another.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/animation_clip.hpp"
#include "engine/model/skeleton.hpp"

namespace orv {

// Plays `clip` on the source rig, carries each mapped joint's change of global orientation
// over to the target joint it drives, and records the target's local rotations (and the
// hips' path scaled to the target's hip height) as linear channels. `map` holds one source
// joint (or -1) per target joint. Empty when the map does not fit or the clip has no keys.
std::shared_ptr<animation_clip> retarget_clip(const animation_clip& clip, const skeleton& source,
                                              const skeleton& target,
                                              const std::vector<int32_t>& map);

using clip_list = std::vector<std::shared_ptr<animation_clip>>;

// The work of borrowing every clip of one model for another, on the models' parts, for
// model_gltf::borrow_clips (which first answers 0 for a model borrowing from itself or a
// model without a skeleton). Same-named clips are kept, or replaced in place with
// `replace`. The paths only name the models in the error line for rigs that do not match.
// Returns the number of clips added or replaced.
int32_t borrow_clip_list(const skeleton& source, const clip_list& source_clips,
                         const std::string& source_path, const skeleton& target,
                         clip_list& target_clips, const std::string& target_path, bool replace);

}  // namespace orv
