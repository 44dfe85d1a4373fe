/*
 * Builds a humanoid rig, then clips from it, then a glTF model that carries both; the chest is
 * made apart from these, on a two-joint skeleton of its own. Joint clips refer to joints by index
 * into the rig's list, so renaming joints leaves them valid, but the model must be made from the
 * rig its clips were made for. Both humanoid models share one clip step, which picks between a
 * whole-body swing and a turn of chosen joints.
 */
#include "tools/unit_fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/gtc/constants.hpp>
#include <nlohmann/json.hpp>

namespace quillmere::tools {

made_rig make_unit_rig(const std::string& spine_name, const rig_options& options) {
    made_rig rig = make_humanoid_rig(options);
    // An empty name or a rig without spine joints leaves the rig as it was made; front() needs the
    // second test.
    if (!spine_name.empty() && !rig.spine.empty()) {
        rig.skeleton->joints[static_cast<std::size_t>(rig.spine.front())].name = spine_name;
    }
    return rig;
}

void use_mixamo_joint_names(made_rig& rig) {
    struct rename {
        std::string_view from, to;
    };
    static constexpr rename names[] = {
        {"hips", "Hips"},          {"spine_1", "Spine"},         {"spine_2", "Spine1"},       {"chest", "Spine2"},
        {"neck_1", "Neck"},        {"head", "Head"},             {"head_top", "HeadTop_End"}, {"clavicle", "Shoulder"},
        {"upper_arm", "Arm"},      {"forearm", "ForeArm"},       {"hand", "Hand"},            {"thigh", "UpLeg"},
        {"shin", "Leg"},           {"foot", "Foot"},             {"toe", "ToeBase"},
    };
    // A side prefix is cut off and put back as a word: left_upper_arm becomes upper_arm, matches
    // Arm and ends as mixamorig:LeftArm.
    for (orv::joint& joint : rig.skeleton->joints) {
        std::string_view name = joint.name;
        std::string side;
        for (const auto& [prefix, word] : {std::pair<std::string_view, const char*>{"left_", "Left"}, {"right_", "Right"}}) {
            if (name.starts_with(prefix)) {
                name.remove_prefix(prefix.size());
                side = word;
            }
        }
        for (const rename& r : names) {
            if (name == r.from) {
                joint.name = "mixamorig:" + side + std::string(r.to);
                // name is a view into joint.name, which has just been overwritten, so the search
                // must stop here.
                break;
            }
        }
    }
}

std::shared_ptr<orv::animation_clip> make_joint_clip(const made_rig& rig, const std::string& name, float duration,
                                                     const std::vector<int32_t>& joints) {
    auto clip = std::make_shared<orv::animation_clip>(name);
    const auto& rest = rig.skeleton->joints;
    const float length = duration > 0.0f ? duration : 1.0f;
    for (int32_t j : joints) {
        // Indices outside the rig are skipped; an index listed twice gets two channels on the same
        // joint.
        if (j < 0 || static_cast<std::size_t>(j) >= rest.size()) continue;
        orv::animation_channel channel;
        const glm::quat base = rest[static_cast<std::size_t>(j)].rotation;
        for (int k = 0; k <= 4; ++k) {
            const float t = length * static_cast<float>(k) / 4.0f;
            // Half a sine wave over five keys: 0, 0.42, 0.6, 0.42 and 0 radians, at 0, 0.5, 1, 1.5
            // and 2 seconds when the length is 2.
            const float angle = 0.6f * std::sin(glm::pi<float>() * static_cast<float>(k) / 4.0f);
            const glm::quat q = base * glm::angleAxis(angle, glm::vec3(1.0f, 0.0f, 0.0f));
            channel.times.push_back(t);
            channel.values.emplace_back(q.x, q.y, q.z, q.w);
        }
        clip->channels.push_back(std::move(channel));
        // The target finds its channel by position, so the channel has to be in the list first.
        clip->targets.push_back({j, orv::animation_path::rotation, static_cast<int32_t>(clip->channels.size() - 1)});
    }
    clip->update_duration();
    return clip;
}

namespace {

std::vector<std::shared_ptr<orv::animation_clip>> make_unit_clips(const made_rig& rig, const std::vector<unit_clip>& clips) {
    std::vector<std::shared_ptr<orv::animation_clip>> made;
    for (const unit_clip& wanted : clips) {
        // swing_degrees counts only in this branch; a joint clip peaks at 0.6 radians whatever it
        // says.
        if (wanted.joints.empty()) {
            clip_options options;
            options.duration = wanted.duration;
            options.keys_per_second = 10.0f;
            options.swing_degrees = wanted.swing_degrees;
            made.push_back(make_swing_clip(rig, wanted.name, options));
        } else {
            made.push_back(make_joint_clip(rig, wanted.name, wanted.duration, wanted.joints));
        }
    }
    return made;
}

}  // namespace

gltf_builder make_unit_model(const made_rig& rig, const std::vector<unit_clip>& clips, bool with_mesh) {
    return make_humanoid_model(rig, make_unit_clips(rig, clips), with_mesh);
}

gltf_builder make_unit_figure(const made_rig& rig, const std::vector<unit_clip>& clips, const glm::vec4& colour) {
    return make_figure_model(rig, make_unit_clips(rig, clips), colour);
}

gltf_builder make_chest_model(bool open_clip, bool with_mesh, float open_seconds, std::optional<glm::vec4> colour) {
    gltf_builder b;
    orv::skeleton rig;
    orv::joint base;
    base.name = "base";
    base.children = {1};
    orv::joint lid;
    lid.name = "lid";
    lid.parent = 0;
    lid.translation = glm::vec3(0.0f, 0.5f, -0.5f);
    rig.joints = {base, lid};
    rig.roots = {0};
    const std::vector<int> nodes = add_skeleton(b, rig);
    if (with_mesh) {
        gltf_mesh_data body = box_mesh(glm::vec3(0.0f, 0.25f, 0.0f), glm::vec3(0.5f, 0.25f, 0.5f));
        // The box's 0.5 in z cancels the lid joint's -0.5, which puts the lid over the body while
        // its joint stays at one edge as the hinge.
        gltf_mesh_data lid_box = box_mesh(glm::vec3(0.0f, 0.05f, 0.5f), glm::vec3(0.5f, 0.05f, 0.5f));
        if (colour)
            body.material = lid_box.material = b.add_material("wood", *colour, 0.0f, 0.8f);
        const int box = b.add_mesh("box", {body});
        const int cover = b.add_mesh("cover", {lid_box});
        b.json()["nodes"][static_cast<std::size_t>(nodes[0])]["mesh"] = box;
        b.json()["nodes"][static_cast<std::size_t>(nodes[1])]["mesh"] = cover;
    }
    if (open_clip) {
        orv::animation_clip open("Open");
        orv::animation_channel channel;
        channel.times = {0.0f, open_seconds > 0.0f ? open_seconds : 0.5f};
        const glm::quat shut(1.0f, 0.0f, 0.0f, 0.0f);
        // The turn is negative so that the lid rises: a point 1 along z from the hinge goes to
        // about y 0.98, z -0.17, just past upright.
        const glm::quat lifted = glm::angleAxis(glm::radians(-100.0f), glm::vec3(1.0f, 0.0f, 0.0f));
        channel.values = {glm::vec4(shut.x, shut.y, shut.z, shut.w), glm::vec4(lifted.x, lifted.y, lifted.z, lifted.w)};
        open.channels.push_back(channel);
        open.targets.push_back({1, orv::animation_path::rotation, 0});
        open.update_duration();
        b.add_animation(open);
    }
    b.add_scene("chest", {nodes[0]});
    return b;
}

}  // namespace quillmere::tools
