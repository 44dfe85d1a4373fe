/*
 * Takes built objects back out of the scene and answers index-based questions about props and
 * townsfolk. The lists run in parallel: an entry in props_ pairs with the same index in
 * prop_boxes_, and townsfolk_ with townsfolk_lifts_, so code that edits one list has to edit its
 * partner. unload() runs both clearing methods and then drops the terrain. Entries may be empty
 * pointers, so they are tested before use.
 */
#include "game/world/builder/level_scene.hpp"

#include <cmath>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace quillmere {

void report_progress(const progress_callback& progress, float fraction, const char* text) {
    if (progress) progress(fraction, text);
}

level_scene::level_scene(std::shared_ptr<orv::scene_3d> scene, std::string folder)
    : scene_(std::move(scene)), folder_(std::move(folder)) {}

level_scene::~level_scene() = default;

// Terrain, wall, blocker boxes and monster previews stay, so content can be made again on the same
// ground.
void level_scene::clear_content() {
    const auto take_out = [this](std::vector<std::shared_ptr<orv::object_3d>>& list) {
        for (const auto& object : list) {
            if (object) scene_->remove_child(object);
        }
        list.clear();
    };
    take_out(props_);
    take_out(townsfolk_);
    take_out(spinning_);
    take_out(water_objects_);
    // A light is taken out both as a child and as a point light; its flame is a separate child and
    // needs its own removal.
    for (const auto& light : light_objects_) {
        if (light.light) {
            scene_->remove_child(light.light);
            scene_->remove_point_light(light.light);
        }
        if (light.flame) scene_->remove_child(light.flame);
    }
    townsfolk_lifts_.clear();
    prop_boxes_.clear();
    light_objects_.clear();
}

void level_scene::clear_horizon_wall() {
    for (const auto& piece : wall_pieces_) scene_->remove_child(piece);
    wall_pieces_.clear();
}

void level_scene::unload() {
    level_assets_.restart();
    clear_content();
    clear_horizon_wall();
    if (terrain_) {
        terrain_->clear_scatter();
        scene_->remove_child(terrain_);
        terrain_.reset();
    }
}

std::shared_ptr<orv::render_object_3d> level_scene::npc_drawable(std::size_t i) const {
    if (i >= townsfolk_.size()) return nullptr;
    return std::dynamic_pointer_cast<orv::render_object_3d>(townsfolk_[i]);
}

std::shared_ptr<orv::object_3d> level_scene::prop_drawable(std::size_t i) const {
    return i < props_.size() ? props_[i] : nullptr;
}

// Later props move down one place, so indices held from before the call go stale: after removing
// prop 1 of 4, the old prop 2 is found at 1.
void level_scene::remove_prop(std::size_t i) {
    if (i >= props_.size()) return;
    if (props_[i]) scene_->remove_child(props_[i]);
    props_.erase(props_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < prop_boxes_.size()) prop_boxes_.erase(prop_boxes_.begin() + static_cast<std::ptrdiff_t>(i));
}

void level_scene::play_npc_clip(std::size_t i, const std::string& clip) {
    if (i >= townsfolk_.size() || !townsfolk_[i] || clip.empty()) return;
    const auto instance = std::dynamic_pointer_cast<orv::gltf_instance_3d>(townsfolk_[i]);
    if (!instance) return;
    if (const auto animator = instance->animator()) animator->play(clip, true);
}

// The lift raises only an npc marked on_ground; an index without a lift yet gets the bare ground
// position.
glm::vec3 level_scene::townsfolk_position(const level_npc& npc, std::size_t i) const {
    glm::vec3 position = terrain_ ? terrain_->on_ground(npc.position) : npc.position;
    if (npc.on_ground && i < townsfolk_lifts_.size()) position.y += townsfolk_lifts_[i];
    return position;
}

void level_scene::place_townsfolk(const std::vector<level_npc>& npcs) {
    for (std::size_t i = 0; i < townsfolk_.size() && i < npcs.size(); ++i) {
        if (!townsfolk_[i]) continue;
        townsfolk_[i]->set_rotation(glm::vec3(0.0f, npcs[i].facing, 0.0f));
        townsfolk_[i]->set_position(townsfolk_position(npcs[i], i));
    }
}

// Compares exactly, without a tolerance, so the smallest edit counts as a change. An empty
// snapshot also answers false.
bool level_scene::heights_unchanged() const {
    if (!terrain_ || heights_snapshot_.empty()) return false;
    const auto& grid = terrain_->heights();
    if (grid.size() != heights_snapshot_.size()) return false;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // A NaN sample never equals anything, its own snapshot included.
        if (!(grid[i] == heights_snapshot_[i])) return false;
    }
    return true;
}

}  // namespace quillmere
