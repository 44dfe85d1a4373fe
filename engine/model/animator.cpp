/*
 * Advances up to two clip clocks, writes the sampled values into a pose and multiplies that down
 * the hierarchy into joint and skin matrices. Starting a clip or setting a time ends in update, so
 * the results are current on return. Until a clip moves the rig, posed_ is false and readers get
 * the rig's joints and the shared rest_ matrices; update switches to the animator's own lists, and
 * rest drops them again.
 */
#include "engine/model/animator.hpp"

#include <cmath>

namespace orv {

namespace {
const glm::mat4 identity_matrix(1.0f);
const std::vector<glm::mat4> no_matrices;
const std::vector<joint> no_joints;

// Joint matrices of `pose` down the walk (a parent before its children), then every skin's bones.
void pose_matrices(const skeleton& rig, const std::vector<joint>& pose, const std::vector<int32_t>& walk,
                   std::vector<glm::mat4>& joints, std::vector<std::vector<glm::mat4>>& skins) {
    joints.assign(pose.size(), identity_matrix);
    const size_t n = joints.size();
    for (int32_t j : walk) {
        // The cast turns a negative index into a huge one, so one test covers both ends.
        if (static_cast<size_t>(j) >= n) continue;
        const int32_t p = pose[j].parent;
        const glm::mat4 local = pose[j].local_matrix();
        joints[j] = (p >= 0 && static_cast<size_t>(p) < n) ? joints[p] * local : local;
    }
    skins.resize(rig.skins.size());
    for (size_t i = 0; i < rig.skins.size(); ++i) {
        const skin& s = rig.skins[i];
        auto& bones = skins[i];
        bones.assign(s.joints.size(), identity_matrix);
        for (size_t p = 0; p < s.joints.size(); ++p) {
            const int32_t j = s.joints[p];
            if (j < 0 || static_cast<size_t>(j) >= n) continue;
            // The inverse bind matrix acts first, taking a vertex into the joint's space; the
            // joint matrix then poses it. A missing one counts as identity.
            bones[p] = p < s.inverse_bind_matrices.size() ? joints[j] * s.inverse_bind_matrices[p] : joints[j];
        }
    }
}

}  // namespace

// Without a rig the result is an empty object, not null, so the animator can read through rest_
// unchecked.
std::shared_ptr<const rest_pose> make_rest_pose(const std::shared_ptr<const skeleton>& rig) {
    auto rest = std::make_shared<rest_pose>();
    if (!rig) return rest;
    rest->joint_count = rig->joints.size();
    rest->walk_order = walk_joints(*rig, rig->roots, false, "animator:");
    pose_matrices(*rig, rig->joints, rest->walk_order, rest->joint_matrices, rest->skin_matrices);
    return rest;
}

// Looping over 2 seconds, 1.5 plus a step of 1 becomes 0.5; without looping it is held at 2 and
// playing is cleared. The limits apply to a paused clock too, which is how a time set by hand is
// brought into range.
void advance_clip_time(float& time, float step, float duration, bool loop, bool& playing) {
    if (playing) time += step;
    if (!(duration > 0.0f)) {
        time = 0.0f;
        return;
    }
    // A NaN clock, or an infinite one that cannot wrap, would poison every later pose.
    if (std::isnan(time) || (loop && std::isinf(time))) time = 0.0f;
    if (loop) {
        // fmod keeps the sign of the time, so a clock running backwards needs one duration added:
        // -0.5 of 2 becomes 1.5.
        const float r = std::fmod(time, duration);
        time = r < 0.0f ? r + duration : r;
        return;
    }
    if (time >= duration) {
        time = duration;
        playing = false;
    } else if (time < 0.0f) {
        time = 0.0f;
        playing = false;
    }
}

animator::animator(const std::shared_ptr<::orv::skeleton>& rig,
                   std::vector<std::shared_ptr<animation_clip>> clips)
    : animator(rig, std::move(clips), nullptr) {}

animator::animator(const std::shared_ptr<::orv::skeleton>& rig,
                   std::vector<std::shared_ptr<animation_clip>> clips, std::shared_ptr<const rest_pose> rest)
    : skeleton_(rig), clips_(std::move(clips)), rest_(std::move(rest)) {
    const size_t joints = skeleton_ ? skeleton_->joints.size() : 0;
    // A null or ill-fitting rest pose is replaced here, which leaves rest_ non-null from then on.
    if (!rest_ || rest_->joint_count != joints) rest_ = make_rest_pose(skeleton_);
}

const animation_clip* animator::clip_at(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= clips_.size()) return nullptr;
    return clips_[index].get();
}

