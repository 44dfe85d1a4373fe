#pragma once
// Turns a loaded level into engine objects inside one scene, remembers everything it added so
// the next build can take it out again, and answers the game's questions about the built level.
// Main thread only.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "game/world/builder/blocker_box.hpp"
#include "game/world/level/level.hpp"

namespace orv {
class scene_3d;
class object_3d;
class render_object_3d;
class mesh_instance_3d;
class terrain_3d;
class model;
class model_gltf;
class texture;
class point_light;
class particle_emitter;
}  // namespace orv

namespace quillmere {

using progress_callback = std::function<void(float fraction, const std::string& text)>;
// Calls the callback when there is one.
void report_progress(const progress_callback& progress, float fraction, const char* text);

// Rest-pose bounds in the model's own space; all zero without vertices.
struct model_box {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

struct level_light_object {
    std::string name;  // the level light's id
    std::shared_ptr<orv::point_light> light;
    glm::vec3 position{0.0f};
    float base_range = 0.0f;
    float phase = 0.0f;
    bool flicker = false;
    std::shared_ptr<orv::particle_emitter> flame;  // empty without a flame
};

// What the builder accepts of a level's terrain: larger values are held here, with a yellow line
// (a 2048 grid is already a mesh of 4.2 million vertices).
inline constexpr std::int32_t max_terrain_resolution = 2048;
inline constexpr float max_terrain_size = 100000.0f;
std::int32_t bounded_terrain_resolution(std::int32_t resolution);
// NaN and infinity count as too large.
float bounded_terrain_size(float size);

class level_scene {
public:
    level_scene(std::shared_ptr<orv::scene_3d> scene, std::string folder);
    // Removes nothing: what was built stays in the scene until the scene lets it go.
    ~level_scene();
    level_scene(const level_scene&) = delete;
    level_scene& operator=(const level_scene&) = delete;

    // Takes the last level out of the scene; caches, previews, blockers and the snapshot stay.
    void unload();
    void clear_content();
    void clear_horizon_wall();

    std::shared_ptr<orv::terrain_3d> terrain() const { return terrain_; }
    std::shared_ptr<orv::render_object_3d> npc_drawable(std::size_t i) const;
    std::shared_ptr<orv::object_3d> prop_drawable(std::size_t i) const;
    std::size_t prop_count() const { return props_.size(); }
    const std::vector<blocker_box>& prop_boxes() const { return prop_boxes_; }
    const std::vector<blocker_box>& blocker_boxes() const { return blocker_boxes_; }
    void remove_prop(std::size_t i);
    void play_npc_clip(std::size_t i, const std::string& clip);
    glm::vec3 townsfolk_position(const level_npc& npc, std::size_t i) const;
    void place_townsfolk(const std::vector<level_npc>& npcs);
    // The terrain still holds the heights the last terrain build made from its noise.
    bool heights_unchanged() const;
    const std::vector<float>& heights_snapshot() const { return heights_snapshot_; }

    // Terrain step: a new terrain from the level's block, levelled under the wall, in the scene.
    void build_terrain(const level_terrain& terrain, const progress_callback& progress);
    void apply_terrain_textures(const level_terrain& terrain);
    // The builder's copy of the level's wall block, read by the terrain and wall steps.
    void set_horizon_wall(const level_horizon_wall& settings) { horizon_wall_ = settings; }
    const level_horizon_wall& horizon_wall() const { return horizon_wall_; }
    // Horizon-wall step: replaces the wall pieces from the settings, terrain and terrain size.
    void rebuild_horizon_wall();
    const std::vector<std::shared_ptr<orv::mesh_instance_3d>>& horizon_wall_pieces() const { return wall_pieces_; }

    // Models and textures by asset path, loaded at most once per builder; failures cached empty.
    std::shared_ptr<orv::model> load_model(const std::string& path);
    std::shared_ptr<orv::texture> load_texture(const std::string& path);
    std::shared_ptr<orv::model_gltf> rigged_model(const std::string& path);
    std::vector<std::string> clip_names(const std::string& path);
    model_box model_bounds(const std::string& path);
    // Half extents (x, z) of the model's lower part.
    std::array<float, 2> model_footprint(const std::string& path);

    const std::string& folder() const { return folder_; }
    std::shared_ptr<orv::scene_3d> scene() const { return scene_; }

private:
    std::shared_ptr<orv::scene_3d> scene_;
    std::string folder_;
    std::shared_ptr<orv::terrain_3d> terrain_;
    std::vector<std::shared_ptr<orv::object_3d>> monster_previews_;
    std::vector<std::shared_ptr<orv::mesh_instance_3d>> wall_pieces_;
    level_horizon_wall horizon_wall_{};
    std::vector<float> heights_snapshot_;
    float terrain_size_ = 0.0f;
    std::map<std::string, std::shared_ptr<orv::model>> model_cache_;
    std::map<std::string, std::shared_ptr<orv::texture>> texture_cache_;
    std::vector<std::shared_ptr<orv::object_3d>> props_;
    std::vector<std::shared_ptr<orv::object_3d>> townsfolk_;
    std::vector<float> townsfolk_lifts_;
    std::vector<std::shared_ptr<orv::object_3d>> spinning_;
    std::vector<std::shared_ptr<orv::object_3d>> water_objects_;
    std::vector<blocker_box> prop_boxes_;
    std::vector<blocker_box> blocker_boxes_;
    std::map<std::string, std::array<float, 2>> footprint_cache_;
    std::map<std::string, model_box> bounds_cache_;
    std::vector<level_light_object> light_objects_;
    float time_ = 0.0f;
    bool lights_on_ = true;
};

}  // namespace quillmere
