#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/texture.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_paths.hpp"

namespace quillmere {

namespace {

// One key per file: "props//x.glb", "props/./x.glb" and "props/a/../x.glb" all name "props/x.glb".
// '\' separates as '/' does, as in the path check, so that the key loaded is the path checked.
std::string asset_key(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    return std::filesystem::path(text).lexically_normal().generic_string();
}

// A cache of one kind, what each loaded entry makes (values of four bytes), and the letter that
// keeps its keys apart in the level's count.
template <typename Object>
struct asset_shelf {
    std::map<std::string, std::shared_ptr<Object>>& cache;
    std::map<std::string, std::int64_t>& values;
    char letter;
    bool known_before;  // what one makes is known before it is made, and must fit whole
};

// Shared by both caches: an empty path is nothing; a path is looked up by its key, answered from
// the cache when known (failures included) and otherwise made once; a throw becomes one red line.
// `prepare` reads what can be known before making (what it will make, else 0), `make` makes the
// object and says what it makes. Every key is counted once a level; one that does not fit is left
// out and not cached, so a level with room for it loads it later.
template <typename Object, typename Prepare, typename Make>
std::shared_ptr<Object> cached_load(const asset_shelf<Object>& shelf, level_asset_count& level, const std::string& folder,
                                    const std::string& path, Prepare prepare, Make make) {
    if (path.empty()) return nullptr;
    const std::string key = asset_key(path);
    const std::string counted = shelf.letter + key;
    if (const auto found = shelf.cache.find(key); found != shelf.cache.end()) {
        if (!found->second || level.counted(counted)) return found->second;
        const std::int64_t values = shelf.values[key];
        // The same rule as when it was made, so that a level is built alike every time.
        if (!level.fits(shelf.known_before ? values : 0)) {
            level.leave_out(counted, path);
            return nullptr;
        }
        level.count(counted, values);
        return found->second;
    }
    std::shared_ptr<Object> made;
    if (!stays_under_asset_root(path) || !stays_under_asset_root(key)) {
        // A level must not reach files outside the asset folder.
        orv::log_error("level: could not load", printable(path), ":", "the path leads outside the asset folder");
    } else {
        const std::string full = folder + "/" + key;
        if (!level.fits(prepare(full))) {
            level.leave_out(counted, path);
            return nullptr;
        }
        try {
            std::int64_t values = 0;
            std::tie(made, values) = make(full);
            shelf.values[key] = values;
            level.count(counted, values);
        } catch (const std::exception& e) {
            orv::log_error("level: could not load", printable(path), ":", printable(e.what()));
        }
    }
    shelf.cache.emplace(key, made);
    return made;
}

// What a loaded model keeps, in values of four bytes: as its reader counts them (19 a vertex,
// indices, four a key and one a key time, 16 a bind matrix), and the pixels of its pictures.
std::int64_t model_values(const orv::model_gltf& model) {
    std::int64_t values = 0;
    std::set<const orv::texture*> pictures;
    for (const auto& primitive : model.primitives()) {
        if (!primitive.mesh) continue;
        values += 19 * static_cast<std::int64_t>(primitive.mesh->vertices().size()) +
                  static_cast<std::int64_t>(primitive.mesh->indices().size());
        const auto picture = primitive.mesh->texture();
        if (picture && pictures.insert(picture.get()).second) {
            values += std::int64_t{picture->width()} * picture->height();
        }
    }
    for (const auto& clip : model.clips()) {
        if (!clip) continue;
        for (const auto& channel : clip->channels) {
            values += static_cast<std::int64_t>(channel.times.size() + 4 * channel.values.size());
        }
    }
    if (const auto rig = model.skeleton()) {
        for (const auto& skin : rig->skins) values += 16 * static_cast<std::int64_t>(skin.inverse_bind_matrices.size());
    }
    return values;
}

// A measurement stands for the key when the model was there, or failed for good; one left out of
// this level may be measured in another.
bool measured(const std::map<std::string, std::shared_ptr<orv::model>>& cache, const std::string& key,
              const std::shared_ptr<orv::model>& model) {
    const auto found = cache.find(key);
    return model || (found != cache.end() && !found->second);
}

// The pixels an encoded picture's header names, or 0 when the texture will stay blank.
std::int64_t header_pixels(const std::string& bytes) {
    const auto check = orv::check_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                        orv::texture::decode_limits);
    return check.ok() ? std::int64_t{check.header->size.width} * check.header->size.height : 0;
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
    return cached_load(
        asset_shelf<orv::model>{model_cache_, model_values_, 'm', false}, level_assets_, folder_, path,
        [](const std::string&) -> std::int64_t { return 0; },
        [](const std::string& full) -> std::pair<std::shared_ptr<orv::model>, std::int64_t> {
            auto made = std::make_shared<orv::model_gltf>(full);
            const std::int64_t values = model_values(*made);
            return {std::move(made), values};
        });
}

std::shared_ptr<orv::texture> level_scene::load_texture(const std::string& path) {
    // The file is read once: its header says what it makes before its pixels are decoded.
    std::optional<std::string> bytes;
    return cached_load(
        asset_shelf<orv::texture>{texture_cache_, texture_values_, 't', true}, level_assets_, folder_, path,
        [&bytes](const std::string& full) {
            bytes = orv::files::read(full);
            return bytes ? header_pixels(*bytes) : std::int64_t{0};
        },
        [&bytes](const std::string& full) -> std::pair<std::shared_ptr<orv::texture>, std::int64_t> {
            constexpr auto mipmapped = orv::texture::filter_mipmapped;
            // A file that cannot be read is left to the texture to report; it stays blank.
            auto made = bytes ? std::make_shared<orv::texture>(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                               bytes->size(), true, mipmapped)
                              : std::make_shared<orv::texture>(full, true, mipmapped);
            bytes.reset();
            const std::int64_t values = std::int64_t{made->width()} * made->height();
            return {std::move(made), values};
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
    const std::string key = asset_key(path);
    if (const auto found = bounds_cache_.find(key); found != bounds_cache_.end()) return found->second;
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
    if (measured(model_cache_, key, model)) bounds_cache_.emplace(key, result);
    return result;
}

std::array<float, 2> level_scene::model_footprint(const std::string& path) {
    const std::string key = asset_key(path);
    if (const auto found = footprint_cache_.find(key); found != footprint_cache_.end()) return found->second;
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
    if (measured(model_cache_, key, model)) footprint_cache_.emplace(key, result);
    return result;
}

}  // namespace quillmere
