/*
 * Grows grass blades around a moving centre, one mesh per square chunk of ground. update builds
 * the missing chunks close by, a few per call, and removes those left far behind; build_chunk
 * makes the geometry, asking accepts about each tuft's spot. The map of chunks is the record of
 * what was added to the scene, so both have to change together. A chunk's look depends on the
 * order and number of its random draws, so adding or moving a draw changes the grass that grows.
 */
#include "game/world/builder/ground_cover.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t cover_layer = 1;  // drawn as far as props
constexpr float root_depth = 0.02f;      // the root sits just below the ground
// Blades scatter over a square this wide, up to 0.45 from the tuft's centre along each axis.
constexpr float tuft_spread = 0.9f;
// Outputs an accepted tuft uses: its colour, then six per blade. A rejected tuft skips as many,
// so the chunk's later tufts are the same whether or not this one grew.
constexpr unsigned long long tuft_draws = 1 + ground_cover::blades_per_tuft * 6;
// Beyond this the chunk numbers would leave int32 (and NaN has no chunk at all).
constexpr float largest_centre = 1.0e9f;

// Looked for anywhere in a layer's texture string, case included, so "sandstone" blocks through
// "sand".
constexpr const char* blocking_words[] = {"path", "dirt", "sand", "rock", "snow"};

const glm::vec3 root_dark(0.10f, 0.24f, 0.05f);
const glm::vec3 root_light(0.16f, 0.28f, 0.06f);
const glm::vec3 tip_dark(0.36f, 0.62f, 0.16f);
const glm::vec3 tip_light(0.62f, 0.66f, 0.24f);

// [0, 1) from one generator output, in single precision.
class unit_draws {
public:
    explicit unit_draws(std::uint32_t seed) : twister_(seed) {}
    float next() {
        // Outputs near the top of the 32-bit range round up to 2^32 as floats and would give
        // exactly 1, hence the step down to the largest float below it.
        const float r = static_cast<float>(twister_()) * 0x1p-32f;
        return r < 1.0f ? r : 0x1.fffffep-1f;
    }
    void skip(unsigned long long n) { twister_.discard(n); }

private:
    std::mt19937 twister_;
};

float squared_distance_to_centre(chunk_key key, float x, float z) {
    const float dx = (static_cast<float>(key.x) + 0.5f) * ground_cover::chunk_size - x;
    const float dz = (static_cast<float>(key.z) + 0.5f) * ground_cover::chunk_size - z;
    return dx * dx + dz * dz;
}

bool blocks_grass(const std::string& texture) {
    return std::any_of(std::begin(blocking_words), std::end(blocking_words),
                       [&texture](const char* word) { return texture.find(word) != std::string::npos; });
}

// Nearest grid sample along one axis, halves away from zero, held inside the grid.
std::size_t nearest_sample(float coordinate, float half, float cell, std::int32_t samples) {
    const float at = std::round((coordinate + half) / cell);
    if (!(at >= 0.0f)) return 0;  // NaN too
    // The limit is applied while still a float, since converting a value too large for the integer
    // type is undefined.
    return static_cast<std::size_t>(std::min(at, static_cast<float>(samples - 1)));
}

}  // namespace

std::int32_t chunk_of(float coordinate) {
    // Floor, not truncation: -0.5 belongs to chunk -1, while truncating would put it in chunk 0
    // with +0.5. The caller keeps the coordinate within int32's reach.
    return static_cast<std::int32_t>(std::floor(coordinate / ground_cover::chunk_size));
}

std::uint32_t chunk_seed(std::int32_t x, std::int32_t z) {
    // Unsigned arithmetic, so negative coordinates and overflowing products wrap in a defined way.
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(z) * 19349663u);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    return h;
}

ground_cover::ground_cover(std::shared_ptr<orv::scene_3d>&& scene) : scene_(std::move(scene)) {}

ground_cover::~ground_cover() { clear(); }

void ground_cover::clear() {
    for (const auto& [key, mesh] : chunks_) {
        if (mesh && scene_) scene_->remove_child(mesh);
    }
    chunks_.clear();
}

void ground_cover::set_terrain(std::shared_ptr<orv::terrain_3d>&& terrain) {
    // The old chunks follow the old terrain's heights, so they go first. A null terrain is allowed
    // and leaves update with nothing to do.
    clear();
    terrain_ = std::move(terrain);
    blocking_layers_.clear();
    if (!terrain_) return;
    for (const auto& layer : terrain_->paint_layers()) blocking_layers_.push_back(blocks_grass(layer.texture));
}

