/*
 * Decides which joint of one humanoid rig drives which joint of another, from the joint hierarchy
 * and bind positions, without reading joint names. bind_pose reduces a skeleton to its skinned
 * joints, find_humanoid picks out hips, spine, head, arms and legs, and map_joints pairs those
 * parts between two rigs. limb_corrections then uses such a map to make up for limbs that point
 * differently in the two bind poses. Joints are named by index throughout, with -1 for none.
 */
#include "engine/model/rig_matching.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <glm/gtc/constants.hpp>

#include "engine/core/log.hpp"

namespace orv {

namespace rig {

namespace {

bool valid(int32_t j, size_t n) { return j >= 0 && static_cast<size_t>(j) < n; }

// Sort key that orders NaN (from a broken bind matrix) below everything, keeping the
// comparators a strict weak order; a NaN there would let std::sort run off the list.
float sort_key(float v) { return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v; }

// Parent links with every cycle broken: the link that closes a loop is dropped, so walking
// up from any joint ends at -1. Returns how many links were dropped.
size_t acyclic_parents(const skeleton& rig, std::vector<int32_t>& up, int32_t& first_bad) {
    const size_t n = rig.joints.size();
    up.assign(n, -1);
    for (size_t j = 0; j < n; ++j) {
        if (valid(rig.joints[j].parent, n)) up[j] = rig.joints[j].parent;
    }
    std::vector<char> state(n, 0);  // 0 unseen, 1 on the current path, 2 done
    std::vector<int32_t> path;
    size_t dropped = 0;
    for (size_t start = 0; start < n; ++start) {
        if (state[start] != 0) continue;
        path.clear();
        int32_t x = static_cast<int32_t>(start);
        // Climbs until a root or a joint met before. Meeting one still in state 1 means this path
        // closed a loop: with parents 0 to 1, 1 to 2 and 2 to 0, the path is 0, 1, 2 and the link
        // of joint 2 is cut. Meeting state 2 only joins a path already cleared.
        while (x != -1 && state[x] == 0) {
            state[x] = 1;
            path.push_back(x);
            x = up[x];
        }
        if (x != -1 && state[x] == 1) {
            if (dropped++ == 0) first_bad = path.back();
            up[path.back()] = -1;
        }
        for (int32_t p : path) state[p] = 2;
    }
    return dropped;
}

// Descendant counts and mean heights over the skinned hierarchy, found bottom-up.
struct subtree_measures {
    std::vector<int32_t> desc;
    std::vector<float> mean_y;
};

// Each joint's mean height covers itself and its skinned descendants: a joint at y = 1 with one
// leaf child at y = 2 has desc 1 and mean 1.5. Unskinned joints are not in the walk and keep desc
// 0.
subtree_measures measure(const bind_pose& pose) {
    const size_t n = pose.world.size();
    subtree_measures m;
    m.desc.assign(n, 0);
    std::vector<float> sum_y(n, 0.0f);
    std::vector<int32_t> count(n, 1);
    std::vector<int32_t> order;
    order.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        if (pose.skinned[j] && pose.parent[j] == -1) order.push_back(static_cast<int32_t>(j));
    }
    // The list grows while it is read, so it is indexed rather than iterated. Parents come before
    // children, and the reverse pass below can add finished totals upwards.
    for (size_t i = 0; i < order.size(); ++i) {
        for (int32_t c : pose.children[order[i]]) order.push_back(c);
    }
    for (size_t j = 0; j < n; ++j) sum_y[j] = pose.world[j][3].y;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int32_t p = pose.parent[*it];
        if (p < 0) continue;
        m.desc[p] += m.desc[*it] + 1;
        sum_y[p] += sum_y[*it];
        count[p] += count[*it];
    }
    m.mean_y.resize(n);
    for (size_t j = 0; j < n; ++j) m.mean_y[j] = sum_y[j] / static_cast<float>(count[j]);
    return m;
}

// The first child wins a tie; a leaf gives -1, which ends follow_chain.
int32_t largest_child(const bind_pose& pose, const subtree_measures& m, int32_t j) {
    int32_t best = -1;
    for (int32_t c : pose.children[j]) {
        if (best < 0 || m.desc[c] > m.desc[best]) best = c;
    }
    return best;
}

std::vector<int32_t> follow_chain(const bind_pose& pose, const subtree_measures& m,
                                  int32_t start, size_t limit) {
    std::vector<int32_t> chain;
    int32_t cur = start;
    while (cur >= 0) {
        chain.push_back(cur);
        if (chain.size() >= limit) break;
        cur = largest_child(pose, m, cur);
    }
    return chain;
}

}  // namespace

