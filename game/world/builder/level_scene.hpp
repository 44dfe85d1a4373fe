#pragma once
// Turns a loaded level into engine objects inside one scene, remembers everything it added so
// the next build can take it out again, and answers the game's questions about the built level.
// Main thread only.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "game/world/builder/blocker_box.hpp"
#include "game/world/builder/level_bounds.hpp"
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
struct ray;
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

// Map image sizes are held to 16..1024, the colour map's own limits.
std::int32_t bounded_map_size(std::int32_t size);
// The terrain step's work on a terrain just made at the block's (held) size and resolution: noise,
// colours or layers, walk bound, cliff, paint, the textures through `apply_textures`, and the
// sculpted heights, reporting as it goes. The levelling under the wall follows it.
void shape_level_terrain(orv::terrain_3d& terrain, const level_terrain& block, const progress_callback& progress,
                         const std::function<void()>& apply_textures);
// The model an npc is drawn with: its own, else its villager kind's; empty for an unknown kind.
const std::string& townsfolk_model_path(const level_npc& npc);
// The map image of a terrain (level_scene::bake_map_image), with the first max_level_water areas.
std::vector<std::uint8_t> bake_map_image(const orv::terrain_3d& terrain, std::int32_t size,
                                         const std::vector<level_water>& water);

class level_scene {
public:
    level_scene(std::shared_ptr<orv::scene_3d> scene, std::string folder);
    // Removes nothing: what was built stays in the scene until the scene lets it go.
    ~level_scene();
    level_scene(const level_scene&) = delete;
    level_scene& operator=(const level_scene&) = delete;

    // Unloads the last level, then builds this one step by step, reporting before the slow steps.
    void build(const level& level, const progress_callback& progress);
    // Everything but the terrain, the horizon wall, fog, sky and sun, made again.
    void rebuild_content(const level& level);
    // A new terrain from the block, and the horizon wall on it.
    void rebuild_terrain(const level_terrain& terrain);

    // Takes the last level out of the scene; caches, previews, blockers and the snapshot stay.
    // The count of the level's models and textures starts again.
    void unload();
    // What the models and textures asked for since the last unload make, in values of four bytes.
    std::int64_t level_asset_values() const { return level_assets_.values(); }
    // What the models and textures the caches keep make, in values of four bytes: all of them, and
    // those the level built last neither names nor asked for. A build first drops the least
    // recently used of the latter until they fit one level's budget (max_level_asset_values).
    std::int64_t kept_asset_values() const { return kept_values(false); }
    std::int64_t kept_for_other_levels() const { return kept_values(true); }
    void clear_content();
    void clear_horizon_wall();

    std::shared_ptr<orv::terrain_3d> terrain() const { return terrain_; }
    std::shared_ptr<orv::render_object_3d> npc_drawable(std::size_t i) const;
    std::shared_ptr<orv::object_3d> prop_drawable(std::size_t i) const;
    std::size_t prop_count() const { return props_.size(); }
    const std::vector<blocker_box>& prop_boxes() const { return prop_boxes_; }
    const std::vector<blocker_box>& blocker_boxes() const { return blocker_boxes_; }
    // Replaces the blocker boxes (of the first max_level_blockers), each stood on the ground when
    // there is a terrain.
    void add_blockers(const std::vector<level_blocker>& blockers);
    // Props, then blockers and props again when there are blockers.
    glm::vec3 push_out_of_blockers(const glm::vec3& position, float radius) const;
    // Nearest prop or blocker box entered before max_distance; distance is max_distance without a hit.
    bool ray_hits_blocker(const orv::ray& ray, float max_distance, float& distance) const;
    void remove_prop(std::size_t i);
    // Scenery step: one prop and one box per record, appended, with a report before each.
    void add_scenery(const std::vector<level_prop>& records, const progress_callback& progress);
    // One prop at the end of both lists; an empty entry and a zero box when its model is missing.
    void add_prop(const level_prop& prop);
    void place_prop(std::size_t i, const level_prop& prop);
    void update_prop_box(std::size_t i, const level_prop& prop);
    void place_props(const std::vector<level_prop>& records);
    void play_npc_clip(std::size_t i, const std::string& clip);
    glm::vec3 townsfolk_position(const level_npc& npc, std::size_t i) const;
    void place_townsfolk(const std::vector<level_npc>& npcs);
    // Townsfolk step: exactly one drawable (empty when the npc cannot be built) and one lift per npc.
    void add_townsfolk(const std::vector<level_npc>& npcs, const progress_callback& progress);
    const std::vector<float>& townsfolk_lifts() const { return townsfolk_lifts_; }
    std::size_t townsfolk_count() const { return townsfolk_.size(); }
    // Replaces the still previews of the monster slots (the first max_level_monster_slots).
    void show_monster_slots(const std::vector<level_monster_slot>& slots);
    const std::vector<std::shared_ptr<orv::object_3d>>& monster_previews() const { return monster_previews_; }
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

