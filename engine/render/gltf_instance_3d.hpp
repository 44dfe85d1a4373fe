#pragma once
// Draws an animated glTF model: owns an animator, advances it once per frame time, sends the
// bone matrices of skinned primitives, places rigid ones on their joints and can hide the
// primitives of chosen joints. Records commands only.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/render/mesh_instance_3d.hpp"

namespace orv {

class animator;
class model_gltf;

class gltf_instance_3d : public multimesh_instance_3d {
public:
    // With a model, the animator plays that model's skeleton and the clips it has now.
    explicit gltf_instance_3d(const std::shared_ptr<model_gltf>& model);
    ~gltf_instance_3d() override;

    void draw(command_list& list, const render_context& context) override;
    // Only the node's own material counts.
    bool is_transparent() const override;
    // Widest primitive (rigid ones placed by their joints) times scale times 1.35.
    float bounding_radius() const override;

    std::shared_ptr<::orv::animator> animator() const { return animator_; }
    std::shared_ptr<model_gltf> model() const { return model_; }
    void set_auto_update(bool value) { auto_update_ = value; }
    bool auto_update() const { return auto_update_; }
    // The frame clock (seconds, double) of the last automatic advance; -1 before the first.
    double last_update_time() const { return last_update_time_; }

    // -1 without a model, skeleton or joint of that name.
    int32_t joint_index(const std::string& name) const;
    // Unknown names change nothing.
    void set_joint_visible(const std::string& name, bool visible);
    bool is_joint_visible(int32_t joint) const { return hidden_joints_.count(joint) == 0; }
    const std::set<int32_t>& hidden_joints() const { return hidden_joints_; }

private:
    std::shared_ptr<model_gltf> model_;
    std::shared_ptr<::orv::animator> animator_;
    bool auto_update_ = true;
    double last_update_time_ = -1.0;
    std::set<int32_t> hidden_joints_;
};

}  // namespace orv
