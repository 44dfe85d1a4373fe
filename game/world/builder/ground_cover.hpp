#pragma once
// Grass tufts over the terrain around the hero, in square chunks built on demand. Each chunk's
// random numbers are seeded by its coordinates, so a chunk dropped and built again looks the
// same. Main thread only.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

namespace orv {
class scene_3d;
class terrain_3d;
class mesh_instance_3d;
}  // namespace orv

namespace quillmere {

struct chunk_key {
    std::int32_t x = 0;  // column: world x from 6x to 6x + 6
    std::int32_t z = 0;  // row
    auto operator<=>(const chunk_key&) const = default;
};

class ground_cover {
public:
    static constexpr float chunk_size = 6.0f;
    static constexpr std::int32_t build_window = 4;  // chunks on each side of the hero's
    static constexpr float build_radius = 22.0f;
    static constexpr float drop_radius = 28.0f;
    static constexpr int builds_per_update = 6;
    static constexpr int tufts_per_chunk = 7;
    static constexpr int blades_per_tuft = 9;
    static constexpr float slope_limit = 0.8f;   // least normal y that grows grass
    static constexpr float paint_limit = 0.35f;  // blocking paint weight from which nothing grows

    explicit ground_cover(std::shared_ptr<orv::scene_3d>&& scene);
    // Takes every chunk out of the scene first.
    ~ground_cover();
    ground_cover(const ground_cover&) = delete;
    ground_cover& operator=(const ground_cover&) = delete;

    // Drops every chunk; the paint layers that block grass are read from the new terrain now.
    void set_terrain(std::shared_ptr<orv::terrain_3d>&& terrain);
    // Builds at most builds_per_update chunks near the centre (x and z only), then drops those
    // beyond drop_radius. Nothing without a scene or terrain.
    void update(const glm::vec3& centre);

    void clear();
    // Flat enough and not painted with a path, dirt, sand, rock or snow layer.
    bool accepts(float x, float z) const;
    // Empty when no tuft of the chunk grew.
    std::shared_ptr<orv::mesh_instance_3d> build_chunk(std::int32_t x, std::int32_t z) const;

    // Every chunk built and not yet dropped; an empty entry is a chunk without grass.
    const std::map<chunk_key, std::shared_ptr<orv::mesh_instance_3d>>& chunks() const { return chunks_; }
    const std::vector<bool>& blocking_layers() const { return blocking_layers_; }

private:
    std::shared_ptr<orv::scene_3d> scene_;
    std::shared_ptr<orv::terrain_3d> terrain_;
    std::vector<bool> blocking_layers_;
    std::map<chunk_key, std::shared_ptr<orv::mesh_instance_3d>> chunks_;
};

// The chunk holding a world coordinate (floor division by the chunk size).
std::int32_t chunk_of(float coordinate);
// Seed of a chunk's generator: a hash of its coordinates.
std::uint32_t chunk_seed(std::int32_t x, std::int32_t z);

}  // namespace quillmere
