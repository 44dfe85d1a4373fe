#include <algorithm>
#include <exception>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/texture.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_paths.hpp"

namespace quillmere {

namespace {

// Shared by both caches: an empty path is nothing, a known path is answered from the cache
// (failures included), anything else is made once, and a throw becomes one red line.
template <typename Object, typename Make>
std::shared_ptr<Object> cached_load(std::map<std::string, std::shared_ptr<Object>>& cache, const std::string& folder,
                                    const std::string& path, Make make) {
    if (path.empty()) return nullptr;
    if (const auto found = cache.find(path); found != cache.end()) return found->second;
    std::shared_ptr<Object> made;
    if (!stays_under_asset_root(path)) {
        // A level must not reach files outside the asset folder.
        orv::log_error("level: could not load", printable(path), ":", "the path leads outside the asset folder");
    } else {
        try {
            made = make(folder + "/" + path);
        } catch (const std::exception& e) {
            orv::log_error("level: could not load", printable(path), ":", printable(e.what()));
        }
    }
    cache.emplace(path, made);
    return made;
}

struct box_accumulator {
    glm::vec3 low{1e30f};
    glm::vec3 high{-1e30f};
    bool any = false;
    void add(const glm::vec3& p) {
        low = glm::min(low, p);
        high = glm::max(high, p);
        any = true;
    }
    model_box box() const { return any ? model_box{low, high} : model_box{}; }
};

}  // namespace

std::shared_ptr<orv::model> level_scene::load_model(const std::string& path) {
    return cached_load(model_cache_, folder_, path, [](const std::string& full) -> std::shared_ptr<orv::model> {
        return std::make_shared<orv::model_gltf>(full);
    });
}

std::shared_ptr<orv::texture> level_scene::load_texture(const std::string& path) {
    return cached_load(texture_cache_, folder_, path, [](const std::string& full) {
        return std::make_shared<orv::texture>(full, true, orv::texture::filter_mipmapped);
    });
}

std::shared_ptr<orv::model_gltf> level_scene::rigged_model(const std::string& path) {
    const auto model = load_model(path);
    if (!model) return nullptr;
    auto gltf = std::dynamic_pointer_cast<orv::model_gltf>(model);
    if (!gltf) orv::log_error("level:", printable(path), "has no rig -- monsters, npcs and the player must be glTF");
    return gltf;
}

std::vector<std::string> level_scene::clip_names(const std::string& path) {
    const auto model = rigged_model(path);
    return model ? model->clip_names() : std::vector<std::string>{};
}

model_box level_scene::model_bounds(const std::string& path) {
    if (const auto found = bounds_cache_.find(path); found != bounds_cache_.end()) return found->second;
    box_accumulator box;
    const auto model = load_model(path);
    if (const auto gltf = std::dynamic_pointer_cast<orv::model_gltf>(model)) {
        const auto instance = gltf->make_gltf_instance();
        const auto animator = instance ? instance->animator() : nullptr;
        if (animator) animator->update(0.0f);
        for (const auto& primitive : gltf->primitives()) {
            if (!primitive.mesh) continue;
            const bool rigid = primitive.skin < 0 && animator && primitive.node >= 0;
            const glm::mat4 matrix = rigid ? animator->joint_matrix(primitive.node) : glm::mat4(1.0f);
            for (const auto& v : primitive.mesh->vertices()) box.add(glm::vec3(matrix * glm::vec4(v.position, 1.0f)));
        }
    } else if (model && model->multimesh()) {
        for (const auto& part : model->multimesh()->parts()) {
            if (!part) continue;
            for (const auto& v : part->vertices()) box.add(v.position);
        }
    }
    const model_box result = box.box();
    bounds_cache_.emplace(path, result);
    return result;
}

std::array<float, 2> level_scene::model_footprint(const std::string& path) {
    if (const auto found = footprint_cache_.find(path); found != footprint_cache_.end()) return found->second;
    std::array<float, 2> result{0.0f, 0.0f};
    const auto model = load_model(path);
    const auto multimesh = model ? model->multimesh() : nullptr;
    if (multimesh && !multimesh->parts().empty()) {
        float lo = 1e30f;
        float hi = -1e30f;
        for (const auto& part : multimesh->parts()) {
            if (!part) continue;
            for (const auto& v : part->vertices()) {
                lo = std::min(lo, v.position.y);
                hi = std::max(hi, v.position.y);
            }
        }
        if (hi >= lo) {
            // The part that stands on the ground: a trunk, not the crown.
            const float cut = lo + std::max(0.35f * (hi - lo), 1.0f);
            float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
            for (const auto& part : multimesh->parts()) {
                if (!part) continue;
                for (const auto& v : part->vertices()) {
                    if (v.position.y > cut) continue;
                    x0 = std::min(x0, v.position.x);
                    x1 = std::max(x1, v.position.x);
                    z0 = std::min(z0, v.position.z);
                    z1 = std::max(z1, v.position.z);
                }
            }
            if (x0 <= x1) result = {(x1 - x0) / 2.0f, (z1 - z0) / 2.0f};
        }
    }
    footprint_cache_.emplace(path, result);
    return result;
}

}  // namespace quillmere
