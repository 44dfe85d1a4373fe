/*
 * Turns a height source into a square ground mesh and answers height, normal, bounds and ray
 * queries against the same source. A stored grid of samples wins over a height function, and with
 * neither the ground is flat; local_height makes that choice. Queries take world coordinates and
 * shift them by the position. shape_built_ says that the mesh still matches the height source:
 * code that changes heights must clear it before rebuild_mesh, while changes of look leave it set
 * so that the shape is copied from the mesh. sculpt works on the grid, baking it first if needed,
 * and then refreshes only the touched part of the mesh.
 */
#include "engine/terrain/terrain_3d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/log.hpp"
#include "engine/core/numbers.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/scene/camera.hpp"
#include "engine/terrain/noise.hpp"

namespace orv {

namespace {

constexpr float float_max = std::numeric_limits<float>::max();

// Ray march: step and reach in multiples of the direction vector.
constexpr float march_step = 0.35f;
constexpr float march_reach = 2000.0f;
// Twenty halvings shrink one march step of 0.35 to about 0.0000003, again in multiples of the
// direction vector.
constexpr int bisection_steps = 20;

// Scales h by the ramp t: nothing below 0, eased between 0 and 1, untouched above.
inline float apply_ramp(float h, float t) {
    if (t < 0.0f) {
        return 0.0f;
    }
    if (t <= 1.0f) {
        return h * smoothstep_unit(t);
    }
    return h;
}

// False for both infinities and for NaN, since a comparison with NaN fails.
inline bool finite_coordinate(float v) { return std::fabs(v) <= float_max; }

}  // namespace

// The returned function holds its own generator and a copy of the settings, so it stays valid on
// its own. It takes local coordinates, with the centre of the square at 0, and half_size is fixed
// at the time of the call.
terrain_height_function make_noise_height(const terrain_noise& settings, float half_size) {
    if (settings.octaves > simplex_fbm::max_octaves) {
        log_warning("terrain:", settings.octaves, "noise octaves are more than", simplex_fbm::max_octaves,
                    "- the noise uses", simplex_fbm::max_octaves);
    }
    auto generator = std::make_shared<simplex_fbm>();
    generator->set_seed(settings.seed);
    generator->set_frequency(settings.frequency);
    generator->set_octaves(std::max(1, settings.octaves));
    generator->set_lacunarity(settings.lacunarity);
    generator->set_gain(settings.gain);
    return [generator = std::shared_ptr<const simplex_fbm>(std::move(generator)), settings,
            half_size](float x, float z) -> float {
        float h = settings.amplitude * generator->get(x, z);
        // With a flat radius of 10 and a falloff of 5, t is 0.5 at a distance of 12.5 and negative
        // inside 10, where the height becomes 0. The lower bound of 0.001 keeps a falloff of 0
        // from dividing by zero; the ramp is then almost a step.
        if (settings.flat_radius > 0.0f) {
            const float t =
                (std::sqrt(x * x + z * z) - settings.flat_radius) / std::max(0.001f, settings.flat_falloff);
            h = apply_ramp(h, t);
        }
        if (settings.edge_falloff > 0.0f) {
            // Measured from the nearest side, so the falloff follows the square: with a half size
            // of 50 and a falloff of 10, x = 45 gives 0.5. Beyond the side t is negative and the
            // height is 0.
            const float t = (half_size - std::max(std::fabs(x), std::fabs(z))) / settings.edge_falloff;
            h = apply_ramp(h, t);
        }
        return h;
    };
}

std::int32_t terrain_3d::clamp_resolution(std::int32_t resolution) {
    if (resolution > max_resolution) {
        log_warning("terrain: a resolution of", resolution, "cells is more than", max_resolution,
                    "- the terrain uses", max_resolution);
        return max_resolution;
    }
    return resolution > 0 ? resolution : 1;
}

terrain_3d::terrain_3d(float size, std::int32_t resolution)
    : mesh_instance_3d(nullptr),
      // NaN also becomes 1.
      size_(size >= 1.0f ? size : 1.0f),
      resolution_(clamp_resolution(resolution)) {
    rebuild_mesh();
}

// cpu_only_ is set in the initializer list because rebuild_mesh, called from the body, reads it
// when it creates the mesh.
terrain_3d::terrain_3d(float size, std::int32_t resolution, cpu_only_t)
    : mesh_instance_3d(nullptr), size_(size >= 1.0f ? size : 1.0f), resolution_(clamp_resolution(resolution)), cpu_only_(true) {
    rebuild_mesh();
}

terrain_3d::~terrain_3d() = default;

// ---------------------------------------------------------------------------------------------
// Height sources

void terrain_3d::set_noise(const terrain_noise& settings) {
    noise_ = settings;
    height_function_ = make_noise_height(settings, half());
    has_noise_ = true;
    heights_.clear();
    // Has to be cleared before rebuild_mesh: with the flag still set, the rebuild would copy the
    // old heights and normals out of the mesh and the new source would not show.
    shape_built_ = false;
    rebuild_mesh();
}

void terrain_3d::set_height_function(terrain_height_function function) {
    height_function_ = std::move(function);
    has_noise_ = false;
    heights_.clear();
    shape_built_ = false;
    rebuild_mesh();
}

// Values run row by row, one for each cell corner: a resolution of 4 needs 5 * 5 = 25. Any other
// count is refused and leaves the terrain as it was.
bool terrain_3d::set_heights(std::vector<float> values) {
    const auto n = static_cast<std::size_t>(samples());
    if (values.size() != n * n) {
        return false;
    }
    heights_ = std::move(values);
    shape_built_ = false;
    rebuild_mesh();
    return true;
}

// Samples the height function itself, not local_height, so a grid that already exists is
// overwritten with the function's values. Without a function the grid is all zeros. The function
// is kept, which lets clear_heights go back to it.
void terrain_3d::bake_heights() {
    const std::int32_t n = samples();
    const float step = cell();
    const float h = half();
    std::vector<float> out(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0f);
    if (height_function_) {
        for (std::int32_t r = 0; r < n; ++r) {
            for (std::int32_t c = 0; c < n; ++c) {
                out[static_cast<std::size_t>(r) * n + c] =
                    height_function_(static_cast<float>(c) * step - h, static_cast<float>(r) * step - h);
            }
        }
    }
    heights_ = std::move(out);
    // The grid is the height source now; the mesh keeps what it showed until it is rebuilt.
    shape_built_ = false;
}

void terrain_3d::clear_heights() {
    heights_.clear();
    shape_built_ = false;
    rebuild_mesh();
}

// Only the look changes, so shape_built_ stays as it is. Going from equal to different colours, or
// back, can still change the number of vertices per sample and with it the triangle list.
void terrain_3d::set_checker(const glm::vec3& first, const glm::vec3& second) {
    checker_first_ = first;
    checker_second_ = second;
    rebuild_mesh();
}

// Zero, negative values and NaN all end as 0, which clamp_to_bounds takes as no limit.
void terrain_3d::set_bounds_radius(float radius) { bounds_radius_ = radius > 0.0f ? radius : 0.0f; }

// ---------------------------------------------------------------------------------------------
// Queries

float terrain_3d::grid_height(float x, float z) const {
    const auto n = static_cast<std::size_t>(samples());
    // Converting a NaN or an infinity to an integer below would be undefined, so such coordinates
    // read as 0, as does a grid of the wrong size.
    if (heights_.size() != n * n || !finite_coordinate(x) || !finite_coordinate(z)) {
        return 0.0f;
    }
    const float step = cell();
    const float h = half();
    const float res = static_cast<float>(resolution_);
    // Splits a coordinate into a cell index and a fraction. With a cell of 2 and a half size of 4,
    // v = 1 gives 2.5, so cell 2 and fraction 0.5. On the far edge the index is held at the last
    // cell with fraction 1, which keeps the reads at index + 1 inside the grid. Positions outside
    // take the height of the edge.
    const auto axis = [&](float v, std::int32_t& i, float& f) {
        const float g = std::clamp((v + h) / step, 0.0f, res);
        i = std::clamp(static_cast<std::int32_t>(g), 0, resolution_ - 1);
        f = std::clamp(g - static_cast<float>(i), 0.0f, 1.0f);
    };
    std::int32_t ix = 0, iz = 0;
    float fx = 0.0f, fz = 0.0f;
    axis(x, ix, fx);
    axis(z, iz, fz);
    const auto at = [&](std::int32_t c, std::int32_t r) { return heights_[static_cast<std::size_t>(r) * n + c]; };
    return (at(ix, iz) * (1.0f - fx) + at(ix + 1, iz) * fx) * (1.0f - fz) +
           (at(ix, iz + 1) * (1.0f - fx) + at(ix + 1, iz + 1) * fx) * fz;
}

float terrain_3d::local_height(float x, float z) const {
    if (!heights_.empty()) {
        return grid_height(x, z);
    }
    if (height_function_) {
        return height_function_(x, z);
    }
    return 0.0f;
}

glm::vec3 terrain_3d::local_normal(float x, float z) const {
    if (!has_height_source()) {
        return glm::vec3(0.0f, 1.0f, 0.0f);
    }
    // Central differences a quarter cell to each side. A ground that rises by 1 per unit of x
    // gives dx = 2e, so the vector (-2e, 2e, 0) leans 45 degrees against the rise. At a grid
    // sample the two sides lie in different cells, so the normal also depends on the neighbouring
    // samples.
    const float e = cell() * 0.25f;
    const float dx = local_height(x + e, z) - local_height(x - e, z);
    const float dz = local_height(x, z + e) - local_height(x, z - e);
    return glm::normalize(glm::vec3(-dx, 2.0f * e, -dz));
}

float terrain_3d::height_at(float x, float z) const {
    const glm::vec3 p = position();
    return local_height(x - p.x, z - p.z) + p.y;
}

glm::vec3 terrain_3d::on_ground(const glm::vec3& p) const { return glm::vec3(p.x, height_at(p.x, p.z), p.z); }

glm::vec3 terrain_3d::normal_at(float x, float z) const {
    const glm::vec3 p = position();
    return local_normal(x - p.x, z - p.z);
}

// Degrees from level ground: 0 is flat. The clamp guards acos, which returns NaN when rounding
// takes n.y just past 1.
float terrain_3d::slope_at(float x, float z) const {
    const glm::vec3 n = normal_at(x, z);
    return std::acos(std::clamp(n.y, -1.0f, 1.0f)) * radians_to_degrees;
}

bool terrain_3d::contains(float x, float z) const {
    const glm::vec3 p = position();
    return std::fabs(x - p.x) <= half() && std::fabs(z - p.z) <= half();
}

glm::vec3 terrain_3d::clamp_to_bounds(const glm::vec3& p) const {
    if (bounds_radius_ <= 0.0f) {
        return p;
    }
    const glm::vec3 centre = position();
    const glm::vec2 offset(p.x - centre.x, p.z - centre.z);
    const float d = glm::length(offset);
    // Pulled straight towards the centre, keeping the height: with a radius of 10, an offset of
    // (12, 16) has length 20 and becomes (6, 8). The second component of the 2D offset is z.
    if (d > bounds_radius_ && d > 0.0f) {
        const glm::vec2 inside = offset * (bounds_radius_ / d);
        return glm::vec3(centre.x + inside.x, p.y, centre.z + inside.y);
    }
    return p;
}

// With a height source the ray is marched until it goes from above the ground to below it, and
// that step is then bisected; flat ground is solved as a plane. out is written only when the
// result is true.
bool terrain_3d::ray_hit(const ray& r, glm::vec3& out) const {
    const glm::vec3 centre = position();
    glm::vec3 hit;
    if (has_height_source()) {
        const auto below_ground = [&](float t) {
            const glm::vec3 p = r.origin + r.direction * t;
            return p.y < local_height(p.x - centre.x, p.z - centre.z) + centre.y;
        };
        bool above = !below_ground(0.0f);
        float previous = 0.0f;
        float t = march_step;
        bool crossed = false;
        for (; t < march_reach; t += march_step) {
            const bool below = below_ground(t);
            if (below && above) {
                crossed = true;
                break;
            }
            // A ray that starts below ground does not hit at once: above stays false until it
            // comes out, and only a later way down counts as a crossing.
            above = !below;
            previous = t;
        }
        if (!crossed) {
            return false;
        }
        // lo is always a point not below the ground and hi one below it, so the surface stays
        // between them through every halving.
        float lo = previous;
        float hi = t;
        for (int i = 0; i < bisection_steps; ++i) {
            const float m = (lo + hi) * 0.5f;
            if (below_ground(m)) {
                hi = m;
            } else {
                lo = m;
            }
        }
        hit = r.origin + r.direction * ((lo + hi) * 0.5f);
    } else {
        // A ray almost parallel to the flat ground would divide by nearly zero. Written as a
        // negated comparison so that NaN is turned away too.
        if (!(std::fabs(r.direction.y) >= 0.000001f)) {
            return false;
        }
        const float t = (centre.y - r.origin.y) / r.direction.y;
        // A negative t means the plane lies behind the origin. From a height of 10 above the
        // ground with a direction y of -0.5, t is 20.
        if (!(t >= 0.0f)) {
            return false;
        }
        hit = r.origin + r.direction * t;
    }
    // The height source answers outside the square as well, so a crossing found there has to be
    // dropped here.
    if (!(std::fabs(hit.x - centre.x) <= half() && std::fabs(hit.z - centre.z) <= half())) {
        return false;
    }
    out = hit;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mesh

vertex terrain_3d::smooth_vertex(std::int32_t column, std::int32_t row) const {
    const float x = static_cast<float>(column) * cell() - half();
    const float z = static_cast<float>(row) * cell() - half();
    vertex v;
    const float y = local_height(x, z);
    v.position = glm::vec3(x, y, z);
    v.normal = local_normal(x, z);
    v.colour = vertex_colour(column, row, y, v.normal);
    v.uv = glm::vec2(static_cast<float>(column), static_cast<float>(row));
    return v;
}

std::size_t terrain_3d::vertex_slots() const {
    // A checker sample is a corner of cells of both colours: it gets one vertex per colour, or
    // one in all when the colours agree or a texture replaces them.
    if (smooth_mesh_ || base_texture_ || checker_first_ == checker_second_) {
        return 1;
    }
    return 2;
}

// The vertices of one sample lie side by side, at slots * (row * n + column) + slot.
// build_indices, built_shape and sample_shape count on this layout.
void terrain_3d::build_checker(std::vector<vertex>& vertices, std::size_t slots,
                               const std::vector<shape_sample>& shape) const {
    const auto n = static_cast<std::size_t>(samples());
    const float step = cell();
    const float h = half();
    // Slot 0 takes the colour of cells whose column + row is even.
    vertices.resize(slots * n * n);
    vertex* out = vertices.data();
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            vertex v;
            const float x = static_cast<float>(c) * step - h;
            const float z = static_cast<float>(r) * step - h;
            // An empty shape means that the mesh has nothing worth keeping, so heights and normals
            // come from the source.
            if (shape.empty()) {
                v.position = glm::vec3(x, local_height(x, z), z);
                v.normal = local_normal(x, z);
            } else {
                const shape_sample& taken = shape[r * n + c];
                v.position = glm::vec3(x, taken.height, z);
                v.normal = taken.normal;
            }
            v.uv = glm::vec2(static_cast<float>(c), static_cast<float>(r));
            for (std::size_t slot = 0; slot < slots; ++slot) {
                // Any cell of the slot's parity gives its colour: (c, r + k) has column + row of it.
                const std::size_t k = (slot + c + r) & 1u;
                // At c = 2, r = 1, slot 0 gets k = 1 and asks for (2, 2), an even sum; slot 1 gets
                // k = 0 and asks for (2, 1), an odd one. In the last row k = 1 passes a row one
                // past the samples, which vertex_colour has to accept.
                v.colour = vertex_colour(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r + k), v.position.y,
                                         v.normal);
                *out++ = v;
            }
        }
    }
}

