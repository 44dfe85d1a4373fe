#pragma once
// Plays one whole-body clip and one masked layer clip on a rig and yields joint and bone
// matrices. No blending: a new clip replaces the old at once, and the layer overrides the
// base clip on its joints.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/model/animation_clip.hpp"
#include "engine/model/skeleton.hpp"

namespace orv {

// Clock rule shared by both clocks: advance by `step` while playing, then wrap (looping)
// or clamp and stop (not looping) within `duration`. A clip without duration stays at 0.
void advance_clip_time(float& time, float step, float duration, bool loop, bool& playing);

// A skeleton's joint and bone matrices at rest, and the order its joints are walked in. The same
// for every animator of one skeleton: an animator that plays nothing answers from this one copy
// and keeps none of its own (a level's thousands of props of one many-jointed model would
// otherwise each hold its whole pose).
struct rest_pose {
    size_t joint_count = 0;
    std::vector<int32_t> walk_order;
    std::vector<glm::mat4> joint_matrices;
    std::vector<std::vector<glm::mat4>> skin_matrices;
};

// The rest pose of the rig as it is now; empty lists without a rig.
std::shared_ptr<const rest_pose> make_rest_pose(const std::shared_ptr<const skeleton>& rig);

class animator {
public:
    animator(const std::shared_ptr<::orv::skeleton>& rig,
             std::vector<std::shared_ptr<animation_clip>> clips);
    // With the rig's rest pose made beforehand and shared (a model's, for all its instances);
    // one made for another joint count is not used.
    animator(const std::shared_ptr<::orv::skeleton>& rig,
             std::vector<std::shared_ptr<animation_clip>> clips, std::shared_ptr<const rest_pose> rest);
    animator(const animator&) = delete;
    animator& operator=(const animator&) = delete;

    // Base clip. `play` restarts from 0 even when the clip already runs and keeps the speed.
    bool play(const std::string& name, bool loop = true);
    bool play(size_t index, bool loop = true);
    void pause();
    void resume();
    bool playing() const { return playing_; }
    void set_speed(float speed) { speed_ = speed; }
    float speed() const { return speed_; }
    void set_loop(bool loop) { loop_ = loop; }
    bool loop() const { return loop_; }
    void set_time(float seconds);
    float time() const { return time_; }
    float duration() const;
    std::shared_ptr<animation_clip> current_clip() const;
    int32_t clip_index() const { return clip_index_; }
    size_t clip_count() const { return clips_.size(); }
    std::vector<std::string> clip_names() const;
    std::shared_ptr<::orv::skeleton> skeleton() const { return skeleton_; }
    void stop();
    void reset_pose();

    // Layer clip over `root_joint` and everything below it. Resets the layer speed to 1.
    bool play_layer(const std::string& name, int root_joint, bool loop = false);
    void stop_layer();
    bool has_layer() const { return layer_index_ >= 0; }
    int32_t layer_index() const { return layer_index_; }
    void set_layer_speed(float speed) { layer_speed_ = speed; }
    float layer_speed() const { return layer_speed_; }
    void set_layer_time(float seconds);
    float layer_time() const { return layer_time_; }
    float layer_duration() const;
    bool layer_playing() const { return layer_playing_; }
    bool layer_loop() const { return layer_loop_; }
    const std::vector<char>& layer_mask() const { return layer_mask_; }

    // Advances both clocks by `dt` seconds and evaluates pose and matrices.
    void update(float dt);

    // The rig's own joints while no clip has moved them.
    const std::vector<joint>& pose() const;
    const std::vector<glm::mat4>& joint_matrices() const { return posed_ ? joint_matrices_ : rest_->joint_matrices; }
    // Identity for an index outside the pose; valid until the next evaluation.
    const glm::mat4& joint_matrix(int32_t joint) const;
    // Bone matrices of one skin; empty for an index beyond the skins.
    const std::vector<glm::mat4>& skin_matrices(size_t skin) const;

private:
    const animation_clip* clip_at(int32_t index) const;
    void apply(const animation_clip& clip, float t, bool masked);
    // Copies the rig's joints into a pose of this animator's own, the first time a clip moves them.
    void take_own_pose();
    // Back to the shared rest pose, letting the own copy go.
    void rest();
    void compute_matrices();

    std::shared_ptr<::orv::skeleton> skeleton_;
    std::vector<std::shared_ptr<animation_clip>> clips_;
    std::shared_ptr<const rest_pose> rest_;
    // While false, pose and matrices are the rig's and rest_'s; the lists below are empty.
    bool posed_ = false;
    std::vector<joint> pose_;
    std::vector<glm::mat4> joint_matrices_;
    std::vector<std::vector<glm::mat4>> skin_matrices_;
    int32_t clip_index_ = -1;
    float time_ = 0.0f;
    float speed_ = 1.0f;
    bool playing_ = false;
    bool loop_ = true;
    int32_t layer_index_ = -1;
    std::vector<char> layer_mask_;
    float layer_time_ = 0.0f;
    float layer_speed_ = 1.0f;
    bool layer_playing_ = false;
    bool layer_loop_ = false;

};

}  // namespace orv
