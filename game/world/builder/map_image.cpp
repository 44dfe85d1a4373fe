/*
 * Bakes the top-down map picture of a level on the CPU, as rows of four-byte pixels. The terrain's
 * colour map is the base; a coarser grid of heights becomes a grid of shade from slope, cast
 * shadow and local relief, which is stretched over the image and multiplied in. Water is blended
 * on last, so it is not shaded. Rows run along z and columns along x in the height grid, the shade
 * grid and the image alike, and the steps rely on that.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/water_kinds.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t smallest_map = 16;
constexpr std::int32_t largest_map = 1024;
// The image size wins over this floor: a 16 pixel image gets a 16 cell shade grid, not 64.
constexpr std::int32_t smallest_grid = 64;
// A reach of 3 gives 3 + 1 + 3 = 7 samples, the divisor written out in box_blur, so the two must
// change together.
constexpr int blur_reach = 3;
constexpr float relief_exaggeration = 2.5f;
// Unit vector from the ground towards the sun, over -x and -z. The -0.7071068 in sun_steps and the
// slope 0.7778175 in shadow_at are worked out from it, so moving the sun means changing all three.
const glm::vec3 map_sun(-0.5581456f, 0.61396015f, -0.5581456f);

// 0 for NaN too: a broken shade must not become an undefined byte.
std::uint8_t to_byte(float x) {
    if (!(x >= 0.0f)) return 0;
    if (x > 1.0f) return 255;
    // Adding a half rounds to the nearest byte instead of cutting off: 0.5 gives 128.
    return static_cast<std::uint8_t>(x * 255.0f + 0.5f);
}

// Square and row by row, i along z and j along x. Reads through at() repeat the edge cells for
// indices outside, while cell() checks nothing and needs 0 to n - 1.
struct grid {
    int n;
    std::vector<float> v;
    float at(int i, int j) const { return v[static_cast<std::size_t>(std::clamp(i, 0, n - 1) * n + std::clamp(j, 0, n - 1))]; }
    float& cell(int i, int j) { return v[static_cast<std::size_t>(i * n + j)]; }
};

// Averages along x, then averages that result along z, which equals a 7 by 7 mean for 14 reads a
// cell instead of 49. Edge cells repeat, so the divisor stays 7 at the border.
grid box_blur(const grid& h) {
    grid along_x{h.n, std::vector<float>(h.v.size())};
    for (int i = 0; i < h.n; ++i) {
        for (int j = 0; j < h.n; ++j) {
            float sum = 0.0f;
            for (int k = -blur_reach; k <= blur_reach; ++k) sum += h.at(i, j + k);
            along_x.cell(i, j) = sum / 7.0f;
        }
    }
    grid along_z{h.n, std::vector<float>(h.v.size())};
    for (int i = 0; i < h.n; ++i) {
        for (int j = 0; j < h.n; ++j) {
            float sum = 0.0f;
            for (int k = -blur_reach; k <= blur_reach; ++k) sum += along_x.at(i + k, j);
            along_z.cell(i, j) = sum / 7.0f;
        }
    }
    return along_z;
}

// The cells a ray towards the sun crosses, k steps of 0.75 cells out: the same for every cell, so
// worked out once rather than a million times over.
struct sun_steps {
    // One offset serves both i and j as the sun lies on the diagonal. Entry 0 is unused; k = 1
    // gives -1 (from -0.53) and k = 40 gives -21 (from -21.2).
    std::array<int, 41> offset{};
    sun_steps() {
        for (int k = 1; k <= 40; ++k) offset[static_cast<std::size_t>(k)] = static_cast<int>(std::lround(static_cast<float>(k) * 0.75f * -0.7071068f));
    }
};

// Walks towards the sun and returns how deeply the cell is shaded, from 0 to 1, by the terrain
// that stands highest above the ray. The walk ends at the grid's edge, so nothing outside casts a
// shadow.
float shadow_at(const grid& h, const sun_steps& steps, int i, int j, float cell) {
    const float height = h.at(i, j);
    float shadow = 0.0f;
    for (int k = 1; k <= 40; ++k) {
        const int d = steps.offset[static_cast<std::size_t>(k)];
        const int si = i + d, sj = j + d;
        if (si < 0 || sj < 0 || si >= h.n || sj >= h.n) break;
        // The ray climbs 0.7778175 for each unit of ground, map_sun's height over its horizontal
        // length. With cells of 4 and k = 4 it is 12 units out and 9.33 up; terrain 12.33 above
        // the start exceeds it by 3, a shadow of 0.5.
        const float ray = height + static_cast<float>(k) * 0.75f * 0.7778175f * cell;
        const float excess = h.v[static_cast<std::size_t>(si * h.n + sj)] - ray;
        if (excess > 0.0f) {
            shadow = std::max(shadow, excess / 6.0f);
            if (shadow >= 1.0f) return 1.0f;
        }
    }
    return shadow;
}

}  // namespace

// A request of 5 becomes 16 and one of 4000 becomes 1024.
std::int32_t bounded_map_size(std::int32_t size) { return std::clamp(size, smallest_map, largest_map); }

std::vector<std::uint8_t> level_scene::bake_map_image(std::int32_t size, const std::vector<level_water>& water) const {
    if (!terrain_) return {};
    return quillmere::bake_map_image(*terrain_, size, water);
}

std::vector<std::uint8_t> bake_map_image(const orv::terrain_3d& terrain, std::int32_t size, const std::vector<level_water>& water) {
    if (size != bounded_map_size(size)) {
        // The caller's buffer is made for the size it asked; a size past the limits is held.
        orv::log_warning("level: map image size", size, "held to", bounded_map_size(size));
        size = bounded_map_size(size);
    }
    std::vector<std::uint8_t> image = terrain.colour_map(size);
    // The loops below write four bytes for each pixel, so a colour map of another length ends in
    // an empty result.
    if (image.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4u) return {};
    const float t = terrain.size();
    const glm::vec3 origin = terrain.position();
    // One cell for each terrain sample, at least 64, but never finer than the image: resolution
    // 256 at size 512 gives 257 cells.
    const int n = std::min(std::max(terrain.resolution() + 1, smallest_grid), size);
    const float cell = t / static_cast<float>(n);
    const float left = origin.x - t / 2.0f;
    const float top = origin.z - t / 2.0f;

    grid h{n, std::vector<float>(static_cast<std::size_t>(n) * static_cast<std::size_t>(n))};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Heights are taken at cell centres, hence the half; the stretching below allows for
            // the same half.
            h.cell(i, j) = terrain.height_at(left + (static_cast<float>(j) + 0.5f) * cell,
                                               top + (static_cast<float>(i) + 0.5f) * cell);
        }
    }
    const grid b = box_blur(h);
    grid s{n, std::vector<float>(h.v.size())};
    const sun_steps steps;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Central difference over two cells, with the slope steepened so gentle hills still
            // show.
            const float gx = (h.at(i, j + 1) - h.at(i, j - 1)) * relief_exaggeration / (2.0f * cell);
            const float gz = (h.at(i + 1, j) - h.at(i - 1, j)) * relief_exaggeration / (2.0f * cell);
            const glm::vec3 normal = glm::normalize(glm::vec3(-gx, 1.0f, -gz));
            const float light = std::max(glm::dot(normal, map_sun), 0.0f);
            const float shadow = shadow_at(h, steps, i, j, cell);
            // Ground above its blurred surroundings is lightened and hollows are darkened, with
            // more room given to the dark side.
            const float relief = std::clamp((h.at(i, j) - b.at(i, j)) * 0.08f, -0.18f, 0.12f);
            // Flat ground in the sun gets 0.614 * 0.72 + 0.42 = 0.86, and in full shadow about
            // 0.62.
            s.cell(i, j) = std::clamp((1.0f - 0.55f * shadow) * light * 0.72f + 0.42f + relief, 0.3f, 1.25f);
        }
    }

    const float scale = static_cast<float>(n) / static_cast<float>(size);
    // Finds the two shade cells around a pixel centre and the weight of the second. With 64 cells
    // over 256 pixels, pixel 6 lies at 6.5 * 0.25 - 0.5 = 1.125, so cells 1 and 2 with weight
    // 0.125. Pixel 0 falls at -0.375 and is held to cell 0.
    const auto source = [&](int index, int& lo, int& hi, float& f) {
        const float u = (static_cast<float>(index) + 0.5f) * scale - 0.5f;
        const int base = static_cast<int>(std::floor(u));
        lo = std::clamp(base, 0, n - 1);
        hi = std::clamp(base + 1, 0, n - 1);
        f = std::clamp(u - static_cast<float>(lo), 0.0f, 1.0f);
    };
    for (int i = 0; i < size; ++i) {
        int i0, i1;
        float fu;
        source(i, i0, i1, fu);
        for (int j = 0; j < size; ++j) {
            int j0, j1;
            float fv;
            source(j, j0, j1, fv);
            const float shade = ((1.0f - fv) * s.at(i0, j0) + fv * s.at(i0, j1)) * (1.0f - fu) +
                                ((1.0f - fv) * s.at(i1, j0) + fv * s.at(i1, j1)) * fu;
            std::uint8_t* pixel = &image[(static_cast<std::size_t>(i) * static_cast<std::size_t>(size) + static_cast<std::size_t>(j)) * 4u];
            // Only the three colour bytes are shaded; the fourth stays as the terrain gave it.
            for (int c = 0; c < 3; ++c) pixel[c] = to_byte(static_cast<float>(pixel[c]) / 255.0f * shade);
        }
    }

    // The areas the builder made; it has said so when it held them.
    const std::size_t areas = std::min(water.size(), max_level_water);
    if (areas == 0) return image;
    std::vector<const water_kind*> kinds(areas);
    // Looked up once for each area, not once for each pixel.
    for (std::size_t k = 0; k < areas; ++k) kinds[k] = &find_water_kind(water[k].kind);
    const float pixel_size = t / static_cast<float>(size);
    for (int i = 0; i < size; ++i) {
        const float z = top + (static_cast<float>(i) + 0.5f) * pixel_size;
        for (int j = 0; j < size; ++j) {
            const float x = left + (static_cast<float>(j) + 0.5f) * pixel_size;
            const float g = terrain.height_at(x, z);
            std::uint8_t* pixel = &image[(static_cast<std::size_t>(i) * static_cast<std::size_t>(size) + static_cast<std::size_t>(j)) * 4u];
            for (std::size_t k = 0; k < areas; ++k) {
                float depth = 0.0f;
                if (!water[k].contains(x, z, g, &depth)) continue;
                const water_kind& kind = *kinds[k];
                // Cover grows with depth from 0.45 at the shore to 0.95 at about 4.2 units, then
                // is scaled by the kind's opacity. Where areas overlap, the later one is blended
                // over the earlier.
                const float a = std::clamp(0.45f + 0.12f * depth, 0.45f, 0.95f) * kind.opacity;
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = to_byte(static_cast<float>(pixel[c]) / 255.0f * (1.0f - a) + kind.color[c] * a);
                }
            }
        }
    }
    return image;
}

}  // namespace quillmere