// One vertex per sample, row by row, with no slots; update_mesh_region computes its vertex offsets
// from this order.
void terrain_3d::build_smooth(std::vector<vertex>& vertices, const std::vector<shape_sample>& shape) const {
    const auto n = static_cast<std::size_t>(samples());
    vertices.resize(n * n);
    vertex* out = vertices.data();
    for (std::int32_t r = 0; r <= resolution_; ++r) {
        for (std::int32_t c = 0; c <= resolution_; ++c) {
            if (shape.empty()) {
                *out++ = smooth_vertex(c, r);
                continue;
            }
            const shape_sample& taken = shape[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c)];
            vertex v;
            v.position = glm::vec3(static_cast<float>(c) * cell() - half(), taken.height, static_cast<float>(r) * cell() - half());
            v.normal = taken.normal;
            v.colour = vertex_colour(c, r, taken.height, taken.normal);
            v.uv = glm::vec2(static_cast<float>(c), static_cast<float>(r));
            *out++ = v;
        }
    }
}

terrain_3d::shape_sample terrain_3d::sample_shape(std::int32_t column, std::int32_t row) const {
    const auto current = mesh();
    if (shape_built_ && current) {
        const auto n = static_cast<std::size_t>(samples());
        // The slots of a sample share position and normal, so the first one will do. The stride is
        // that of the mesh as built, not what vertex_slots would give now.
        const vertex& v = current->vertices()[mesh_slots_ * (static_cast<std::size_t>(row) * n + static_cast<std::size_t>(column))];
        return {v.position.y, v.normal};
    }
    const float x = static_cast<float>(column) * cell() - half();
    const float z = static_cast<float>(row) * cell() - half();
    return {local_height(x, z), local_normal(x, z)};
}

