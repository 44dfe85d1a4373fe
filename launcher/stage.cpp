/*
 * Loads a scenery-only level a piece at a time, so the window keeps drawing meanwhile, and then
 * animates it under a slowly drifting camera. The first load_step call reads the level and builds
 * the scene without its props, later calls add the props in batches, and one last call frees the
 * list and marks the stage loaded. Until then update does nothing. A failure in the first step is
 * logged and ends the loading for good.
 */
#include "launcher/stage.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <string_view>
#include <utility>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_loading.hpp"

namespace quillmere::launcher {

namespace {

// The point the drifting camera always looks at.
constexpr glm::vec3 look_at{-3.0f, 3.0f, -40.0f};
constexpr float radians_to_degrees = 57.29578f;

}  // namespace

// Winter runs from 15 October to 14 March, both days included: (10, 14) is false, (10, 15) true,
// (3, 14) true and (3, 15) false. Months count from 1.
bool is_winter(int month, int day) {
    if (month < 3 || month > 10) return true;
    if (month == 10) return day >= 15;
    if (month == 3) return day <= 14;
    return false;
}

bool is_big_prop(const level_prop& prop) {
    return std::string_view(prop.model).starts_with("buildings/") || prop.scale.x >= 10.0f;
}

const char* stage_level_name(bool winter) { return winter ? "stages/launcher_winter" : "stages/launcher"; }

launcher_stage::launcher_stage(std::shared_ptr<orv::shader> shader, std::string assets_folder, std::string levels_folder,
                               bool winter)
    : shader_(std::move(shader)),
      assets_folder_(std::move(assets_folder)),
      levels_folder_(std::move(levels_folder)),
      winter_(winter) {}

launcher_stage::~launcher_stage() = default;

// True means there is nothing more to do, after success and failure alike; loaded() tells them
// apart. Three big props and a few quick small ones take six calls: the first step, one for each
// big prop, one for the small ones and the last to finish.
bool launcher_stage::load_step() {
    if (loaded_ || failed_) return true;
    if (!started_) {
        started_ = true;
        try {
            first_step();
        } catch (const std::exception& e) {
            // The reason may quote the file's own bytes.
            orv::log_error("launcher: could not load", stage_level_name(winter_), "--", orv::printable(e.what()));
            failed_ = true;
            return true;
        }
        return false;
    }
    if (next_prop_ < pending_.size()) {
        add_props();
        return false;
    }
    pending_.clear();
    pending_.shrink_to_fit();
    loaded_ = true;
    return true;
}

void launcher_stage::first_step() {
    level lv = load_level(levels_folder_ + "/" + stage_level_name(winter_) + ".json");
    // Taken out before build sees the level, so that the props can be added later in steps. The
    // clear then leaves lv.props surely empty, which a move alone need not do for every type.
    pending_ = std::move(lv.props);
    lv.props.clear();
    next_prop_ = 0;
    // Big props come first, so the large shapes are in place early; within each group the level's
    // order is kept.
    std::stable_partition(pending_.begin(), pending_.end(), is_big_prop);
    // The stage shows scenery only.
    lv.monster_slots.clear();
    lv.npcs.clear();
    lv.portals.clear();

    scene_ = std::make_shared<orv::scene_3d>();
    scene_->set_shader(shader_);
    world_ = std::make_unique<level_scene>(scene_, assets_folder_);
    world_->build(lv, nullptr);
    clear_color_ = lv.sky.horizon;

    camera_ = std::make_shared<orv::third_person_camera>();
    camera_->set_fov(45.0f);
    camera_->set_near(0.1f);
    // At least 600, and 50 past the end of the fog: a fog end of 700 gives 750.
    camera_->set_far(std::max(600.0f, lv.fog.far + 50.0f));
    camera_->set_pitch_limits(-60.0f, 60.0f);
    camera_->set_min_distance(0.5f);
    camera_->set_ground_clearance(0.0f);
    camera_->set_return_speed(400.0f);
    camera_->set_target_height(0.0f);
    place_camera();
    camera_->snap();
    scene_->set_camera(camera_);

    if (winter_) {
        snow_ = std::make_shared<orv::particle_emitter>();
        snow_->set_style(orv::particle_emitter::falling);
        snow_->set_colours(glm::vec3(0.92f, 0.95f, 1.0f), glm::vec3(1.0f, 1.0f, 1.0f));
        snow_->set_count(3200);
        snow_->set_radius(11.0f);
        snow_->set_speed(1.6f);
        snow_->set_lifetime(12.0f);
        snow_->set_size(0.32f);
        snow_->set_intensity(1.6f);
        snow_->set_position(glm::vec3(0.0f, 0.0f, -6.0f));
        scene_->add_child(snow_);
    }
}

// Needs at least one pending prop, which load_step checks. A big prop takes a whole step; small
// ones go on until the list ends or the budget is spent. The clock is read after each small prop,
// so a step can overrun by the last one's time.
void launcher_stage::add_props() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const level_prop& prop = pending_[next_prop_];
        world_->add_prop(prop);
        ++next_prop_;
        if (is_big_prop(prop)) return;
        if (next_prop_ >= pending_.size()) return;
        if (is_big_prop(pending_[next_prop_])) return;
        if (std::chrono::steady_clock::now() - start > step_budget_) return;
    }
}

void launcher_stage::place_camera() {
    if (!camera_) return;
    const float t = time_;
    // Two sways with unrelated periods, 48 and about 57 seconds, keep the drift from visibly
    // repeating.
    const float a = std::sin(2.0f * std::numbers::pi_v<float> * t / 48.0f);
    const float b = std::sin(0.11f * t);
    const float dx = -4.0f - 2.4f * a;
    const float dy = -0.6f - 0.25f * b;
    const float dz = -43.0f;
    // Never zero, because dz is fixed at -43, so the divisions below hold. At t = 0 the offset
    // (-4, -0.6, -43) gives a length of about 43.2, a yaw of 5.3 degrees and a pitch of 0.8, far
    // inside the limits of 60.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    camera_->set_target(look_at);
    camera_->set_distance(length);
    camera_->set_yaw(std::atan2(-dx / length, -dz / length) * radians_to_degrees);
    camera_->set_pitch(std::asin(-dy / length) * radians_to_degrees);
}

void launcher_stage::update(float dt) {
    if (!loaded_) return;
    time_ += dt;
    world_->animate(dt);
    // Comes before the camera's own update, so that it works with this frame's target and angles.
    place_camera();
    camera_->update(dt);
}

}  // namespace quillmere::launcher