bind_pose::bind_pose(const skeleton& rig) {
    const size_t n = rig.joints.size();
    world.assign(n, glm::mat4(1.0f));
    skinned.assign(n, false);
    parent.assign(n, -1);
    children.assign(n, {});

    size_t repeats = 0;
    for (int32_t j : walk_joints(rig, rig.roots, false, "rig:", &repeats)) {
        const int32_t p = rig.joints[j].parent;
        const glm::mat4 local = rig.joints[j].local_matrix();
        // Uses the parent's finished matrix, so the walk has to reach parents first.
        world[j] = valid(p, n) ? world[p] * local : local;
    }
    // Keeps the pose made from the joints' own transforms before skin bind matrices replace
    // entries of `world`. retarget_clip needs it for the space the hips' parent sets up.
    rest = world;

    for (const skin& s : rig.skins) {
        for (size_t i = 0; i < s.joints.size(); ++i) {
            const int32_t j = s.joints[i];
            if (!valid(j, n)) continue;
            skinned[j] = true;
            // Inverting the inverse bind matrix gives the joint's bind matrix. A joint in several
            // skins takes the last one listed, and a joint beyond the end of the matrix list keeps
            // its walked pose but still counts as skinned.
            if (i < s.inverse_bind_matrices.size()) world[j] = glm::inverse(s.inverse_bind_matrices[i]);
        }
    }

    std::vector<int32_t> up;
    int32_t first_bad = -1;
    const size_t dropped = acyclic_parents(rig, up, first_bad);
    if (dropped > 0) {
        log_error("rig: joint graph is not a tree:", repeats + dropped,
                  "bad joint links skipped, a parent loop at joint", first_bad);
    } else if (repeats > 0) {
        log_error("rig: joint graph is not a tree:", repeats, "repeated joint links skipped");
    }
    for (size_t j = 0; j < n; ++j) {
        if (!skinned[j]) continue;
        // The nearest skinned ancestor becomes the parent, so plain nodes in between vanish:
        // skinned A, plain B, skinned C gives C the parent A. The climb ends only because
        // acyclic_parents has cut every loop.
        int32_t a = up[j];
        while (a != -1 && !skinned[a]) a = up[a];
        parent[j] = a;
        if (a != -1) children[a].push_back(static_cast<int32_t>(j));
    }
}

// Distance from the hips to the end of the head chain, or of the spine when there is no head.
// Chain lengths are divided by it so that rigs of different size compare; 1 stands in when an end
// is lacking or the distance is nearly zero.
float bind_pose::body_scale(const humanoid& body) const {
    const int32_t top = !body.head.empty() ? body.head.back()
                        : !body.spine.empty() ? body.spine.back()
                                              : -1;
    const size_t n = world.size();
    if (!valid(top, n) || !valid(body.hips, n)) return 1.0f;
    const float d = glm::distance(position(body.hips), position(top));
    return d > 1e-4f ? d : 1.0f;
}