// A copy, because rebuild_mesh moves the vertex list out of the mesh and overwrites it while the
// shape is still being read. Empty when the mesh no longer matches the height source.
std::vector<terrain_3d::shape_sample> terrain_3d::built_shape() const {
    const auto current = mesh();
    if (!shape_built_ || !current) return {};
    const auto n = static_cast<std::size_t>(samples());
    std::vector<shape_sample> shape(n * n);
    const std::vector<vertex>& from = current->vertices();
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const vertex& v = from[mesh_slots_ * i];
        shape[i] = {v.position.y, v.normal};
    }
    return shape;
}

void terrain_3d::build_indices(std::vector<std::uint32_t>& indices, std::size_t slots) const {
    const auto res = static_cast<std::size_t>(resolution_);
    const auto n = static_cast<std::size_t>(samples());
    indices.resize(6 * res * res);
    std::uint32_t* at = indices.data();
    for (std::size_t r = 0; r < res; ++r) {
        for (std::size_t c = 0; c < res; ++c) {
            // All corners of a cell use the slot of the cell's parity, so no colour blends across
            // its edges. With 5 samples a side, the cell at column 1, row 2 is odd, and its own
            // corner is vertex 2 * (2 * 5 + 1) + 1 = 23.
            const std::size_t slot = slots == 2 ? ((c + r) & 1u) : 0;
            const auto corner = [&](std::size_t cc, std::size_t rr) {
                return static_cast<std::uint32_t>(slots * (rr * n + cc) + slot);
            };
            // The triangles a, b, d and a, d, e both run counter-clockwise seen from above, so
            // their faces point up.
            const std::uint32_t a = corner(c, r + 1), b = corner(c + 1, r + 1), d = corner(c + 1, r), e = corner(c, r);
            *at++ = a;
            *at++ = b;
            *at++ = d;
            *at++ = a;
            *at++ = d;
            *at++ = e;
        }
    }
}

