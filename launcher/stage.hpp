#pragma once
// The launcher's background: a level of the game seen through a slowly drifting camera, with
// snow in winter. It loads in steps, one per frame, so the window keeps drawing meanwhile: the
// first step reads the level and builds it without props, later steps add the props, big ones
// first and alone, small ones for a few milliseconds each. Main thread only.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "game/world/level/level.hpp"

namespace orv {
class shader;
class scene_3d;
class third_person_camera;
class particle_emitter;
}  // namespace orv

namespace quillmere {
class level_scene;
}

namespace quillmere::launcher {

// From 15 October to 14 March inclusive; months outside 3..10 count as winter.
bool is_winter(int month, int day);

// A prop the stage adds in a step of its own: a building, or anything scaled up 10 times or more.
bool is_big_prop(const level_prop& prop);

// "stages/launcher_winter" or "stages/launcher".
const char* stage_level_name(bool winter);

class launcher_stage {
public:
    // Small props are added for at most this long per step (at least one per step).
    static constexpr std::chrono::nanoseconds default_step_budget{5'999'999};

    launcher_stage(std::shared_ptr<orv::shader> shader, std::string assets_folder, std::string levels_folder, bool winter);
    ~launcher_stage();
    launcher_stage(const launcher_stage&) = delete;
    launcher_stage& operator=(const launcher_stage&) = delete;

    // One loading step; true once loading has ended (loaded or failed).
    bool load_step();
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    std::shared_ptr<orv::scene_3d> scene() const { return scene_; }
    glm::vec3 clear_color() const { return clear_color_; }
    // Advances the loaded stage: its animated objects and the camera. Nothing before `loaded`.
    void update(float dt);
    // The camera's pose for the current time.
    void place_camera();

    float time() const { return time_; }
    std::shared_ptr<orv::third_person_camera> camera() const { return camera_; }
    std::shared_ptr<orv::particle_emitter> snow() const { return snow_; }
    const level_scene* world() const { return world_.get(); }
    // Props already added to the world.
    std::size_t props_added() const { return next_prop_; }
    void set_step_budget(std::chrono::nanoseconds budget) { step_budget_ = budget; }

private:
    void first_step();
    void add_props();

    std::shared_ptr<orv::shader> shader_;
    std::string assets_folder_;
    std::string levels_folder_;
    bool winter_ = false;
    std::shared_ptr<orv::scene_3d> scene_;
    std::shared_ptr<orv::third_person_camera> camera_;
    std::shared_ptr<orv::particle_emitter> snow_;
    std::unique_ptr<level_scene> world_;
    std::vector<level_prop> pending_;
    std::size_t next_prop_ = 0;
    glm::vec3 clear_color_{0.6f, 0.6f, 0.6f};
    bool started_ = false;
    bool loaded_ = false;
    bool failed_ = false;
    float time_ = 0.0f;
    std::chrono::nanoseconds step_budget_ = default_step_budget;
};

}  // namespace quillmere::launcher
