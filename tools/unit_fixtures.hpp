#pragma once
// Models for tests of the units and the loot chests: humanoid bodies with chosen clip names and
// lengths, a spine joint named as an exporter would name it, clips that turn only some limbs,
// and a chest whose lid opens. Without a mesh they load without a GL context.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/animation_clip.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/rig_maker.hpp"

namespace quillmere::tools {

// One clip of a unit model: its name, its length in seconds and the joints it turns (empty
// for the whole body, hips path included).
struct unit_clip {
    std::string name;
    float duration = 1.0f;
    std::vector<int32_t> joints;
    float swing_degrees = 30.0f;  // how far a whole-body clip turns each joint
};

// A humanoid rig whose first spine joint is renamed to `spine_name` (left as the rig maker
// names it when empty, which no spine search finds).
made_rig make_unit_rig(const std::string& spine_name = {}, const rig_options& options = {});

// Renames the rig's joints as the game's own bodies name theirs ("mixamorig:Hips",
// "mixamorig:Head", "mixamorig:RightHand" ...), so the lookups by those names find them: the
// portrait's head, the held items' hands, the spine. Joints without such a name keep theirs.
void use_mixamo_joint_names(made_rig& rig);

// Rotation keys on the given joints only, from rest and back over `duration`.
std::shared_ptr<orv::animation_clip> make_joint_clip(const made_rig& rig, const std::string& name, float duration,
                                                     const std::vector<int32_t>& joints);

// The rig with one animation per clip (in list order).
gltf_builder make_unit_model(const made_rig& rig, const std::vector<unit_clip>& clips, bool with_mesh = false);
// The same rig and clips as a figure of boxes in `colour`: what a player sees of a body.
gltf_builder make_unit_figure(const made_rig& rig, const std::vector<unit_clip>& clips, const glm::vec4& colour);

// A chest: root joint "base" with the child joint "lid"; with `open_clip`, clip "Open" lifts the
// lid over `open_seconds`. With a mesh, one box on each joint, in `colour` when one is given.
gltf_builder make_chest_model(bool open_clip = true, bool with_mesh = false, float open_seconds = 0.5f,
                              std::optional<glm::vec4> colour = {});

}  // namespace quillmere::tools