// The hips are the skinned root with the most descendants, and need three children or more: the
// two with the lowest mean height start the legs, the highest starts the spine. A rig that does
// not fit gives an empty humanoid, which map_joints refuses.
humanoid find_humanoid(const bind_pose& pose) {
    const size_t n = pose.world.size();
    const subtree_measures m = measure(pose);
    auto x = [&](int32_t j) { return pose.world[j][3].x; };

    int32_t hips = -1;
    for (size_t j = 0; j < n; ++j) {
        if (!pose.skinned[j] || pose.parent[j] != -1) continue;
        if (hips < 0 || m.desc[j] > m.desc[hips]) hips = static_cast<int32_t>(j);
    }
    if (hips < 0) return {};
    std::vector<int32_t> kids = pose.children[hips];
    if (kids.size() < 3) return {};
    // Mean height of the whole subtree is used because the children themselves may sit at almost
    // the same height around the hips.
    std::sort(kids.begin(), kids.end(),
              [&](int32_t a, int32_t b) { return sort_key(m.mean_y[a]) > sort_key(m.mean_y[b]); });

    humanoid body;
    body.hips = hips;
    const int32_t leg_a = kids[kids.size() - 2];
    const int32_t leg_b = kids[kids.size() - 1];
    const bool a_plus = x(leg_a) > x(leg_b);
    const int32_t leg_plus = a_plus ? leg_a : leg_b;
    const int32_t leg_minus = a_plus ? leg_b : leg_a;

    int32_t cur = kids.front();
    // Climbs the largest child until the chest: a joint with three or more children, or with two
    // on opposite sides of it in x. A chain that ends in a leaf, or whose ninth joint is still no
    // chest, is not a humanoid.
    while (true) {
        body.spine.push_back(cur);
        const auto& ch = pose.children[cur];
        if (ch.size() > 2) break;
        if (ch.size() == 2 && (x(ch[0]) - x(cur)) * (x(ch[1]) - x(cur)) < 0.0f) break;
        if (ch.empty() || body.spine.size() > 8) return {};
        cur = largest_child(pose, m, cur);
    }

    // The chest has at least two children here, so the outermost ones in x, first and last after
    // the sort, are two different arms.
    std::vector<int32_t> top = pose.children[body.spine.back()];
    std::sort(top.begin(), top.end(), [&](int32_t a, int32_t b) { return sort_key(x(a)) > sort_key(x(b)); });
    body.arm_plus_x = follow_chain(pose, m, top.front(), 4);
    body.arm_minus_x = follow_chain(pose, m, top.back(), 4);
    if (top.size() >= 3) {
        const float chest_x = x(body.spine.back());
        float best = 1e30f;
        int32_t head = -1;
        // Among the children between the arms, the one nearest the chest in x starts the head:
        // with the chest at 0 and children at 0.2, 0.01 and -0.2, it is the one at 0.01.
        for (size_t i = 1; i + 1 < top.size(); ++i) {
            const float d = std::fabs(x(top[i]) - chest_x);
            if (d < best) {
                best = d;
                head = top[i];
            }
        }
        if (head >= 0) body.head = follow_chain(pose, m, head, 2);
    }
    body.leg_plus_x = follow_chain(pose, m, leg_plus, 4);
    body.leg_minus_x = follow_chain(pose, m, leg_minus, 4);
    return body;
}

// Gives each joint the stretch of chain from itself to the next, in body scales. Bones of 0.3 and
// 0.2 at scale 1 give 0 to 0.3, 0.3 to 0.5, and 0.5 to 0.6: the last joint has no bone, so it gets
// half the previous one, and at least 0.02.
std::vector<span> chain_spans(const bind_pose& pose, const std::vector<int32_t>& chain,
                              float scale) {
    const size_t n = chain.size();
    std::vector<span> spans(n);
    if (n == 0) return spans;
    if (n == 1) {
        spans[0] = {0.0f, 0.1f};
        return spans;
    }
    std::vector<float> s(n, 0.0f);
    for (size_t i = 1; i < n; ++i) {
        s[i] = s[i - 1] + glm::distance(pose.position(chain[i]), pose.position(chain[i - 1])) / scale;
    }
    for (size_t i = 0; i + 1 < n; ++i) spans[i] = {s[i], s[i + 1]};
    spans[n - 1] = {s[n - 1], s[n - 1] + std::max(0.02f, 0.5f * (s[n - 1] - s[n - 2]))};
    return spans;
}

glm::quat rotation_of(const glm::mat4& m) {
    glm::mat3 r(m);
    for (int c = 0; c < 3; ++c) {
        const float len = glm::length(r[c]);
        // Scale must come out before quat_cast, which expects a pure rotation; a zero column is
        // left alone to avoid dividing by zero.
        if (len > 0.0f) r[c] /= len;
    }
    return glm::normalize(glm::quat_cast(r));
}

