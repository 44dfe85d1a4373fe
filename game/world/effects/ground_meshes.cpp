/*
 * Builds flat vertex and index lists from polar coordinates and passes them to make_effect_mesh
 * with a material. The ground disc asks the ground callback for a height at each vertex and
 * ring_profile for a brightness per ring; the unit disc and the thin ring stay level and leave
 * size and height to the instance that shows them. A modulo wraps the last segment back to the
 * first vertex, so no seam vertex is duplicated.
 */
#include "game/world/effects/ground_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/mesh_3d.hpp"
#include "game/world/effects/effect_materials.hpp"

namespace quillmere {

namespace {

constexpr float two_pi = 6.28318530718f;
constexpr float ground_lift = 0.08f;

// Eases 0..1 with zero slope at both ends. Outside that range it runs away (t = 2 gives -4), so
// ring_profile cuts off before calling it.
float smooth_step(float t) { return t * t * (3.0f - 2.0f * t); }

}  // namespace

orv::vertex flat_vertex(const glm::vec3& position, const glm::vec3& colour, const glm::vec2& uv) {
    orv::vertex v;
    v.position = position;
    v.normal = glm::vec3(0.0f, 1.0f, 0.0f);
    v.colour = colour;
    v.uv = uv;
    return v;
}

float ring_profile(std::int32_t style, float t) {
    if (style == 0) {
        // The base drops from 1 at the centre to 0.8 at the rim, and from t = 0.4 outwards the
        // edge fade multiplies it. At t = 0.7, b is 0.5 and the result is 0.902 x 0.5 = 0.451.
        const float base = 0.8f + 0.2f * (1.0f - t * t);
        const float b = (t - 0.4f) / 0.6f;
        if (b < 0.0f) return base;
        if (b > 1.0f) return 0.0f;
        return base * (1.0f - smooth_step(b));
    }
    if (style == 1) {
        if (t < 0.0f) return 0.25f;
        if (t > 1.0f) return 0.0f;
        // Two parts add up: a centre glow falling from 0.25, and a band that rises between t =
        // 0.45 and 0.85 and drops to nothing at 1. At t = 0.85 they give about 0.015 + 0.85.
        const float inner = 0.25f * (1.0f - smooth_step(t));
        const float c = (t - 0.45f) / (0.85f - 0.45f);
        if (c < 0.0f) return inner;
        const float band = c > 1.0f ? 0.85f : 0.85f * smooth_step(c);
        const float e = (t - 0.85f) / (1.0f - 0.85f);
        if (e < 0.0f) return inner + band;
        return inner + band * (1.0f - smooth_step(e));
    }
    if (t < 0.0f) return 1.0f;
    if (t > 1.0f) return 0.0f;
    const float fade = 1.0f - smooth_step(t);
    return fade * fade;
}

std::shared_ptr<orv::mesh_3d> make_ground_disc_mesh(const glm::vec3& centre, float radius, const glm::vec3& colour,
                                                    std::int32_t style, const ground_height_fn& ground) {
    constexpr std::uint32_t rings = ground_disc_rings;
    constexpr std::uint32_t segments = ground_disc_segments;
    const auto lift = [&](float x, float z) {
        // Heights are relative to centre.y because the instance itself is placed at the centre:
        // ground at 12 under a centre at 10 gives 2.08.
        return ground ? ground(centre.x + x, centre.z + z) - centre.y + ground_lift : ground_lift;
    };

    std::vector<orv::vertex> vertices;
    vertices.reserve(1 + rings * segments);
    std::vector<std::uint32_t> indices;
    indices.reserve(rings * segments * 6);

    vertices.push_back(flat_vertex(glm::vec3(0.0f, lift(0.0f, 0.0f), 0.0f), colour * ring_profile(style, 0.0f),
                                   glm::vec2(0.5f)));
    for (std::uint32_t k = 1; k <= rings; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(rings);
        const glm::vec3 ring_colour = colour * ring_profile(style, t);
        for (std::uint32_t i = 0; i < segments; ++i) {
            const float a = two_pi * static_cast<float>(i) / static_cast<float>(segments);
            const float x = std::cos(a) * t * radius;
            const float z = std::sin(a) * t * radius;
            vertices.push_back(flat_vertex(glm::vec3(x, lift(x, z), z), ring_colour, glm::vec2(0.0f, t)));
        }
    }
    for (std::uint32_t i = 1; i <= segments; ++i) {
        indices.insert(indices.end(), {0u, i, (i % segments) + 1});
    }
    for (std::uint32_t k = 1; k < rings; ++k) {
        // f is the first vertex of ring k + 1 and f - segments that of ring k. For k = 1 the last
        // quad (i = 71, n = 0) joins 72 and 144 to 1 and 73, closing the ring.
        const std::uint32_t f = 1 + segments * k;
        for (std::uint32_t i = 0; i < segments; ++i) {
            const std::uint32_t n = (i + 1) % segments;
            indices.insert(indices.end(), {f - segments + i, f + i, f + n, f - segments + i, f + n, f - segments + n});
        }
    }
    return make_effect_mesh(vertices, indices, make_additive_material(1.0f));
}

void unit_disc(std::int32_t segments, const glm::vec3& colour, std::vector<orv::vertex>& vertices,
               std::vector<std::uint32_t>& indices) {
    // Zero or negative segments leave just the centre vertex and no triangles; the loop then does
    // not run, so % n cannot divide by zero.
    const std::uint32_t n = static_cast<std::uint32_t>(std::max(0, segments));
    vertices.clear();
    vertices.reserve(n + 1);
    indices.clear();
    indices.reserve(3 * n);
    vertices.push_back(flat_vertex(glm::vec3(0.0f), colour, glm::vec2(0.5f)));
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = two_pi * static_cast<float>(i) / static_cast<float>(n);
        vertices.push_back(flat_vertex(glm::vec3(std::cos(a), 0.0f, std::sin(a)), colour, glm::vec2(0.0f)));
        indices.insert(indices.end(), {0u, i + 1, ((i + 1) % n) + 1});
    }
}

std::shared_ptr<orv::mesh_3d> make_disc_mesh(std::int32_t segments, const glm::vec3& colour) {
    std::vector<orv::vertex> vertices;
    std::vector<std::uint32_t> indices;
    unit_disc(segments, colour, vertices, indices);
    return make_effect_mesh(vertices, indices, make_unlit_material(0.15f));
}

std::shared_ptr<orv::mesh_3d> make_thin_ring_mesh(float thickness, std::int32_t segments, const glm::vec3& colour) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::max(8, segments));
    const float inner = std::max(0.0f, 1.0f - thickness);
    std::vector<orv::vertex> vertices;
    vertices.reserve(2 * n);
    std::vector<std::uint32_t> indices;
    indices.reserve(6 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = two_pi * static_cast<float>(i) / static_cast<float>(n);
        const glm::vec3 rim(std::cos(a), 0.0f, std::sin(a));
        vertices.push_back(flat_vertex(rim * inner, colour, glm::vec2(0.0f)));
        vertices.push_back(flat_vertex(rim, colour, glm::vec2(1.0f, 0.0f)));
        // Vertices alternate inner (2i) and rim (2i + 1); with 64 segments the last quad joins 126
        // and 127 to 0 and 1.
        const std::uint32_t m = (i + 1) % n;
        indices.insert(indices.end(), {2 * i, 2 * i + 1, 2 * m + 1, 2 * i, 2 * m + 1, 2 * m});
    }
    return make_effect_mesh(vertices, indices, make_unlit_material(1.0f));
}

}  // namespace quillmere
