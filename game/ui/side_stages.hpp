#pragma once
// A living background for the hero screen per side: a small stage level is read and built in
// slices while the front screen shows (the level first, then its props, big ones first), and
// once complete the hero stands in it as a level-mode character stage under a swaying camera.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/world/level/level.hpp"

namespace orv {
class scene_3d;
class shader;
class third_person_camera;
}  // namespace orv

namespace quillmere {

class character_stage;
class level_scene;
class wardrobe;

struct side_stage_slot {
    std::string side;
    std::shared_ptr<orv::scene_3d> scene;
    std::shared_ptr<orv::third_person_camera> camera;
    std::unique_ptr<level_scene> world;
    std::unique_ptr<character_stage> stage;
    std::vector<level_prop> pending_props;
    std::uint64_t next_prop = 0;
    glm::vec3 spot{0.0f};
    glm::vec3 clear_colour{0.6f, 0.6f, 0.6f};
    bool failed = false;

    side_stage_slot();
    ~side_stage_slot();
    side_stage_slot(side_stage_slot&&) noexcept;
    side_stage_slot& operator=(side_stage_slot&&) noexcept;

    bool ready() const { return stage != nullptr; }
};

// Buildings and props scaled 10 or more: they go in first so the stage looks whole early.
bool is_big_prop(const level_prop& prop);
// Big props first, each group in the level's order.
void sort_big_props_first(std::vector<level_prop>& props);

class side_stages {
public:
    side_stages(std::shared_ptr<orv::shader>&& shader, wardrobe* clothes, std::string asset_root,
                std::string levels_folder);
    ~side_stages();
    side_stages(const side_stages&) = delete;
    side_stages& operator=(const side_stages&) = delete;

    // Slot 1 for exactly "smorcs", else slot 0.
    void choose_side(const std::string& side);
    bool ready() const { return slots_[selected_].ready(); }
    std::shared_ptr<orv::scene_3d> scene() const { return slots_[selected_].scene; }
    glm::vec3 clear_color() const { return slots_[selected_].clear_colour; }
    character_stage* stage() const { return slots_[selected_].stage.get(); }
    void clear_avatars();
    // Camera sway and level animation of the selected slot, once it is ready.
    void update(float dt);
    // One slice of loading: the selected slot first, then the other when it is finished.
    // True when the last slot worked on is finished.
    bool load_next_slice();
    void release();

    std::size_t selected() const { return selected_; }
    const side_stage_slot& slot(std::size_t i) const { return slots_[i]; }
    float time() const { return time_; }

private:
    bool load_slice(side_stage_slot& slot);
    bool build_world(side_stage_slot& slot, std::size_t index);

    std::shared_ptr<orv::shader> shader_;
    wardrobe* wardrobe_ = nullptr;
    std::string asset_root_;
    std::string levels_folder_;
    std::array<side_stage_slot, 2> slots_;
    std::size_t selected_ = 0;
    float time_ = 0.0f;
};

}  // namespace quillmere