// Both vectors must have unit length, since their dot product is used as the cosine of the angle.
glm::quat shortest_arc(const glm::vec3& from, const glm::vec3& to) {
    const float cos_theta = glm::dot(from, to);
    if (cos_theta >= 1.0f - FLT_EPSILON) return {1.0f, 0.0f, 0.0f, 0.0f};
    // Opposite vectors have no cross product to turn about, so any perpendicular axis serves. The
    // x axis steps in when `from` lies along z.
    if (cos_theta < -1.0f + FLT_EPSILON) {
        glm::vec3 axis = glm::cross(glm::vec3(0, 0, 1), from);
        if (glm::dot(axis, axis) < FLT_EPSILON) axis = glm::cross(glm::vec3(1, 0, 0), from);
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const glm::vec3 axis = glm::cross(from, to);
    // s is twice the cosine of half the angle, which gives the half-angle quaternion without
    // trigonometry: at 90 degrees s is about 1.414 and w about 0.707.
    const float s = std::sqrt((1.0f + cos_theta) * 2.0f);
    const float inv = 1.0f / s;
    return {s * 0.5f, axis.x * inv, axis.y * inv, axis.z * inv};
}

// Holds one rotation per target joint, turning its bind-pose bone onto the direction of the
// matching source bone. Joints outside the arms and legs keep the identity.
std::vector<glm::quat> limb_corrections(const bind_pose& source, const bind_pose& target,
                                        const humanoid& target_body,
                                        const std::vector<int32_t>& map) {
    std::vector<glm::quat> out(target.world.size(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    const humanoid source_body = find_humanoid(source);
    const size_t ns = source.world.size();
    auto mapped = [&](int32_t t) {
        return valid(t, map.size()) && valid(t, out.size()) && valid(map[t], ns) ? map[t] : -1;
    };

    auto segment = [&](const std::vector<int32_t>& chain, size_t k) {
        const int32_t a = chain[k];
        const int32_t b = chain[k + 1];
        const int32_t sa = mapped(a);
        const int32_t sb = mapped(b);
        if (sa < 0 || sb < 0) return;
        const glm::vec3 dt = target.position(b) - target.position(a);
        const glm::vec3 ds = source.position(sb) - source.position(sa);
        const float lt = glm::length(dt);
        const float ls = glm::length(ds);
        // Written as negated comparisons so that a NaN length also stops here, before the
        // divisions.
        if (!(lt > 1e-6f) || !(ls > 1e-6f)) return;
        out[a] = shortest_arc(dt / lt, ds / ls);
    };

    auto limb = [&](const std::vector<int32_t>& chain, bool arm) {
        const size_t n = chain.size();
        if (n == 0) return;
        for (int32_t j : chain) {
            if (!valid(j, out.size())) return;
        }
        size_t k0 = 0;
        // The first arm joint is left uncorrected when it is unmapped or driven by the first joint
        // of a source arm. A fully mapped chain of four then gets its own corrections at joints 1
        // and 2, and joint 3 copies joint 2.
        if (arm) {
            const int32_t s0 = mapped(chain[0]);
            const bool source_arm_start =
                (!source_body.arm_plus_x.empty() && s0 == source_body.arm_plus_x.front()) ||
                (!source_body.arm_minus_x.empty() && s0 == source_body.arm_minus_x.front());
            if (s0 < 0 || source_arm_start) k0 = 1;
        }
        if (k0 + 1 < n) segment(chain, k0);
        for (size_t k = k0 + 1; k < n; ++k) {
            // The last joint has no bone to measure, and one with an unmapped end cannot be
            // compared, so both take over the correction of the joint before. The end test comes
            // first because chain[k + 1] does not exist there.
            if (k == n - 1 || mapped(chain[k]) < 0 || mapped(chain[k + 1]) < 0) {
                out[chain[k]] = out[chain[k - 1]];
            } else {
                segment(chain, k);
            }
        }
    };

    limb(target_body.arm_plus_x, true);
    limb(target_body.arm_minus_x, true);
    limb(target_body.leg_plus_x, false);
    limb(target_body.leg_minus_x, false);
    return out;
}

}  // namespace rig

namespace {

// Chains of equal length pair joint by joint. Otherwise each target joint takes the source joint
// whose span overlaps its own most, or the one with the nearest start if none overlaps. Source
// joints are used in order and at most once; target joints left over stay unmapped.
void pair_chains(std::vector<int32_t>& map, const rig::bind_pose& source_pose,
                 const std::vector<int32_t>& s, float source_scale,
                 const rig::bind_pose& target_pose, const std::vector<int32_t>& t,
                 float target_scale) {
    const size_t ns = s.size();
    const size_t nt = t.size();
    if (ns == nt) {
        for (size_t i = 0; i < nt; ++i) map[t[i]] = s[i];
        return;
    }
    if (ns == 0 || nt == 0) return;
    const auto ss = rig::chain_spans(source_pose, s, source_scale);
    const auto ts = rig::chain_spans(target_pose, t, target_scale);
    const auto sn = static_cast<std::ptrdiff_t>(ns);
    const auto tn = static_cast<std::ptrdiff_t>(nt);
    std::ptrdiff_t g = 0;
    for (std::ptrdiff_t i = 0; i < tn && g < sn; ++i) {
        // Holds back enough source joints for the targets still to come. With four source and
        // three target joints, the first target may take only source 0 or 1. A shorter source
        // chain cannot serve all, so its first choices are open to the end.
        const std::ptrdiff_t last = sn - tn + i;
        const std::ptrdiff_t h = last >= 0 ? std::max(g, last) : sn - 1;
        std::ptrdiff_t choice = g;
        if (h >= g) {
            float best_overlap = 0.0f;
            float best_distance = 1e30f;
            for (std::ptrdiff_t j = g; j <= h; ++j) {
                const float overlap = std::min(ss[j].end, ts[i].end) - std::max(ss[j].start, ts[i].start);
                const float distance = std::fabs(ts[i].start - ss[j].start);
                if (overlap > best_overlap) {
                    choice = j;
                    best_overlap = overlap;
                    best_distance = distance;
                } else if (!(best_overlap > 0.0f) && !(overlap > 0.0f) && distance < best_distance) {
                    choice = j;
                    best_distance = distance;
                }
            }
        }
        map[t[i]] = s[choice];
        g = choice + 1;
    }
}

}  // namespace

// The map has one entry per target joint and stays all -1 when either rig is no humanoid, which
// borrow_clip_list reports as rigs that do not match.
std::vector<int32_t> map_joints(const skeleton& source, const skeleton& target) {
    std::vector<int32_t> map(target.joints.size(), -1);
    const rig::bind_pose sp(source);
    const rig::bind_pose tp(target);
    const rig::humanoid sh = rig::find_humanoid(sp);
    const rig::humanoid th = rig::find_humanoid(tp);
    if (sh.hips < 0 || th.hips < 0 || sh.spine.empty() || th.spine.empty()) return map;

    map[th.hips] = sh.hips;
    const size_t m = std::min(sh.spine.size(), th.spine.size());
    // Spines pair from the bottom, but the chests always pair with each other: three source and
    // five target joints map targets 0, 1 and 4 to sources 0, 1 and 2, leaving 2 and 3 unmapped.
    for (size_t i = 0; i + 2 <= m; ++i) map[th.spine[i]] = sh.spine[i];
    map[th.spine.back()] = sh.spine.back();

    const float source_scale = sp.body_scale(sh);
    const float target_scale = tp.body_scale(th);
    pair_chains(map, sp, sh.head, source_scale, tp, th.head, target_scale);
    pair_chains(map, sp, sh.leg_plus_x, source_scale, tp, th.leg_plus_x, target_scale);
    pair_chains(map, sp, sh.leg_minus_x, source_scale, tp, th.leg_minus_x, target_scale);
    pair_chains(map, sp, sh.arm_plus_x, source_scale, tp, th.arm_plus_x, target_scale);
    pair_chains(map, sp, sh.arm_minus_x, source_scale, tp, th.arm_minus_x, target_scale);
    return map;
}

// The same product as bind_turn in retarget_clip, for a single joint. Both bind poses and all
// corrections are rebuilt on every call, so it is costly inside a loop. An unmapped joint or an
// index out of range gives the identity.
glm::quat retarget_rotation(const skeleton& source, const skeleton& target,
                            const std::vector<int32_t>& map, int32_t target_joint) {
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    if (target_joint < 0 || static_cast<size_t>(target_joint) >= map.size()) return identity;
    const int32_t s = map[target_joint];
    if (s < 0 || static_cast<size_t>(s) >= source.joints.size() ||
        static_cast<size_t>(target_joint) >= target.joints.size()) {
        return identity;
    }
    const rig::bind_pose sp(source);
    const rig::bind_pose tp(target);
    const rig::humanoid th = rig::find_humanoid(tp);
    const auto corrections = rig::limb_corrections(sp, tp, th, map);
    const glm::quat rs = rig::rotation_of(sp.world[s]);
    const glm::quat rt = rig::rotation_of(tp.world[target_joint]);
    return glm::normalize(glm::inverse(rs) * corrections[target_joint] * rt);
}

}  // namespace orv
