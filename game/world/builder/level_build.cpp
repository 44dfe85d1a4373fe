/*
 * Builds a whole level in a fixed order, or only its content or its terrain again. Terrain comes
 * before scenery because props are set down on it, and the horizon wall is rebuilt after each
 * terrain build.
 */
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

void level_scene::build(const level& level, const progress_callback& progress) {
    report_progress(progress, 0.0f, "Unloading the last level");
    unload();
    // Runs after the unload, since dropping a cache entry frees memory only once the old scene has
    // let go of the object.
    make_room_for(level);
    set_horizon_wall(level.horizon_wall);
    build_terrain(level.terrain, progress);
    if (level.horizon_wall.enabled) report_progress(progress, 0.18f, "Loading the horizon wall");
    rebuild_horizon_wall();
    add_scenery(level.props, progress);
    report_progress(progress, 0.72f, "Loading lights");
    add_lights(level.lights);
    add_townsfolk(level.npcs, progress);
    report_progress(progress, 0.96f, "Loading portals and water");
    add_portals(level.portals);
    add_water(level.water);
    add_blockers(level.blockers);
    apply_fog(level.fog, level.fog_bank, level.sky);
    apply_sky(level.sky);
    apply_sun(level.lighting);
}

// Keeps terrain, fog, sky and sun, and adds the rest in the same order as build.
void level_scene::rebuild_content(const level& level) {
    clear_content();
    add_scenery(level.props, nullptr);
    add_lights(level.lights);
    add_townsfolk(level.npcs, nullptr);
    add_portals(level.portals);
    add_water(level.water);
    add_blockers(level.blockers);
}

void level_scene::rebuild_terrain(const level_terrain& terrain) {
    if (terrain_) {
        terrain_->clear_scatter();
        scene_->remove_child(terrain_);
        terrain_.reset();
    }
    build_terrain(terrain, nullptr);
    rebuild_horizon_wall();
}

}  // namespace quillmere
