/*
 * Builds two small levels a slice per call and sways a camera over the selected one. What a slot
 * already holds tells load_slice its next step: without a world, build_world reads the level; with
 * props left, some are added; after that the character stage is made. The stage comes last, so a
 * ready slot also has its scene, world and camera, which update uses unchecked. A level that
 * cannot be read marks its slot failed: loading ends there, but the slot does not become ready.
 */
#include "game/ui/side_stages.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/core/log.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/ui/character_stage.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_loading.hpp"

namespace quillmere {

namespace {

struct stage_level {
    const char* side;
    const char* level;
};
// The order matters: choose_side and build_world use the position here as the slot index, so
// "smorcs" must stay at 1.
constexpr std::array<stage_level, 2> stage_levels{{{"humans", "stages/humans"}, {"smorcs", "stages/smorcs"}}};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Defined here because the unique_ptr members need character_stage and level_scene as complete
// types, which the header only declares.
side_stage_slot::side_stage_slot() = default;
side_stage_slot::~side_stage_slot() = default;
side_stage_slot::side_stage_slot(side_stage_slot&&) noexcept = default;
side_stage_slot& side_stage_slot::operator=(side_stage_slot&&) noexcept = default;

bool is_big_prop(const level_prop& prop) {
    // Of the scale only x counts: a prop scaled 2, 12, 2 outside "buildings/" is not big.
    return prop.model.starts_with("buildings/") || prop.scale.x >= 10.0f;
}

void sort_big_props_first(std::vector<level_prop>& props) {
    // Stable, so small a, big B, small c, big D becomes B, D, a, c.
    std::stable_sort(props.begin(), props.end(),
                     [](const level_prop& a, const level_prop& b) { return is_big_prop(a) && !is_big_prop(b); });
}

side_stages::side_stages(std::shared_ptr<orv::shader>&& shader, wardrobe* clothes, std::string asset_root,
                         std::string levels_folder)
    : shader_(std::move(shader)),
      wardrobe_(clothes),
      asset_root_(std::move(asset_root)),
      levels_folder_(std::move(levels_folder)) {
    for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].side = stage_levels[i].side;
}

side_stages::~side_stages() { release(); }

void side_stages::choose_side(const std::string& side) { selected_ = side == "smorcs" ? 1 : 0; }

void side_stages::clear_avatars() {
    for (auto& slot : slots_)
        if (slot.stage) slot.stage->clear_avatar();
}

void side_stages::update(float dt) {
    side_stage_slot& slot = slots_[selected_];
    if (!slot.ready()) return;
    // One clock for both slots, running only while the selected one is ready, so a change of side
    // carries the sway on. Yaw swings between -1.6 and 1.6 in about 30 seconds, pitch between -3.5
    // and -2.5 in about 48.
    time_ += dt;
    slot.world->animate(dt);
    slot.camera->set_yaw(1.6f * std::sin(0.21f * time_));
    slot.camera->set_pitch(0.5f * std::sin(0.13f * time_ + 1.0f) - 3.0f);
    slot.camera->update(dt);
}

bool side_stages::load_next_slice() {
    const std::int64_t t0 = now_ns();
    bool finished = load_slice(slots_[selected_]);
    // A slot left half loaded by a change of side keeps its next_prop and goes on from there
    // later.
    if (finished) finished = load_slice(slots_[1 - selected_]);
    const std::int64_t elapsed = now_ns() - t0;
    if (elapsed > 100'999'999) orv::log_success("character stage: a slice took", elapsed / 1'000'000, "ms");
    return finished;
}

bool side_stages::build_world(side_stage_slot& slot, std::size_t index) {
    const char* name = stage_levels[index].level;
    level stage_level;
    try {
        stage_level = load_level(levels_folder_ + "/" + name + ".json");
    } catch (const std::exception& e) {
        orv::log_error("character stage: could not load", name, "--", e.what());
        slot.failed = true;
        // True means finished, not loaded, so load_next_slice can go on to the other slot.
        return true;
    }
    slot.pending_props = std::move(stage_level.props);
    // Cut before the sort, so what is dropped is the tail of the level's own order, big props
    // included.
    slot.pending_props.resize(built_count(slot.pending_props.size(), max_level_props, "props"));
    stage_level.props.clear();
    slot.next_prop = 0;
    sort_big_props_first(slot.pending_props);
    // The stage shows no creatures, townsfolk or portals.
    stage_level.monster_slots.clear();
    stage_level.npcs.clear();
    stage_level.portals.clear();

    slot.scene = std::make_shared<orv::scene_3d>();
    slot.scene->set_shader(shader_);
    slot.world.reset();
    slot.world = std::make_unique<level_scene>(slot.scene, asset_root_);
    slot.world->build(stage_level, {});

    slot.spot = stage_level.spawns.empty() ? glm::vec3(0.0f) : stage_level.spawns.front().position;
    slot.clear_colour = stage_level.sky.horizon;
    // The spawn gives x and z; where there is terrain, its height replaces the spawn's y.
    if (const auto terrain = slot.world->terrain()) slot.spot.y = terrain->height_at(slot.spot.x, slot.spot.z);

    auto camera = std::make_shared<orv::third_person_camera>();
    camera->set_fov(45.0f);
    camera->set_near(0.1f);
    // At least 600, else 50 past the fog's end: fog ending at 700 gives 750.
    camera->set_far(std::max(600.0f, 50.0f + stage_level.fog.far));
    camera->set_pitch_limits(-30.0f, 60.0f);
    camera->set_min_distance(0.5f);
    camera->set_ground_clearance(0.2f);
    camera->set_return_speed(400.0f);
    camera->set_target_height(0.55f);
    camera->set_distance(4.9f);
    camera->set_yaw(0.0f);
    camera->set_pitch(-3.0f);
    camera->set_target(slot.spot);
    camera->update(1.0f);
    slot.scene->set_camera(camera);
    slot.camera = std::move(camera);
    return false;
}

bool side_stages::load_slice(side_stage_slot& slot) {
    if (slot.ready() || slot.failed) return true;
    // The index comes from the slot's address, so slot must be an element of slots_.
    if (!slot.world) return build_world(slot, static_cast<std::size_t>(&slot - slots_.data()));

    const auto& props = slot.pending_props;
    if (slot.next_prop < props.size()) {
        const std::int64_t t0 = now_ns();
        // Adds at least one prop a call. A big one ends the slice at once; small ones follow each
        // other until 6 ms have passed or none is left. Even the last prop returns false, as the
        // stage still needs a slice of its own.
        for (;;) {
            const level_prop& added = props[slot.next_prop];
            slot.world->add_prop(added);
            ++slot.next_prop;
            if (is_big_prop(added) || slot.next_prop >= props.size() || is_big_prop(props[slot.next_prop]) ||
                now_ns() - t0 > 5'999'999)
                return false;
        }
    }
    slot.stage = character_stage::make_for_level(std::shared_ptr<orv::scene_3d>(slot.scene), wardrobe_, asset_root_,
                                                 slot.spot, -75.0f);
    slot.pending_props.clear();
    slot.pending_props.shrink_to_fit();
    return true;
}

void side_stages::release() {
    for (auto& slot : slots_) {
        // The stage and world go before the scene they were built on. With next_prop back at 0 and
        // no world, the next load starts from the level file, except in a failed slot, whose mark
        // stays.
        slot.stage.reset();
        slot.world.reset();
        slot.pending_props.clear();
        slot.pending_props.shrink_to_fit();
        slot.next_prop = 0;
        slot.camera.reset();
        slot.scene.reset();
    }
}

}  // namespace quillmere
