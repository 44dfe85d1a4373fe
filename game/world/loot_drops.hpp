#pragma once
// Loot lying in the world as small chests: placed on the ground with their contents, found near
// the hero, opened once (lid animation, contents handed out) and cleared away after a while.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/world/loot.hpp"

namespace orv {
class gltf_instance_3d;
class model_gltf;
class object_3d;
class terrain_3d;
}  // namespace orv

namespace quillmere {

class loot_drop {
public:
    // A taken chest goes this long after opening; an untaken one this long after placing.
    static constexpr float open_seconds = 1.6f;
    static constexpr float lifetime_seconds = 10.0f;

    // The instance (may be empty) is placed at the point at half size.
    loot_drop(std::int32_t id, std::shared_ptr<orv::gltf_instance_3d> instance, const glm::vec3& position,
              loot contents);

    std::int32_t id() const { return id_; }
    void set_id(std::int32_t value) { id_ = value; }
    glm::vec3 position() const { return position_; }
    const loot& contents() const { return contents_; }
    std::shared_ptr<orv::gltf_instance_3d> model_instance() const { return instance_; }
    bool is_taken() const { return taken_; }
    bool is_lootable() const { return lootable_; }
    void set_lootable(bool value) { lootable_ = value; }
    float age() const { return age_; }
    float open_time() const { return open_time_; }

    // On the ground plane, edge included.
    bool is_within(const glm::vec3& point, float r) const;
    float advance(float dt);
    bool is_finished() const;
    // The contents, once; later calls give empty loot and change nothing.
    loot open();

private:
    std::int32_t id_;
    std::shared_ptr<orv::gltf_instance_3d> instance_;
    glm::vec3 position_;
    loot contents_;
    bool taken_ = false;
    bool lootable_ = true;
    float age_ = 0.0f;
    float open_time_ = 0.0f;
};

class loot_drops {
public:
    static constexpr const char* chest_model_file = "scenery/Chest.glb";
    static constexpr float chest_scale = 0.5f;
    static constexpr std::int32_t chest_render_layer = 1;
    static constexpr const char* open_clip = "Open";
    static constexpr float reach = 3.0f;

    loot_drops(std::shared_ptr<orv::object_3d> scene, std::string root);
    ~loot_drops();
    loot_drops(const loot_drops&) = delete;
    loot_drops& operator=(const loot_drops&) = delete;

    void set_ground(std::shared_ptr<orv::terrain_3d> terrain) { ground_ = std::move(terrain); }
    // A chest the hero may loot; its new local id, 0 when nothing was placed.
    std::int32_t spawn(const glm::vec3& position, const loot& contents);
    // A drop the server reports under its own id; the id, 0 when nothing was placed. Kept (drawn
    // without a model) when the chest model cannot be had.
    std::int32_t spawn_with_id(std::int32_t server_id, const glm::vec3& position, const loot& contents,
                               bool lootable);
    // Opens the first chest with the id and throws its contents away.
    void take(std::int32_t id);
    void update(float dt);
    void clear();

    loot_drop* find(std::int32_t id);
    const loot_drop* find(std::int32_t id) const;
    std::size_t size() const { return drops_.size(); }
    const std::vector<std::unique_ptr<loot_drop>>& drops() const { return drops_; }
    loot_drop* nearest_drop(const glm::vec3& point);
    loot_drop* nearest_lootable(const glm::vec3& point);
    bool has_chest_model() const { return static_cast<bool>(chest_model_); }
    std::int32_t next_id() const { return next_id_; }

private:
    // `keep_without_model`: a chest that cannot be drawn is still placed.
    loot_drop* place(const glm::vec3& position, const loot& contents, bool keep_without_model);
    bool load_chest_model();
    loot_drop* nearest(const glm::vec3& point, bool lootable_only);
    void detach(const loot_drop& drop);

    std::shared_ptr<orv::object_3d> scene_;
    std::shared_ptr<orv::terrain_3d> ground_;
    std::shared_ptr<orv::model_gltf> chest_model_;
    std::string root_;
    std::vector<std::unique_ptr<loot_drop>> drops_;
    std::int32_t next_id_ = 1;
};

}  // namespace quillmere