void terrain_3d::rebuild_mesh() {
    splats_dirty_ = true;
    // Layers, a stored grid or paint weights each call for the smooth mesh; the checker is for
    // terrain with none of them.
    smooth_mesh_ = !(layers_.empty() && heights_.empty() && paint_weights_.empty());
    const std::size_t slots = vertex_slots();
    const auto current = mesh();
    // A rebuild for the look alone keeps the shape the mesh already has: a noise height costs a
    // sample per octave, four more for its normal, and every look setter rebuilds.
    const std::vector<shape_sample> shape = built_shape();
    // The mesh's own lists are rebuilt where they lie and moved back: at an unchanged size
    // nothing is allocated, and the triangles, which depend on the layout alone, stay.
    std::vector<vertex> vertices;
    const bool same_layout = current && slots == mesh_slots_;
    if (current) {
        vertices = std::move(current->vertices());
    }
    if (smooth_mesh_) {
        build_smooth(vertices, shape);
    } else {
        build_checker(vertices, slots, shape);
    }
    shape_built_ = true;
    if (same_layout && current->replace_vertices(std::move(vertices))) {
        return;
    }
    std::vector<std::uint32_t> indices;
    if (current) {
        indices = std::move(current->indices());
    }
    build_indices(indices, slots);
    // Changed only now, because built_shape needed the stride of the old vertex list.
    mesh_slots_ = slots;
    if (current) {
        current->replace(std::move(vertices), std::move(indices));
        return;
    }
    // Reached only while there is no mesh yet. Later rebuilds refill this same object, so its
    // material and pointers held to it stay good.
    auto built = cpu_only_ ? std::make_shared<mesh_3d>(cpu_only, std::move(vertices), std::move(indices))
                           : std::make_shared<mesh_3d>(std::move(vertices), std::move(indices), nullptr);
    auto surface = std::make_shared<::orv::material>();
    surface->set_ambient(glm::vec3(0.3f));
    surface->set_diffuse(glm::vec3(0.85f));
    surface->set_specular(glm::vec3(0.04f));
    surface->set_shininess(8.0f);
    surface->set_dissolve(1.0f);
    built->set_material(std::move(surface));
    set_mesh(std::move(built));
}

