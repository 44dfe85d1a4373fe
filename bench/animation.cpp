// Skeletal animation costs: one animator evaluation per drawn character per frame, and
// one clip re-bake per borrowed clip when a character is dressed.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "engine/model/animator.hpp"
#include "engine/model/retarget.hpp"
#include "engine/model/rig_matching.hpp"
#include "tools/rig_maker.hpp"

namespace {

using namespace quillmere::tools;

// 64 joints: armature, hips, 3 spine, chest, 2 neck, head and its top, clavicles and arms,
// five three-joint fingers per hand, legs with toes, an 8-joint tail.
made_rig rig_64() {
    rig_options o;
    o.armature_root = true;
    o.spine_joints = 3;
    o.neck_joints = 2;
    o.fingers = 5;
    o.finger_segments = 3;
    o.tail_joints = 8;
    o.aligned_bones = true;
    made_rig r = make_humanoid_rig(o);
    if (r.skeleton->joints.size() != 64) throw std::logic_error("the benchmark rig must have 64 joints");
    return r;
}

void animator_update_base_and_layer(benchmark::State& state) {
    const made_rig rig = rig_64();
    orv::animator a(rig.skeleton, {make_swing_clip(rig, "walk"), make_swing_clip(rig, "attack")});
    a.play("walk", true);
    a.play_layer("attack", rig.spine[1], true);
    for (auto _ : state) {
        a.update(1.0f / 60.0f);
        benchmark::DoNotOptimize(a.skin_matrices(0).data());
    }
    state.counters["joints"] = static_cast<double>(rig.skeleton->joints.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(animator_update_base_and_layer)->Unit(benchmark::kMicrosecond);

void retarget_two_second_clip(benchmark::State& state) {
    const made_rig source = rig_64();
    rig_options o;
    o.height = 1.4f;
    o.leg_share = 0.42f;
    o.arm_down_degrees = 45;
    o.spine_joints = 2;
    o.fingers = 5;
    const made_rig target = make_humanoid_rig(o);
    clip_options co;
    co.duration = 2.0f;
    co.keys_per_second = 30.0f;
    const auto clip = make_swing_clip(source, "walk", co);
    const auto map = orv::map_joints(*source.skeleton, *target.skeleton);
    for (auto _ : state) {
        auto made = orv::retarget_clip(*clip, *source.skeleton, *target.skeleton, map);
        benchmark::DoNotOptimize(made.get());
    }
    state.counters["keys"] = static_cast<double>(clip->channels[0].times.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(retarget_two_second_clip)->Unit(benchmark::kMillisecond);

}  // namespace
