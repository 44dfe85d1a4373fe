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

class animator {
public:
    animator(const std::shared_ptr<::orv::skeleton>& rig,
             std::vector<std::shared_ptr<animation_clip>> clips);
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

    const std::vector<joint>& pose() const { return pose_; }
    const std::vector<glm::mat4>& joint_matrices() const { return joint_matrices_; }
    // Identity for an index outside the pose; valid until the next evaluation.
    const glm::mat4& joint_matrix(int32_t joint) const;
    // Bone matrices of one skin; empty for an index beyond the skins.
    const std::vector<glm::mat4>& skin_matrices(size_t skin) const;

private:
    const animation_clip* clip_at(int32_t index) const;
    void apply(const animation_clip& clip, float t, bool masked);
    void compute_matrices();
    const std::vector<int32_t>& walk_order();

    std::shared_ptr<::orv::skeleton> skeleton_;
    std::vector<std::shared_ptr<animation_clip>> clips_;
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

    // The skeleton does not change once loaded, so its walk is found once.
    std::vector<int32_t> walk_order_;
    size_t walk_joint_count_ = 0;
    bool walk_known_ = false;
};

}  // namespace orv
