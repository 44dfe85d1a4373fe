#include "engine/model/animator.hpp"

#include <cmath>

namespace orv {

namespace {
const glm::mat4 identity_matrix(1.0f);
const std::vector<glm::mat4> no_matrices;
}  // namespace

void advance_clip_time(float& time, float step, float duration, bool loop, bool& playing) {
    if (playing) time += step;
    if (!(duration > 0.0f)) {
        time = 0.0f;
        return;
    }
    // A NaN clock, or an infinite one that cannot wrap, would poison every later pose.
    if (std::isnan(time) || (loop && std::isinf(time))) time = 0.0f;
    if (loop) {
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
    : skeleton_(rig), clips_(std::move(clips)) {
    if (skeleton_) pose_ = skeleton_->joints;
    compute_matrices();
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
    if (clip_index_ >= 0) playing_ = true;
}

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
    reset_pose();
    compute_matrices();
}

void animator::reset_pose() {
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
    if (found < 0) return false;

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
    const bool had_layer = clip_at(layer_index_) != nullptr;
    layer_index_ = -1;
    layer_playing_ = false;
    if (clip_at(clip_index_) || !had_layer) {
        update(0.0f);
        return;
    }
    // With no base clip an evaluation would do nothing and leave the layer's last frame
    // frozen on the rig; go back to the rest pose instead.
    reset_pose();
    compute_matrices();
}

void animator::set_layer_time(float seconds) {
    layer_time_ = seconds;
    update(0.0f);
}

float animator::layer_duration() const {
    const animation_clip* c = clip_at(layer_index_);
    return c ? c->duration : 0.0f;
}

void animator::update(float dt) {
    const animation_clip* base = clip_at(clip_index_);
    const animation_clip* layer = clip_at(layer_index_);
    if (!base && !layer) return;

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

const std::vector<int32_t>& animator::walk_order() {
    if (!walk_known_ || walk_joint_count_ != skeleton_->joints.size()) {
        walk_order_ = walk_joints(*skeleton_, skeleton_->roots, false, "animator:");
        walk_joint_count_ = skeleton_->joints.size();
        walk_known_ = true;
    }
    return walk_order_;
}

void animator::compute_matrices() {
    joint_matrices_.assign(pose_.size(), identity_matrix);
    if (!skeleton_) {
        skin_matrices_.clear();
        return;
    }
    const size_t n = joint_matrices_.size();
    for (int32_t j : walk_order()) {
        if (static_cast<size_t>(j) >= n) continue;
        const int32_t p = pose_[j].parent;
        const glm::mat4 local = pose_[j].local_matrix();
        joint_matrices_[j] =
            (p >= 0 && static_cast<size_t>(p) < n) ? joint_matrices_[p] * local : local;
    }

    const auto& skins = skeleton_->skins;
    skin_matrices_.resize(skins.size());
    for (size_t i = 0; i < skins.size(); ++i) {
        const skin& s = skins[i];
        auto& bones = skin_matrices_[i];
        bones.assign(s.joints.size(), identity_matrix);
        for (size_t p = 0; p < s.joints.size(); ++p) {
            const int32_t j = s.joints[p];
            if (j < 0 || static_cast<size_t>(j) >= n) continue;
            bones[p] = p < s.inverse_bind_matrices.size()
                           ? joint_matrices_[j] * s.inverse_bind_matrices[p]
                           : joint_matrices_[j];
        }
    }
}

const glm::mat4& animator::joint_matrix(int32_t joint) const {
    if (joint < 0 || static_cast<size_t>(joint) >= joint_matrices_.size()) return identity_matrix;
    return joint_matrices_[joint];
}

const std::vector<glm::mat4>& animator::skin_matrices(size_t skin) const {
    if (skin >= skin_matrices_.size()) return no_matrices;
    return skin_matrices_[skin];
}

}  // namespace orv