void ground_cover::update(const glm::vec3& centre) {
    if (!scene_ || !terrain_) return;
    // Written as a negated "less than" so that NaN is refused too.
    if (!(std::fabs(centre.x) < largest_centre && std::fabs(centre.z) < largest_centre)) return;
    const std::int32_t cx = chunk_of(centre.x);
    const std::int32_t cz = chunk_of(centre.z);

    int built = 0;
    // The window holds all that build_radius can reach: a chunk five columns away has its centre
    // at least 27 off. Chunks are taken row by row, not nearest first. The budget is tested here
    // as well because the break below leaves only the inner loop.
    for (std::int32_t z = cz - build_window; z <= cz + build_window && built < builds_per_update; ++z) {
        for (std::int32_t x = cx - build_window; x <= cx + build_window; ++x) {
            const chunk_key key{x, z};
            if (squared_distance_to_centre(key, centre.x, centre.z) > build_radius * build_radius) continue;
            if (chunks_.count(key) != 0) continue;
            auto mesh = build_chunk(x, z);
            if (mesh) {
                scene_->add_child(mesh);
                mesh->set_render_layer(cover_layer);  // the scene hands its own layer down on adding
            }
            // Remembered even without grass, so it is not tried again while it stays.
            chunks_.emplace(key, std::move(mesh));
            // Chunks without grass use up the budget too, since testing their tufts is work as
            // well.
            if (++built == builds_per_update) break;
        }
    }

    // Dropping starts 6 farther out than building, so a centre moving to and fro across one edge
    // does not rebuild the same chunks over and over.
    for (auto it = chunks_.begin(); it != chunks_.end();) {
        if (squared_distance_to_centre(it->first, centre.x, centre.z) > drop_radius * drop_radius) {
            if (it->second) scene_->remove_child(it->second);
            it = chunks_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ground_cover::accepts(float x, float z) const {
    if (!terrain_) return false;
    if (terrain_->normal_at(x, z).y < slope_limit) return false;
    const auto& weights = terrain_->paint_weights();
    const std::int32_t samples = terrain_->samples();
    const std::size_t layers = blocking_layers_.size();
    const std::size_t per_layer = static_cast<std::size_t>(samples) * static_cast<std::size_t>(samples);
    // Weights that do not match the grid are ignored for grass.
    if (layers == 0 || weights.empty() || weights.size() < layers * per_layer) return true;

    const float size = terrain_->size();
    const float cell = size / static_cast<float>(samples - 1);
    const std::size_t ix = nearest_sample(x, size * 0.5f, cell, samples);
    const std::size_t iz = nearest_sample(z, size * 0.5f, cell, samples);
    // Weights are stored sample by sample, all layers of one together, in rows along z: with 3
    // layers and 101 samples, ix 2 and iz 1 start at 309.
    const std::size_t first = layers * (static_cast<std::size_t>(samples) * iz + ix);
    float blocking = 0.0f;
    for (std::size_t l = 0; l < layers; ++l) {
        // Blocking layers add up: two at 45 give 90 / 255, about 0.353, and stop the grass, though
        // neither would alone.
        if (blocking_layers_[l]) blocking += static_cast<float>(weights[first + l]) / 255.0f;
    }
    return blocking < paint_limit;
}

// Only builds; adding to the scene and remembering the chunk are left to update. Vertices are
// relative to the chunk's centre on the ground, which becomes the instance's position.
std::shared_ptr<orv::mesh_instance_3d> ground_cover::build_chunk(std::int32_t x, std::int32_t z) const {
    if (!terrain_) return nullptr;
    unit_draws r(chunk_seed(x, z));
    const float cx = (static_cast<float>(x) + 0.5f) * chunk_size;
    const float cz = (static_cast<float>(z) + 0.5f) * chunk_size;
    const float g0 = terrain_->height_at(cx, cz);

    std::vector<orv::vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (int tuft = 0; tuft < tufts_per_chunk; ++tuft) {
        const float tx = cx + (r.next() - 0.5f) * chunk_size;
        const float tz = cz + (r.next() - 0.5f) * chunk_size;
        if (!accepts(tx, tz)) {
            r.skip(tuft_draws);
            continue;
        }
        // One draw mixes both root and tip, so a tuft's nine blades share their colours.
        const float t = r.next();
        const glm::vec3 root = (1.0f - t) * root_dark + t * root_light;
        const glm::vec3 tip = (1.0f - t) * tip_dark + t * tip_light;
        for (int blade = 0; blade < blades_per_tuft; ++blade) {
            // Six draws per blade, the number tuft_draws counts on: x, z, height, angle, lean and
            // half width. Each has its own statement, which fixes their order.
            const float bx = tx + (r.next() - 0.5f) * tuft_spread;
            const float bz = tz + (r.next() - 0.5f) * tuft_spread;
            const float height = 0.28f + 0.42f * r.next();
            const float angle = r.next() * 6.2831855f;
            const float lean = (r.next() - 0.5f) * 0.35f;
            const float w = 0.05f + 0.05f * r.next();
            const float X = bx - cx;
            const float Z = bz - cz;
            // The ground is read again under each blade, so a tuft on a slope does not float on
            // one side.
            const float Y = terrain_->height_at(bx, bz) - g0 - root_depth;
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            const auto b = static_cast<std::uint32_t>(vertices.size());
            orv::vertex v;
            v.normal = glm::vec3(0.0f, 1.0f, 0.0f);
            v.position = glm::vec3(X - w * c, Y, Z - w * s);
            v.colour = root;
            v.uv = glm::vec2(0.0f, 0.0f);
            vertices.push_back(v);
            v.position = glm::vec3(X + w * c, Y, Z + w * s);
            v.uv = glm::vec2(1.0f, 0.0f);
            vertices.push_back(v);
            // The tip leans at right angles to the blade's base: at angle 0 the base runs along x
            // and the tip shifts along z.
            v.position = glm::vec3(X - lean * s, Y + height, Z + lean * c);
            v.colour = tip;
            v.uv = glm::vec2(0.5f, 1.0f);
            vertices.push_back(v);
            // Both windings: the blade shows from either side.
            indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 1});
        }
    }
    if (vertices.empty()) return nullptr;

    auto mesh = std::make_shared<orv::mesh_3d>(std::move(vertices), std::move(indices), nullptr);
    auto instance = std::make_shared<orv::mesh_instance_3d>(mesh);
    auto material = std::make_shared<orv::material>();
    material->set_ambient(glm::vec3(1.0f));
    material->set_diffuse(glm::vec3(1.0f));
    material->set_specular(glm::vec3(0.0f));
    instance->set_material(std::move(material));
    instance->set_position(glm::vec3(cx, g0, cz));
    instance->set_render_layer(cover_layer);
    return instance;
}

}  // namespace quillmere