void terrain_3d::update_mesh_region(std::int32_t first_column, std::int32_t last_column, std::int32_t first_row,
                                    std::int32_t last_row) {
    splats_dirty_ = true;
    const auto current = mesh();
    // A checker mesh has another vertex layout and cannot be patched. This is the way taken by the
    // first stroke on such a terrain, since the baked grid turns it smooth.
    if (!current || !smooth_mesh_) {
        rebuild_mesh();
        return;
    }
    // Widened by one: the normals of the neighbours of a changed sample change too.
    const auto widen_low = [](std::int32_t v) {
        // Computed in 64 bits so that stepping past the smallest or largest 32-bit value cannot
        // overflow.
        return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{v} - 1));
    };
    const auto widen_high = [this](std::int32_t v) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(resolution_, std::int64_t{v} + 1));
    };
    const std::int32_t c0 = widen_low(first_column);
    const std::int32_t c1 = widen_high(last_column);
    const std::int32_t r0 = widen_low(first_row);
    const std::int32_t r1 = widen_high(last_row);
    if (c0 > c1 || r0 > r1) {
        return;
    }
    const auto n = static_cast<std::size_t>(samples());
    // Only the vertices within a row are contiguous, so the region goes to the mesh one row at a
    // time. shape_built_ is not set here: after a stroke, the next full rebuild samples the grid
    // again.
    std::vector<vertex> row_buffer(static_cast<std::size_t>(c1 - c0 + 1));
    for (std::int32_t r = r0; r <= r1; ++r) {
        for (std::int32_t c = c0; c <= c1; ++c) {
            row_buffer[static_cast<std::size_t>(c - c0)] = smooth_vertex(c, r);
        }
        if (!current->update_vertices(static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c0),
                                      row_buffer.data(), row_buffer.size())) {
            rebuild_mesh();
            return;
        }
    }
}