    // Lights step: one point light (and a flame when asked) per level light, appended.
    void add_lights(const std::vector<level_light>& lights);
    // The first light object named by the record's id takes its values; its flame is not remade.
    void update_light(const level_light& record);
    // Also the state of lights made later; flames keep burning.
    void set_lights_on(bool on);
    bool lights_on() const { return lights_on_; }
    const std::vector<level_light_object>& light_objects() const { return light_objects_; }
    // One sky dome per scene, kept across builds; only its settings change.
    void apply_sky(const level_sky& settings);
    void apply_fog(const level_fog& fog, const level_fog_bank& bank, const level_sky& sky);
    void apply_sun(const level_lighting& lighting);
    // Turns the portal bands and makes flickering lights waver; dt in seconds.
    void animate(float dt);
    float time() const { return time_; }

    // Portal bands (turned by animate) and water surfaces, appended in level order.
    void add_portals(const std::vector<level_portal>& portals);
    // A new band for entry i that keeps the old one's turn; nothing past the end.
    void update_portal(std::size_t i, const level_portal& portal);
    void add_water(const std::vector<level_water>& areas);
    void rebuild_water(const std::vector<level_water>& areas);
    const std::vector<std::shared_ptr<orv::object_3d>>& spinning_objects() const { return spinning_; }
    const std::vector<std::shared_ptr<orv::object_3d>>& water_objects() const { return water_objects_; }

    // Top-down RGBA picture of the built terrain, shaded by slope, sun shadow and relief, with the
    // water laid over it; size x size pixels, empty without a terrain.
    std::vector<std::uint8_t> bake_map_image(std::int32_t size, const std::vector<level_water>& water) const;

    // Models and textures by asset path, loaded once and kept while they are named by the level
    // being built or fit in what is kept for other levels; failures cached empty for the builder's
    // life. Paths are made lexically normal first, so every spelling of one file is one entry. What
    // a level asks for is counted against max_level_asset_values from one unload to the next; past
    // it a further one is left out (an empty pointer, one yellow line) and not cached. A model is
    // measured as it loads (bounds, footprint), after which only the GPU keeps its vertices.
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
    // Drops the least recently used models and textures the level does not name until what is
    // kept for other levels fits one level's budget; the first step of a build after the unload.
    void make_room_for(const level& level);
    bool named_or_asked(const std::string& counted_key) const;
    std::int64_t kept_values(bool others_only) const;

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
    // What each loaded model and texture makes, in values of four bytes, by cache key.
    std::map<std::string, std::int64_t> model_values_;
    std::map<std::string, std::int64_t> texture_values_;
    // Models and textures asked for since the last unload (keys 'm' or 't' and the cache key).
    level_asset_count level_assets_;
    // When each kept model and texture was last asked for (a count of requests), by cache key.
    std::map<std::string, std::uint64_t> model_used_;
    std::map<std::string, std::uint64_t> texture_used_;
    std::uint64_t asset_requests_ = 0;
    // What the level built last names ('m' or 't' and the cache key), its creatures' models included.
    std::set<std::string> named_;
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
