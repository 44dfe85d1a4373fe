/*
 * Bakes clips of one humanoid rig into clips for another. borrow_clip_list matches the rigs once
 * with map_joints, then sends the source clips through retarget_clip, which poses the source rig
 * at every merged key time and appends one value per channel for each. Rotations are worked out in
 * model space and turned back into parent space at the end, so a parent must be handled before its
 * children.
 */
#include "engine/model/retarget.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/rig_matching.hpp"

namespace orv {

namespace {

bool valid(int32_t j, size_t n) { return j >= 0 && static_cast<size_t>(j) < n; }

std::vector<float> merged_key_times(const animation_clip& clip) {
    std::vector<float> all;
    for (const auto& c : clip.channels) {
        // A NaN time has no place in a sorted list (and would break the sort itself).
        for (float t : c.times) {
            if (std::isfinite(t)) all.push_back(t);
        }
    }
    std::sort(all.begin(), all.end());
    std::vector<float> kept;
    for (float t : all) {
        // Compared with the last time kept, not the last one seen, so a run of close keys cannot
        // vanish whole: 0, 0.00006 and 0.00012 keep 0 and 0.00012.
        if (kept.empty() || t - kept.back() >= 1e-4f) kept.push_back(t);
    }
    return kept;
}

}  // namespace

std::shared_ptr<animation_clip> retarget_clip(const animation_clip& clip, const skeleton& source,
                                              const skeleton& target,
                                              const std::vector<int32_t>& map) {
    const size_t nt = target.joints.size();
    const size_t ns = source.joints.size();
    if (map.size() != nt) return {};
    if (std::none_of(map.begin(), map.end(), [](int32_t s) { return s >= 0; })) return {};

    const rig::bind_pose a(source);
    const rig::bind_pose b(target);
    const rig::humanoid body = rig::find_humanoid(b);
    const std::vector<glm::quat> corrections = rig::limb_corrections(a, b, body, map);

    const int32_t target_hips = body.hips;
    int32_t source_hips = -1;
    if (valid(target_hips, nt) && valid(map[target_hips], ns)) source_hips = map[target_hips];
    float k = 1.0f;
    if (source_hips >= 0) {
        // Hip travel scales with hip height: source hips at 1.0 and target hips at 0.5 give k =
        // 0.5, so a move of 0.2 becomes 0.1. With source hips at about height zero the ratio means
        // nothing, and k stays 1.
        const float source_height = a.world[source_hips][3].y;
        if (std::fabs(source_height) > 1e-6f) k = b.world[target_hips][3].y / source_height;
    }

    const std::vector<float> times = merged_key_times(clip);
    if (times.empty()) return {};

    auto out = std::make_shared<animation_clip>(clip.name);
    std::vector<int32_t> channel_of(nt, -1);
    // All channels get the same key times, so the sampling loop must append exactly one value per
    // key to each. Returns the index of the new channel in out->channels.
    auto add_channel = [&](int32_t joint, int32_t path) {
        animation_channel c;
        c.times = times;
        c.values.reserve(times.size());
        c.interpolation = interpolation::linear;
        out->channels.push_back(std::move(c));
        const auto index = static_cast<int32_t>(out->channels.size() - 1);
        out->targets.push_back({joint, path, index});
        return index;
    };
    // Skinned joints that no source joint drives get a channel too; theirs holds the rest rotation
    // at every key.
    for (size_t u = 0; u < nt; ++u) {
        if (b.skinned[u]) channel_of[u] = add_channel(static_cast<int32_t>(u), animation_path::rotation);
    }
    int32_t hips_channel = -1;
    if (source_hips >= 0) hips_channel = add_channel(target_hips, animation_path::translation);

    // The source pose at any time comes from playing a private copy of the clip.
    animator evaluator(std::make_shared<skeleton>(source),
                       clip_list{std::make_shared<animation_clip>(clip)});
    evaluator.play(size_t{0}, false);
    evaluator.pause();

    const std::vector<int32_t> order = walk_joints(target, target.roots, true, "retarget:");

    // Per mapped target joint: inverse(source bind) * correction * target bind, which only
    // depends on the bind poses.
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    std::vector<int32_t> follows(nt, -1);
    std::vector<glm::quat> bind_turn(nt, identity);
    for (size_t u = 0; u < nt; ++u) {
        if (!valid(map[u], ns)) continue;
        follows[u] = map[u];
        // With the sampled rotation `now` in front, now * inverse(source bind) is the turn the
        // source joint has made since its bind pose, and that turn is applied to the corrected
        // target bind. At the source's bind pose the two cancel, leaving correction * target bind.
        bind_turn[u] = glm::inverse(rig::rotation_of(a.world[map[u]])) * corrections[u] *
                       rig::rotation_of(b.world[u]);
    }
    glm::mat4 hips_space(1.0f);
    glm::vec3 target_hips_bind(0.0f);
    glm::vec3 source_hips_bind(0.0f);
    if (source_hips >= 0) {
        const int32_t p = target.joints[target_hips].parent;
        // Translation keys are relative to the parent, so the hips' model-space position goes
        // through the inverse of the parent's rest matrix. Hips without a parent keep the
        // identity.
        if (valid(p, nt)) hips_space = glm::inverse(b.rest[p]);
        target_hips_bind = glm::vec3(b.world[target_hips][3]);
        source_hips_bind = glm::vec3(a.world[source_hips][3]);
    }

    std::vector<glm::quat> global(nt, identity);
    std::vector<glm::quat> last(nt, identity);
    for (size_t key = 0; key < times.size(); ++key) {
        evaluator.set_time(times[key]);
        for (int32_t u : order) {
            const int32_t p = target.joints[u].parent;
            const glm::quat parent = valid(p, nt) ? global[p] : identity;
            if (follows[u] < 0) {
                global[u] = glm::normalize(parent * target.joints[u].rotation);
            } else {
                const glm::quat now = rig::rotation_of(evaluator.joint_matrix(follows[u]));
                global[u] = glm::normalize(now * bind_turn[u]);
            }
            // A joint without a channel still needed its global rotation above, because its
            // children's local rotations are taken relative to it.
            if (channel_of[u] < 0) continue;
            glm::quat local = glm::normalize(glm::inverse(parent) * global[u]);
            // Keep consecutive keys in one hemisphere so blending takes the short arc.
            if (key > 0 && glm::dot(local, last[u]) < 0.0f) local = -local;
            last[u] = local;
            out->channels[channel_of[u]].values.emplace_back(local.x, local.y, local.z, local.w);
        }
        if (hips_channel >= 0) {
            const glm::vec3 moved = glm::vec3(evaluator.joint_matrix(source_hips)[3]) - source_hips_bind;
            const glm::vec3 p = target_hips_bind + moved * k;
            out->channels[hips_channel].values.emplace_back(glm::vec3(hips_space * glm::vec4(p, 1.0f)), 0.0f);
        }
    }
    out->update_duration();
    return out;
}

int32_t borrow_clip_list(const skeleton& source, const clip_list& source_clips,
                         const std::string& source_path, const skeleton& target,
                         clip_list& target_clips, const std::string& target_path, bool replace) {
    // Appending to the list being walked would invalidate the loop's iterators.
    if (&source_clips == &target_clips) return 0;
    const std::vector<int32_t> map = map_joints(source, target);
    if (std::none_of(map.begin(), map.end(), [](int32_t s) { return s >= 0; })) {
        log_error("model_gltf:", target_path, "and", source_path,
                  "are not rigs this can match; no clips borrowed");
        return 0;
    }
    int32_t count = 0;
    for (const auto& clip : source_clips) {
        if (!clip) continue;
        // Clips added earlier in this loop are found as well. Two source clips of one name, both
        // convertible, end as one entry: the first without `replace`, the second with it, and then
        // both are counted.
        const auto same = std::find_if(target_clips.begin(), target_clips.end(),
                                       [&](const auto& c) { return c && c->name == clip->name; });
        const bool exists = same != target_clips.end();
        if (exists && !replace) continue;
        auto made = retarget_clip(*clip, source, target, map);
        if (!made) continue;
        if (exists) {
            *same = std::move(made);
        } else {
            target_clips.push_back(std::move(made));
        }
        ++count;
    }
    return count;
}

}  // namespace orv