// Sample indices that a brush may touch along one axis, rounded outwards. With a cell of 2, a half
// size of 4 and a resolution of 4, centre 1 and radius 1.5 give 1.75 to 3.25, so 1 to 4; sculpt
// then tests the true distance. Clamping happens before the conversion, so a huge radius still
// fits an integer.
bool terrain_3d::brush_range(float centre, float radius, std::int32_t& first, std::int32_t& last) const {
    const float step = cell();
    const float h = half();
    const float res = static_cast<float>(resolution_);
    const float lo = std::floor((centre - radius + h) / step);
    const float hi = std::ceil((centre + radius + h) / step);
    if (!(lo <= hi) || !(hi >= 0.0f) || !(lo <= res)) {
        return false;  // empty, off the square, or not a number
    }
    first = static_cast<std::int32_t>(std::max(0.0f, lo));
    last = static_cast<std::int32_t>(std::min(res, hi));
    return first <= last;
}

// True only when at least one height changed. target matters to flattening alone, and an unknown
// mode changes nothing.
bool terrain_3d::sculpt(const glm::vec3& centre, float radius, float strength, std::int32_t mode, float factor,
                        float target) {
    if (!(radius > 0.0f) || !(factor > 0.0f)) {
        return false;
    }
    if (heights_.empty()) {
        bake_heights();
    }
    // The grid changes under the mesh; the rows it touches are rebuilt from it below.
    shape_built_ = false;
    const glm::vec3 origin = position();
    const float x = centre.x - origin.x;
    const float z = centre.z - origin.z;
    std::int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!brush_range(x, radius, c0, c1) || !brush_range(z, radius, r0, r1)) {
        return false;
    }
    const std::int32_t n = samples();
    const float step = cell();
    const float h = half();
    // Smoothing reads the neighbours as they were before the stroke.
    std::vector<float> before;
    if (mode == sculpt_smooth) {
        before = heights_;
    }
    // Past the border the nearest edge sample stands in for the missing neighbour, so the mean
    // below can still divide by 5.
    const auto old = [&](std::int32_t c, std::int32_t r) {
        c = std::clamp(c, 0, n - 1);
        r = std::clamp(r, 0, n - 1);
        return before[static_cast<std::size_t>(r) * n + c];
    };
    bool changed = false;
    for (std::int32_t r = r0; r <= r1; ++r) {
        for (std::int32_t c = c0; c <= c1; ++c) {
            const float dx = static_cast<float>(c) * step - h - x;
            const float dz = static_cast<float>(r) * step - h - z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (!(d < radius)) {
                continue;
            }
            // The weight depends on the distance from the brush centre: with a radius of 4, a
            // sample 1 away passes 0.75 to the smoothstep. Samples on the rim were skipped above.
            const float w = smoothstep_unit(1.0f - d / radius) * strength * factor;
            float& value = heights_[static_cast<std::size_t>(r) * n + c];
            const float was = value;
            switch (mode) {
                case sculpt_raise:
                    value = value + w;
                    break;
                case sculpt_lower:
                    value = value - w;
                    break;
                case sculpt_smooth: {
                    const float mean =
                        (old(c, r) + old(c - 1, r) + old(c + 1, r) + old(c, r - 1) + old(c, r + 1)) / 5.0f;
                    // The clamp stops the value at the mean: from 2 towards 4, a weight of 0.25
                    // gives 2.5 and a weight of 3 gives 4, not 8. A negative strength does nothing
                    // here, while it turns raising into lowering.
                    value = value + (mean - value) * std::clamp(w, 0.0f, 1.0f);
                    break;
                }
                case sculpt_flatten:
                    value = value + (target - value) * std::clamp(w, 0.0f, 1.0f);
                    break;
                default:
                    break;
            }
            // Compared after the write, so a stroke too weak to alter the float does not count and
            // costs no mesh update.
            if (value != was) {
                changed = true;
            }
        }
    }
    if (!changed) {
        return false;
    }
    update_mesh_region(c0, c1, r0, r1);
    return true;
}

}  // namespace orv
