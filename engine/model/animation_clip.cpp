/*
 * Turns a time in seconds into a value on a keyframe curve. find_key picks the pair of keys around
 * the time, and one shared sampler mixes their values by the channel's interpolation; the public
 * sample methods choose the vector or rotation rules and convert the result. Indices are held
 * within the value list, so lists of unequal length still give a value. A clip caches its length,
 * so update_duration has to run again after key times change.
 */
#include "engine/model/animation_clip.hpp"

#include <algorithm>

namespace orv {

// With times 0, 1, 3 and t = 2 the bound is index 2, so the result is index 1 and fraction (2 - 1)
// / 2 = 0.5.
animation_channel::key animation_channel::find_key(float t) const {
    const size_t n = times.size();
    if (n < 2) return {};
    if (t <= times.front()) return {};
    // The last pair with fraction 1, not the last key with 0, so that index + 1 is still a key.
    if (t >= times.back()) return {n - 2, 1.0f};
    const auto upper = std::upper_bound(times.begin(), times.end(), t);
    // Unordered times or a NaN time can put the bound anywhere; keep the pair inside the list.
    size_t index = static_cast<size_t>(upper - times.begin());
    index = std::clamp<size_t>(index, 1, n - 1) - 1;
    const float span = times[index + 1] - times[index];
    const float fraction = span > 0.0f ? (t - times[index]) / span : 0.0f;
    return {index, fraction};
}

namespace {

enum class blend { vector, rotation };

// One rule table for all three samplers; rotations differ only in the linear case.
template <blend kind>
glm::vec4 sample(const animation_channel& c, float t) {
    const auto& v = c.values;
    const size_t m = v.size();
    if (m == 0) return kind == blend::rotation ? glm::vec4(0, 0, 0, 1) : glm::vec4(0.0f);
    if (c.times.size() < 2) {
        return (c.interpolation == interpolation::cubic_spline && m != 1) ? v[1] : v[0];
    }
    const auto [index, s] = c.find_key(t);
    switch (c.interpolation) {
        case interpolation::step:
            return v[std::min(index + (s >= 1.0f ? 1 : 0), m - 1)];
        case interpolation::cubic_spline: {
            const size_t i = index;
            // Key i fills v[3i] to v[3i + 2], and the curve also needs the next key's in-tangent
            // and value, up to v[3i + 4]. Tangents are per second, hence the factor dt.
            if (3 * i + 4 < m) {
                const float dt = c.times[i + 1] - c.times[i];
                const float s2 = s * s;
                const float s3 = s2 * s;
                const float h00 = 2 * s3 - 3 * s2 + 1;
                const float h10 = s3 - 2 * s2 + s;
                const float h01 = -2 * s3 + 3 * s2;
                const float h11 = s3 - s2;
                return h00 * v[3 * i + 1] + h10 * dt * v[3 * i + 2] + h01 * v[3 * i + 4] +
                       h11 * dt * v[3 * i + 3];
            }
            return v[std::min(3 * i + 1, m - 1)];
        }
        default:
            if (index + 1 < m) {
                const glm::vec4& a = v[index];
                const glm::vec4& b = v[index + 1];
                if (kind == blend::rotation && c.interpolation == interpolation::linear) {
                    const glm::quat qa(a.w, a.x, a.y, a.z);
                    const glm::quat qb(b.w, b.x, b.y, b.z);
                    const glm::quat q = glm::slerp(qa, qb, s);
                    return {q.x, q.y, q.z, q.w};
                }
                return (1.0f - s) * a + s * b;
            }
            return v[m - 1];
    }
}

}  // namespace

glm::vec3 animation_channel::sample_vec3(float t) const {
    return glm::vec3(sample<blend::vector>(*this, t));
}

glm::vec4 animation_channel::sample_vec4(float t) const { return sample<blend::vector>(*this, t); }

glm::quat animation_channel::sample_rotation(float t) const {
    const glm::vec4 r = sample<blend::rotation>(*this, t);
    // Component-wise mixes of rotations do not keep unit length, so the result is normalised here.
    return glm::normalize(glm::quat(r.w, r.x, r.y, r.z));
}

void animation_clip::update_duration() {
    duration = 0.0f;
    for (const auto& c : channels) {
        if (!c.times.empty()) duration = std::max(duration, c.times.back());
    }
}

std::vector<std::string> clip_names(const std::vector<std::shared_ptr<animation_clip>>& clips) {
    std::vector<std::string> names;
    names.reserve(clips.size());
    // Empty entries are kept so that a name's position equals its clip's index.
    for (const auto& c : clips) names.push_back(c ? c->name : std::string());
    return names;
}

}  // namespace orv