bool animator::play(const std::string& name, bool loop) {
    for (size_t i = 0; i < clips_.size(); ++i) {
        if (clips_[i] && clips_[i]->name == name) return play(i, loop);
    }
    return false;
}

bool animator::play(size_t index, bool loop) {
    // Checked before any member changes: a failed call leaves the running clip alone.
    if (index >= clips_.size() || !clips_[index]) return false;
    clip_index_ = static_cast<int32_t>(index);
    loop_ = loop;
    time_ = 0.0f;
    playing_ = true;
    update(0.0f);
    return true;
}

void animator::pause() { playing_ = false; }

void animator::resume() {
    // A non-looping clip that ran to its end still stands there, so the next update stops it again
    // unless it was rewound, reversed or set to loop.
    if (clip_index_ >= 0) playing_ = true;
}

// Works while paused: the zero step only wraps or clamps the new time and poses the rig. Without
// looping, a time at or past the end also clears playing.
void animator::set_time(float seconds) {
    time_ = seconds;
    update(0.0f);
}

float animator::duration() const {
    const animation_clip* c = clip_at(clip_index_);
    return c ? c->duration : 0.0f;
}

std::shared_ptr<animation_clip> animator::current_clip() const {
    if (!clip_at(clip_index_)) return {};
    return clips_[clip_index_];
}

std::vector<std::string> animator::clip_names() const { return ::orv::clip_names(clips_); }

void animator::stop() {
    playing_ = false;
    clip_index_ = -1;
    time_ = 0.0f;
    layer_index_ = -1;
    layer_playing_ = false;
    rest();
}

// Setting posed_ makes the matrix getters read the own lists, so compute_matrices must follow
// before they are read; update sees to that.
void animator::take_own_pose() {
    if (posed_) return;
    pose_ = skeleton_ ? skeleton_->joints : std::vector<joint>{};
    posed_ = true;
}

void animator::rest() {
    posed_ = false;
    // Swapping with a temporary gives the memory back, where clear would keep the capacity.
    std::vector<joint>().swap(pose_);
    std::vector<glm::mat4>().swap(joint_matrices_);
    std::vector<std::vector<glm::mat4>>().swap(skin_matrices_);
    // The rig changed since the rest pose was taken.
    if (skeleton_ && rest_->joint_count != skeleton_->joints.size()) rest_ = make_rest_pose(skeleton_);
}

const std::vector<joint>& animator::pose() const {
    if (posed_) return pose_;
    return skeleton_ ? skeleton_->joints : no_joints;
}

// Puts the bind transforms back before clips are applied, so a joint the current clips leave alone
// does not keep a value from an earlier clip or frame.
void animator::reset_pose() {
    if (!posed_) return;  // the rig's own joints are the rest pose
    if (!skeleton_) {
        pose_.clear();
        return;
    }
    const auto& bind = skeleton_->joints;
    if (pose_.size() != bind.size()) {
        pose_ = bind;
        return;
    }
    // Clips only write transforms, so names and links never need copying again.
    for (size_t i = 0; i < bind.size(); ++i) {
        pose_[i].translation = bind[i].translation;
        pose_[i].rotation = bind[i].rotation;
        pose_[i].scale = bind[i].scale;
    }
}

