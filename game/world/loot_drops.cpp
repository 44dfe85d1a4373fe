/*
 * Keeps the loot chests lying in the world, from placing them on the ground to removing them.
 * Placing refuses empty loot or a bad position, then gets the shared model, settles the height and
 * appends a loot_drop to drops_. Opening hands the contents over and starts a second clock; update
 * advances the clocks and detaches a finished chest's instance from the scene before destroying
 * the chest. Pointers returned by find and the nearest searches last only until update or clear
 * removes that chest.
 */
#include "game/world/loot_drops.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "engine/core/log.hpp"
#include "engine/core/numbers.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/object_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace quillmere {

namespace {

bool holds_something(const loot& contents) { return !contents.items.empty() || contents.coins >= 1; }

}  // namespace

loot_drop::loot_drop(std::int32_t id, std::shared_ptr<orv::gltf_instance_3d> instance, const glm::vec3& position,
                     loot contents)
    : id_(id), instance_(std::move(instance)), position_(position), contents_(std::move(contents)) {
    if (instance_) {
        instance_->set_position(position_);
        instance_->set_scale(glm::vec3(loot_drops::chest_scale));
    }
}

bool loot_drop::is_within(const glm::vec3& point, float r) const {
    const float dx = point.x - position_.x;
    const float dz = point.z - position_.z;
    return r * r >= dx * dx + dz * dz;
}

float loot_drop::advance(float dt) {
    age_ += dt;
    if (taken_) open_time_ += dt;
    return age_;
}

// Opening switches clocks, so age no longer counts: a chest opened at age 9.5 stays until its
// opening has run 1.6 seconds, at about age 11.1.
bool loot_drop::is_finished() const { return taken_ ? open_time_ >= open_seconds : age_ >= lifetime_seconds; }

loot loot_drop::open() {
    if (taken_) return {};
    taken_ = true;
    if (instance_) {
        const auto animator = instance_->animator();
        if (animator) animator->play(loot_drops::open_clip, false);
    }
    loot out = std::move(contents_);
    // A move leaves the coins in place and the item list in an unspecified state, so the contents
    // are reset to read as empty afterwards.
    contents_ = loot{};
    return out;
}

loot_drops::loot_drops(std::shared_ptr<orv::object_3d> scene, std::string root)
    : scene_(std::move(scene)), root_(std::move(root)) {}

// The scene is torn down with the set: chests are not detached one by one.
loot_drops::~loot_drops() = default;

bool loot_drops::load_chest_model() {
    // Loaded on first need and shared by later chests. A failed load is not remembered, so the
    // next placing tries again.
    if (chest_model_) return true;
    try {
        chest_model_ = std::make_shared<orv::model_gltf>(root_ + "/" + chest_model_file);
    } catch (const std::exception& e) {
        orv::log_error("loot: could not load", chest_model_file, ":", e.what());
        return false;
    }
    return true;
}

loot_drop* loot_drops::place(const glm::vec3& position, const loot& contents, bool keep_without_model) {
    if (!holds_something(contents)) return nullptr;
    // A place that is not a number cannot be stood on, asked of the ground or drawn.
    if (!orv::finite(position)) return nullptr;

    std::shared_ptr<orv::gltf_instance_3d> instance;
    if (load_chest_model()) instance = chest_model_->make_gltf_instance();
    // spawn gives up without a model, while spawn_with_id keeps the drop so that it can still be
    // found and opened by its server id.
    if (!instance && !keep_without_model) return nullptr;

    glm::vec3 at = position;
    if (ground_) {
        const float h = ground_->height_at(at.x, at.z);
        // Where the terrain gives no finite height, the caller's own y is kept.
        if (std::isfinite(h)) at.y = h;
    }
    if (instance) {
        if (scene_) scene_->add_child(instance);
        instance->set_render_layer(chest_render_layer);
    }

    const std::int32_t id = next_id_;
    // After the largest value the counter returns to 1 and not 0, because spawn returns 0 for
    // nothing placed.
    next_id_ = next_id_ == std::numeric_limits<std::int32_t>::max() ? 1 : next_id_ + 1;
    drops_.push_back(std::make_unique<loot_drop>(id, std::move(instance), at, contents));
    return drops_.back().get();
}

std::int32_t loot_drops::spawn(const glm::vec3& position, const loot& contents) {
    const loot_drop* placed = place(position, contents, false);
    return placed ? placed->id() : 0;
}

std::int32_t loot_drops::spawn_with_id(std::int32_t server_id, const glm::vec3& position, const loot& contents,
                                       bool lootable) {
    // The chest just placed is relabelled, never an older one that happens to carry its local id.
    loot_drop* placed = place(position, contents, true);
    if (!placed) return 0;
    placed->set_id(server_id);
    placed->set_lootable(lootable);
    return server_id;
}

void loot_drops::take(std::int32_t id) {
    loot_drop* drop = find(id);
    if (drop) drop->open();
}

void loot_drops::detach(const loot_drop& drop) {
    const auto instance = drop.model_instance();
    if (instance && scene_) scene_->remove_child(instance);
}

void loot_drops::update(float dt) {
    // A NaN, infinite or negative step counts as 0, which keeps it out of the summed clocks.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    for (const auto& drop : drops_) drop->advance(dt);
    // The stable form keeps the survivors in placing order, which decides between repeated ids in
    // find and ties in nearest. Finished chests move to the tail and still exist while they are
    // detached.
    const auto finished = std::stable_partition(drops_.begin(), drops_.end(),
                                                [](const std::unique_ptr<loot_drop>& drop) { return !drop->is_finished(); });
    for (auto it = finished; it != drops_.end(); ++it) detach(**it);
    drops_.erase(finished, drops_.end());
}

void loot_drops::clear() {
    for (const auto& drop : drops_) detach(*drop);
    drops_.clear();
}

loot_drop* loot_drops::find(std::int32_t id) {
    // Ids can repeat, as spawn_with_id does not check for a clash; the earliest placed match wins.
    for (const auto& drop : drops_) {
        if (drop->id() == id) return drop.get();
    }
    return nullptr;
}

const loot_drop* loot_drops::find(std::int32_t id) const {
    for (const auto& drop : drops_) {
        if (drop->id() == id) return drop.get();
    }
    return nullptr;
}

loot_drop* loot_drops::nearest(const glm::vec3& point, bool lootable_only) {
    loot_drop* best = nullptr;
    float best_distance = 0.0f;
    for (const auto& drop : drops_) {
        if (drop->is_taken() || (lootable_only && !drop->is_lootable())) continue;
        const glm::vec3 at = drop->position();
        const float d = (point.x - at.x) * (point.x - at.x) + (point.z - at.z) * (point.z - at.z);
        // Comparing squared ground distances avoids a root: the limit is 9 for a reach of 3, edge
        // included. The strict < leaves a tie with the earlier chest.
        if (d <= reach * reach && (!best || d < best_distance)) {
            best = drop.get();
            best_distance = d;
        }
    }
    return best;
}

loot_drop* loot_drops::nearest_drop(const glm::vec3& point) { return nearest(point, false); }

loot_drop* loot_drops::nearest_lootable(const glm::vec3& point) { return nearest(point, true); }

}  // namespace quillmere
