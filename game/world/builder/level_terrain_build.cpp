/*
 * Builds a level's terrain: the size and resolution are held to their bounds, the block's settings
 * are applied, the ground under the horizon wall is levelled, and only then does the terrain join
 * the scene. horizon_wall_ has to be set beforehand because the levelling reads it. The shaping
 * step receives texture loading as a callback, so it needs no level_scene of its own.
 */
#include <cmath>

#include "engine/core/log.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/horizon_wall.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

void shape_level_terrain(orv::terrain_3d& terrain, const level_terrain& block, const progress_callback& progress,
                         const std::function<void()>& apply_textures) {
    if (block.generated) terrain.set_noise(block.noise);
    if (block.layers.empty()) {
        terrain.set_checker(block.checker_first, block.checker_second);
    } else {
        terrain.set_layers(block.layers);
    }
    terrain.set_bounds_radius(block.bounds_radius);
    if (block.cliff.enabled) terrain.set_cliff(block.cliff.color, block.cliff.angle, block.cliff.blend);
    if (!block.paint_layers.empty()) {
        report_progress(progress, 0.06f, "Loading terrain paint");
        terrain.set_paint_layers(block.paint_layers);
        // Weights go in after the layers they belong to. A refusal is logged and the build carries
        // on.
        if (!block.paint_weights.empty() && !terrain.set_paint_weights(block.paint_weights)) {
            orv::log_error("level: the painted ground does not fit this terrain, so it has been ignored");
        }
    }
    report_progress(progress, 0.09f, "Loading terrain textures");
    apply_textures();
    report_progress(progress, 0.13f, "Loading terrain heights");
    if (!block.heights.empty() && !terrain.set_heights(block.heights)) {
        orv::log_error("level: the sculpted ground does not fit a terrain of", block.resolution, "tiles, so it has been ignored");
    }
}

void level_scene::build_terrain(const level_terrain& block, const progress_callback& progress) {
    report_progress(progress, 0.03f, "Loading terrain data");
    const std::int32_t resolution = bounded_terrain_resolution(block.resolution);
    const float size = bounded_terrain_size(block.size);
    // Assigned before shaping because the texture callback works on terrain_ and returns early
    // while it is empty. The old pointer is simply overwritten, so the previous terrain must
    // already be out of the scene.
    terrain_ = std::make_shared<orv::terrain_3d>(size, resolution);
    terrain_size_ = size;
    shape_level_terrain(*terrain_, block, progress, [this, &block] { apply_terrain_textures(block); });
    // Read before the levelling, which may itself give the terrain a height grid. Only a grid that
    // first appears there is kept as the snapshot; with sculpted heights the snapshot is emptied
    // and heights_unchanged() answers false.
    const bool had_grid = terrain_->has_heights();
    level_ground_under_wall(horizon_wall_, *terrain_);
    if (!had_grid && terrain_->has_heights()) {
        heights_snapshot_ = terrain_->heights();
    } else {
        heights_snapshot_.clear();
    }
    scene_->add_child(terrain_);
}

void level_scene::apply_terrain_textures(const level_terrain& block) {
    if (!terrain_) return;
    // Every terrain setter rebuilds the whole mesh, so calls that would change nothing are left
    // out (a level without textures would otherwise rebuild it nine times here).
    auto base = load_texture(block.base_texture);
    const float tiling = block.base_tiling > 0.01f ? block.base_tiling : 0.01f;
    if (base != terrain_->base_texture() || tiling != terrain_->base_tiling()) {
        terrain_->set_base_texture(std::move(base), block.base_tiling);
    }
    // Goes through all the slots, not just those with a paint layer, so a slot past the last layer
    // is compared as well, with an empty path.
    for (std::uint32_t slot = 0; slot < max_terrain_paint_textures; ++slot) {
        const std::string path = slot < block.paint_layers.size() ? block.paint_layers[slot].texture : std::string{};
        auto texture = load_texture(path);
        if (texture != terrain_->paint_texture(slot)) terrain_->set_paint_texture(slot, std::move(texture));
    }
}

}  // namespace quillmere
