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
#include "engine/render/image.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/texture.hpp"
#include "game/content/creatures.hpp"
#include "game/content/model_catalogue.hpp"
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
    std::map<std::string, std::uint64_t>& used;  // the request that last answered each kept one
    std::uint64_t& requests;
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
        if (!found->second) return nullptr;
        if (!level.counted(counted)) {
            const std::int64_t values = shelf.values[key];
            // The same rule as when it was made, so that a level is built alike every time.
            if (!level.fits(shelf.known_before ? values : 0)) {
                level.leave_out(counted, path);
                return nullptr;
            }
            level.count(counted, values);
        }
        shelf.used[key] = ++shelf.requests;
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
            shelf.used[key] = ++shelf.requests;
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

// The rest-pose box: rigid primitives placed by their joints' rest matrices, skinned ones in their
// bind positions; other models over their parts' plain positions.
model_box measure_bounds(const std::shared_ptr<orv::model>& model) {
    box_accumulator box;
    if (const auto gltf = std::dynamic_pointer_cast<orv::model_gltf>(model)) {
        const auto rest = gltf->rest_pose();
        for (const auto& primitive : gltf->primitives()) {
            if (!primitive.mesh) continue;
            const auto node = static_cast<std::size_t>(primitive.node);
            const bool rigid = primitive.skin < 0 && rest && primitive.node >= 0 && node < rest->joint_matrices.size();
            const glm::mat4 matrix = rigid ? rest->joint_matrices[node] : glm::mat4(1.0f);
            for (const auto& v : primitive.mesh->vertices()) box.add(glm::vec3(matrix * glm::vec4(v.position, 1.0f)));
        }
    } else if (model && model->multimesh()) {
        for (const auto& part : model->multimesh()->parts()) {
            if (!part) continue;
            for (const auto& v : part->vertices()) box.add(v.position);
        }
    }
    return box.box();
}

// Half extents (x, z) of the part that stands on the ground, such as a tree's trunk rather than
// its crown: the vertices up to 35% of the height (at least 1) above the lowest.
std::array<float, 2> measure_footprint(const std::shared_ptr<orv::model>& model) {
    const auto multimesh = model ? model->multimesh() : nullptr;
    if (!multimesh || multimesh->parts().empty()) return {0.0f, 0.0f};
    float lo = 1e30f;
    float hi = -1e30f;
    for (const auto& part : multimesh->parts()) {
        if (!part) continue;
        for (const auto& v : part->vertices()) {
            lo = std::min(lo, v.position.y);
            hi = std::max(hi, v.position.y);
        }
    }
    if (!(hi >= lo)) return {0.0f, 0.0f};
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
    if (!(x0 <= x1)) return {0.0f, 0.0f};
    return {(x1 - x0) / 2.0f, (z1 - z0) / 2.0f};
}

}  // namespace

std::shared_ptr<orv::model> level_scene::load_model(const std::string& path) {
    return cached_load(
        asset_shelf<orv::model>{model_cache_, model_values_, model_used_, asset_requests_, 'm', false}, level_assets_,
        folder_, path,
        [](const std::string&) -> std::int64_t { return 0; },
        [this, &path](const std::string& full) -> std::pair<std::shared_ptr<orv::model>, std::int64_t> {
            std::shared_ptr<orv::model_gltf> made = std::make_shared<orv::model_gltf>(full);
            const std::int64_t values = model_values(*made);
            // Measured while its vertices are on the CPU; then only the GPU keeps them, as a
            // level's models are drawn and never read back.
            const std::string key = asset_key(path);
            bounds_cache_.insert_or_assign(key, measure_bounds(made));
            footprint_cache_.insert_or_assign(key, measure_footprint(made));
            for (const auto& primitive : made->primitives()) {
                if (primitive.mesh) primitive.mesh->drop_cpu_copy();
            }
            return {std::move(made), values};
        });
}