bool animator::play_layer(const std::string& name, int root_joint, bool loop) {
    if (!skeleton_ || root_joint < 0 || static_cast<size_t>(root_joint) >= skeleton_->joints.size()) {
        return false;
    }
    int32_t found = -1;
    for (size_t i = 0; i < clips_.size(); ++i) {
        if (clips_[i] && clips_[i]->name == name) {
            found = static_cast<int32_t>(i);
            break;
        }
    }
    // Nothing has been changed up to here, so a failed call leaves a running layer in place.
    if (found < 0) return false;

    // The mask is worked out once per call; joints added to the rig later lie past its end and are
    // left out by apply.
    layer_mask_.assign(skeleton_->joints.size(), 0);
    const int32_t start[] = {root_joint};
    for (int32_t j : walk_joints(*skeleton_, start, false, "animator:")) layer_mask_[j] = 1;
    layer_index_ = found;
    layer_loop_ = loop;
    layer_time_ = 0.0f;
    layer_speed_ = 1.0f;
    layer_playing_ = true;
    update(0.0f);
    return true;
}

void animator::stop_layer() {
    // Read before the index is cleared; afterwards the two cases below could not be told apart.
    const bool had_layer = clip_at(layer_index_) != nullptr;
    layer_index_ = -1;
    layer_playing_ = false;
    if (clip_at(clip_index_) || !had_layer) {
        update(0.0f);
        return;
    }
    // With no base clip an evaluation would do nothing and leave the layer's last frame
    // frozen on the rig; go back to the rest pose instead.
    rest();
}

void animator::set_layer_time(float seconds) {
    layer_time_ = seconds;
    update(0.0f);
}

float animator::layer_duration() const {
    const animation_clip* c = clip_at(layer_index_);
    return c ? c->duration : 0.0f;
}

// The order matters: bind transforms, then the base clip, then the layer, which overwrites the
// base on masked joints, and matrices last. With dt = 0.1 and a speed of 2 a clock moves 0.2.
void animator::update(float dt) {
    const animation_clip* base = clip_at(clip_index_);
    const animation_clip* layer = clip_at(layer_index_);
    if (!base && !layer) return;

    take_own_pose();
    reset_pose();
    if (base) {
        advance_clip_time(time_, speed_ * dt, base->duration, loop_, playing_);
        apply(*base, time_, false);
    }
    if (layer) {
        advance_clip_time(layer_time_, layer_speed_ * dt, layer->duration, layer_loop_,
                          layer_playing_);
        apply(*layer, layer_time_, true);
    }
    compute_matrices();
}

// Values replace what the joint holds, so of two targets for one joint and path the later in the
// list wins. Targets with a joint or channel out of range are skipped.
void animator::apply(const animation_clip& clip, float t, bool masked) {
    const size_t channel_count = clip.channels.size();
    for (const auto& target : clip.targets) {
        if (target.joint < 0 || static_cast<size_t>(target.joint) >= pose_.size()) continue;
        if (masked && (static_cast<size_t>(target.joint) >= layer_mask_.size() ||
                       layer_mask_[target.joint] == 0)) {
            continue;
        }
        if (target.channel < 0 || static_cast<size_t>(target.channel) >= channel_count) continue;
        const animation_channel& c = clip.channels[target.channel];
        joint& j = pose_[target.joint];
        switch (target.path) {
            case animation_path::translation: j.translation = c.sample_vec3(t); break;
            case animation_path::rotation: j.rotation = c.sample_rotation(t); break;
            case animation_path::scale: j.scale = c.sample_vec3(t); break;
            default: break;
        }
    }
}

void animator::compute_matrices() {
    if (!skeleton_) {
        joint_matrices_.clear();
        skin_matrices_.clear();
        return;
    }
    // The rig changed since the rest pose was taken: its walk is found again.
    if (rest_->joint_count != skeleton_->joints.size()) rest_ = make_rest_pose(skeleton_);
    // Only the walk order comes from the rest pose; the transforms are those of the own pose_.
    pose_matrices(*skeleton_, pose_, rest_->walk_order, joint_matrices_, skin_matrices_);
}

const glm::mat4& animator::joint_matrix(int32_t joint) const {
    const auto& matrices = joint_matrices();
    if (joint < 0 || static_cast<size_t>(joint) >= matrices.size()) return identity_matrix;
    return matrices[joint];
}

const std::vector<glm::mat4>& animator::skin_matrices(size_t skin) const {
    const auto& skins = posed_ ? skin_matrices_ : rest_->skin_matrices;
    if (skin >= skins.size()) return no_matrices;
    return skins[skin];
}

}  // namespace orv