std::shared_ptr<orv::texture> level_scene::load_texture(const std::string& path) {
    // The file is read once: its header says what it makes before its pixels are decoded.
    std::optional<std::string> bytes;
    return cached_load(
        asset_shelf<orv::texture>{texture_cache_, texture_values_, texture_used_, asset_requests_, 't', true},
        level_assets_, folder_, path,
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

const std::string& townsfolk_model_path(const level_npc& npc) {
    static const std::string none;
    if (!npc.model.empty()) return npc.model;
    const villager_kind* kind = find_villager_kind(npc.kind);
    return kind ? kind->model : none;
}

void level_scene::make_room_for(const level& lv) {
    // What the build and the level's creatures will ask for, as the steps choose it.
    named_.clear();
    const auto name = [this](char letter, const std::string& path) {
        if (!path.empty()) named_.insert(letter + asset_key(path));
    };
    name('t', lv.terrain.base_texture);
    for (const auto& layer : built_prefix(lv.terrain.paint_layers, max_terrain_paint_textures)) name('t', layer.texture);
    for (const auto& prop : built_prefix(lv.props, max_level_props)) name('m', prop.model);
    for (const auto& npc : built_townsfolk(lv)) name('m', townsfolk_model_path(npc));
    for (const auto& slot : built_monster_slots(lv)) {
        if (const model_entry* entry = find_model(slot.kind)) name('m', entry->model);
    }

    struct kept_entry {
        std::uint64_t used;
        std::int64_t values;
        char letter;
        std::string key;
    };
    std::vector<kept_entry> others;
    std::int64_t total = 0;
    const auto gather = [&](const auto& cache, const auto& values, const auto& used, char letter) {
        for (const auto& [key, object] : cache) {
            if (!object || named_.count(letter + key) != 0) continue;
            const auto value = values.find(key);
            const auto stamp = used.find(key);
            others.push_back({stamp == used.end() ? 0 : stamp->second, value == values.end() ? 0 : value->second, letter, key});
            total += others.back().values;
        }
    };
    gather(model_cache_, model_values_, model_used_, 'm');
    gather(texture_cache_, texture_values_, texture_used_, 't');
    std::sort(others.begin(), others.end(), [](const kept_entry& a, const kept_entry& b) { return a.used < b.used; });
    // Memory comes back once nothing else holds the object: the last level's scene has been
    // taken apart by the unload, and level entry lets its terrain go before building.
    for (const kept_entry& entry : others) {
        if (total <= max_level_asset_values) break;
        if (entry.letter == 'm') {
            model_cache_.erase(entry.key);
            model_values_.erase(entry.key);
            model_used_.erase(entry.key);
        } else {
            texture_cache_.erase(entry.key);
            texture_values_.erase(entry.key);
            texture_used_.erase(entry.key);
        }
        total -= entry.values;
    }
}

bool level_scene::named_or_asked(const std::string& counted_key) const {
    return named_.count(counted_key) != 0 || level_assets_.counted(counted_key);
}

std::int64_t level_scene::kept_values(bool others_only) const {
    std::int64_t total = 0;
    const auto add = [&](const auto& cache, const auto& values, char letter) {
        for (const auto& [key, object] : cache) {
            const auto found = values.find(key);
            if (object && found != values.end() && !(others_only && named_or_asked(letter + key))) total += found->second;
        }
    };
    add(model_cache_, model_values_, 'm');
    add(texture_cache_, texture_values_, 't');
    return total;
}

model_box level_scene::model_bounds(const std::string& path) {
    const std::string key = asset_key(path);
    if (const auto found = bounds_cache_.find(key); found != bounds_cache_.end()) return found->second;
    const auto model = load_model(path);
    // A model loaded just now was measured as it loaded.
    if (const auto found = bounds_cache_.find(key); found != bounds_cache_.end()) return found->second;
    const model_box result = measure_bounds(model);
    if (measured(model_cache_, key, model)) bounds_cache_.emplace(key, result);
    return result;
}

std::array<float, 2> level_scene::model_footprint(const std::string& path) {
    const std::string key = asset_key(path);
    if (const auto found = footprint_cache_.find(key); found != footprint_cache_.end()) return found->second;
    const auto model = load_model(path);
    if (const auto found = footprint_cache_.find(key); found != footprint_cache_.end()) return found->second;
    const std::array<float, 2> result = measure_footprint(model);
    if (measured(model_cache_, key, model)) footprint_cache_.emplace(key, result);
    return result;
}

}  // namespace quillmere
