/*
 * Builds the vertex and index lists for bolts, arrows, projectiles, spikes and ice cubes. The
 * materials are unlit, so shading, highlights and soft edges are worked out here and stored in the
 * vertex colours. Shapes that fly get their direction baked in through a basis around the flight
 * axis, while spikes and cubes are unit shapes that the caller scales. Each builder fills its
 * lists ring by ring or face by face, and its index arithmetic depends on that order of vertices.
 */
#include "game/world/effects/effect_meshes.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/numbers.hpp"
#include "engine/render/mesh_3d.hpp"
#include "game/world/effects/effect_materials.hpp"

namespace quillmere {

namespace {

// A fixed direction baked into the colours, so the shading turns with an object when it is
// rotated.
const glm::vec3 shading_light = glm::normalize(glm::vec3(0.35f, 0.85f, 0.4f));

orv::vertex make_vertex(const glm::vec3& position, const glm::vec3& normal, const glm::vec3& colour,
                        const glm::vec2& uv = glm::vec2(0.0f)) {
    orv::vertex v;
    v.position = position;
    v.normal = normal;
    v.colour = colour;
    v.uv = uv;
    return v;
}

// A polyline whose ends meet has no direction; any axis keeps its strips finite.
glm::vec3 direction_or_up(const glm::vec3& along) {
    const float length = glm::length(along);
    return length > 0.0f ? along / length : glm::vec3(0.0f, 1.0f, 0.0f);
}

// The index the next pushed vertex will get, so it has to be read before the push.
std::uint32_t next_index(const std::vector<orv::vertex>& vertices) {
    return static_cast<std::uint32_t>(vertices.size());
}

}  // namespace

// Expects d of unit length. The helper axis switches to x once d is nearly vertical, because the
// cross product with y would shrink towards zero there. For d = (0, 0, 1) this gives u = (-1, 0,
// 0) and v = (0, -1, 0).
void perpendicular_basis(const glm::vec3& d, glm::vec3& u, glm::vec3& v) {
    const glm::vec3 h = std::fabs(d.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
    u = glm::normalize(glm::cross(d, h));
    v = glm::cross(d, u);
}

// Brightness runs from 0.6 facing away from the light to 1 facing it, then the result is mixed
// towards white. A channel of 0.5 in full light with whiten 0.5 becomes 0.25 + 0.5 = 0.75. Inputs
// above 1 are allowed, since the end result is clamped.
glm::vec3 shade_colour(const glm::vec3& colour, const glm::vec3& normal, float whiten) {
    const float f = 0.6f + 0.4f * std::max(0.0f, glm::dot(normal, shading_light));
    const float w = std::clamp(whiten, 0.0f, 1.0f);
    return glm::clamp(colour * f * (1.0f - w) + w, glm::vec3(0.0f), glm::vec3(1.0f));
}

// Packs five bits per channel, giving keys from 0 to 32767. The colour (1, 0.5, 0) becomes 31 *
// 1024 + 15 * 32 = 32224. Both range checks come before the cast, which is undefined for values
// that do not fit.
std::int32_t colour_key(const glm::vec3& colour) {
    const auto quantise = [](float c) -> std::int32_t {
        if (!(c >= 0.0f)) return 0;  // also NaN
        if (c > 1.0f) return 31;
        return static_cast<std::int32_t>(31.0f * c);
    };
    return quantise(colour.r) * 1024 + quantise(colour.g) * 32 + quantise(colour.b);
}

// The second triangle has the opposite winding, so the surface shows from both sides even with
// face culling. A quad therefore costs 12 indices.
void add_two_sided_triangle(std::vector<std::uint32_t>& indices, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.insert(indices.end(), {a, b, c, a, c, b});
}

std::shared_ptr<orv::mesh_3d> make_bolt_mesh(const std::vector<polyline>& polylines, float width,
                                             const glm::vec3& colour) {
    std::size_t points = 0;
    for (const polyline& line : polylines) points += line.size();
    std::vector<orv::vertex> vertices;
    vertices.reserve(points * 5);
    std::vector<std::uint32_t> indices;
    // A step between two points has four strips of two triangles, each stored both ways: 4 * 2 * 6
    // = 48 indices.
    indices.reserve(points * 48);

    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    const glm::vec3 black(0.0f);
    for (std::size_t which = 0; which < polylines.size(); ++which) {
        const polyline& line = polylines[which];
        // A single point would make `last` zero and the division below meaningless.
        if (line.size() < 2) continue;
        const bool trunk = which == 0;
        glm::vec3 u, v;
        // One basis for the whole line, taken from end to end, so neighbouring points line up and
        // the strips do not twist at the kinks.
        perpendicular_basis(direction_or_up(line.back() - line.front()), u, v);
        const float last = static_cast<float>(line.size() - 1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const float p = static_cast<float>(i) / last;
            // Half the width at this point. With width 0.2 the trunk goes from 0.1 to 0.07, and a
            // branch from 0.055 to 0.0055.
            const float q = trunk ? width * 0.5f * (1.0f - 0.3f * p) : width * 0.55f * 0.5f * (1.0f - 0.9f * p);
            const glm::vec3& at = line[i];
            const std::uint32_t c = next_index(vertices);
            // Five vertices per point: a coloured centre and four black rim points, so the colour
            // fades outwards across two crossed ribbons.
            vertices.push_back(make_vertex(at, up, colour, glm::vec2(0.5f, p)));
            vertices.push_back(make_vertex(at + u * q, up, black, glm::vec2(0.0f, p)));
            vertices.push_back(make_vertex(at - u * q, up, black, glm::vec2(1.0f, p)));
            vertices.push_back(make_vertex(at + v * q, up, black, glm::vec2(0.0f, p)));
            vertices.push_back(make_vertex(at - v * q, up, black, glm::vec2(1.0f, p)));
            // The first point of a line has nothing before it; linking it would tie the line to
            // the end of the previous one.
            if (i == 0) continue;
            const std::uint32_t before = c - 5;
            for (std::uint32_t s = 1; s <= 4; ++s) {
                add_two_sided_triangle(indices, before, before + s, c + s);
                add_two_sided_triangle(indices, before, c + s, c);
            }
        }
    }
    return make_effect_mesh(vertices, indices, make_unlit_material(1.0f));
}

// Expects a unit d. The arrow is 1.1 long and centred on the origin, from -0.55 d to 0.55 d.
std::shared_ptr<orv::mesh_3d> make_arrow_mesh(const glm::vec3& d, const glm::vec3& colour) {
    glm::vec3 u, v;
    perpendicular_basis(d, u, v);
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    std::vector<orv::vertex> vertices;
    vertices.reserve(21);
    std::vector<std::uint32_t> indices;
    indices.reserve(96);

    const glm::vec3 shaft_colour(0.42f, 0.27f, 0.14f);
    const glm::vec3 a = -0.55f * d;
    const glm::vec3 b = 0.363f * d;
    for (const glm::vec3& centre : {a, b}) {
        // The corners go round the square in order, so that i and i + 1 are neighbours and the
        // modulo below closes the shaft.
        for (const glm::vec3& corner : {u + v, u - v, -u - v, v - u}) {
            vertices.push_back(make_vertex(centre + 0.022f * corner, up, shaft_colour));
        }
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t j = (i + 1) % 4;
        add_two_sided_triangle(indices, i, j, j + 4);
        add_two_sided_triangle(indices, i, j + 4, i + 4);
    }

    for (const glm::vec3& edge : {u, v, -u, -v}) {
        vertices.push_back(make_vertex(b + 0.065f * edge, up, colour));
    }
    vertices.push_back(make_vertex(0.55f * d, up, 1.25f * colour));
    // The shaft used vertices 0 to 7, so the head's base is 8 to 11 and its tip 12. Adding
    // vertices earlier would shift these fixed numbers.
    for (std::uint32_t i = 0; i < 4; ++i) {
        add_two_sided_triangle(indices, 8 + i, 8 + ((i + 1) % 4), 12);
    }

    const glm::vec3 feather(0.9f, 0.86f, 0.78f);
    // Two crossed vanes, each 0.16 wide at the tail and narrowing to 0.04 further forward.
    for (const glm::vec3& q : {u, v}) {
        const std::uint32_t h = next_index(vertices);
        vertices.push_back(make_vertex(-0.55f * d + 0.08f * q, up, feather));
        vertices.push_back(make_vertex(-0.55f * d - 0.08f * q, up, feather));
        vertices.push_back(make_vertex(-0.33f * d - 0.02f * q, up, feather));
        vertices.push_back(make_vertex(-0.33f * d + 0.02f * q, up, feather));
        add_two_sided_triangle(indices, h, h + 1, h + 2);
        add_two_sided_triangle(indices, h, h + 2, h + 3);
    }
    return make_effect_mesh(vertices, indices, make_unlit_material(1.0f));
}

std::shared_ptr<orv::mesh_3d> make_projectile_mesh(const projectile_style& style, float scale, const glm::vec3& colour,
                                                   bool glow, const glm::vec3& d, const glm::vec3& u,
                                                   const glm::vec3& v) {
    constexpr std::uint32_t rings = 10;
    constexpr std::uint32_t around = 14;
    // The waist lies off centre: 55 per cent of the length is ahead of the origin and 45 per cent
    // behind.
    const float front = 0.55f * style.length * scale;
    const float back = 0.45f * style.length * scale;
    const float radius = 0.5f * style.thickness * scale;

    std::vector<orv::vertex> vertices;
    vertices.reserve((rings + 1) * (around + 1));
    std::vector<std::uint32_t> indices;
    indices.reserve(rings * around * 12);
    for (std::uint32_t i = 0; i <= rings; ++i) {
        const float theta = orv::pi * static_cast<float>(i) / static_cast<float>(rings);
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        // The two halves are stretched differently but still join, because at the waist c is
        // practically zero and neither length matters.
        const float half = c > 0.0f ? front : back;
        // Runs from 1 at the front tip to 0 at the tail and drives both brightness and whitening.
        const float q = 0.5f + 0.5f * c;
        for (std::uint32_t j = 0; j <= around; ++j) {
            const float phi = 2.0f * orv::pi * static_cast<float>(j) / static_cast<float>(around);
            const glm::vec3 r = std::cos(phi) * u + std::sin(phi) * v;
            // Dividing by the radii gives the normal of a stretched sphere. The floors prevent a
            // division by zero when a style has no length or thickness.
            const glm::vec3 normal =
                glm::normalize(r * s / std::max(0.001f, radius) + d * c / std::max(0.001f, half));
            // For the glow, s is zero at both tips, so it fades to black there and has 0.75 of the
            // colour at the waist. The core goes from 0.75 of the colour at the tail to 1.1 at the
            // front.
            const glm::vec3 shade = glow ? colour * s * (0.5f + 0.5f * q)
                                         : shade_colour(colour * (0.75f + 0.35f * q), normal, 0.3f * q);
            vertices.push_back(make_vertex(r * s * radius + d * c * half, normal, shade));
        }
    }
    for (std::uint32_t i = 0; i < rings; ++i) {
        for (std::uint32_t j = 0; j < around; ++j) {
            // A ring holds 15 vertices, the last repeating the first position. For i = 1 and j = 2
            // the quad uses 17, 32, 33 and 18.
            const std::uint32_t first = (around + 1) * i + j;
            add_two_sided_triangle(indices, first, first + around + 1, first + around + 2);
            add_two_sided_triangle(indices, first, first + around + 2, first + 1);
        }
    }
    return make_effect_mesh(vertices, indices, make_unlit_material(1.0f));
}

std::shared_ptr<orv::mesh_3d> make_spike_mesh(std::int32_t segments, const glm::vec3& colour) {
    constexpr std::uint32_t rings = 8;
    const std::uint32_t n = static_cast<std::uint32_t>(std::max(6, segments));
    std::vector<orv::vertex> vertices;
    vertices.reserve((rings + 1) * (n + 1));
    std::vector<std::uint32_t> indices;
    indices.reserve(rings * n * 6);
    for (std::uint32_t r = 0; r <= rings; ++r) {
        const float g = static_cast<float>(r) / static_cast<float>(rings);
        // Runs from -0.12 to 1, so the base sits a little below the point where the spike is
        // placed.
        const float y = 1.12f * g - 0.12f;
        // Radius 1 at the base, 0.675 halfway up and 0 at the tip; the sine gives the sides a
        // slight bulge.
        const float rho = (1.0f + 0.35f * std::sin(orv::pi * g)) * (1.0f - g);
        const float k = 0.85f + 0.15f * g;
        // Whitening rises with the square of the height, from 0.12 to 0.62, which keeps the pale
        // part near the tip.
        const float w = 0.12f + 0.5f * g * g;
        // The extra column at m = n repeats the first position so that the texture coordinate can
        // end at 1.
        for (std::uint32_t m = 0; m <= n; ++m) {
            const float a = 2.0f * orv::pi * static_cast<float>(m) / static_cast<float>(n);
            const glm::vec3 normal = glm::normalize(glm::vec3(std::cos(a), 0.45f, std::sin(a)));
            vertices.push_back(make_vertex(glm::vec3(std::cos(a) * rho, y, std::sin(a) * rho), normal,
                                           shade_colour(colour * k, normal, w),
                                           glm::vec2(static_cast<float>(m) / static_cast<float>(n), g)));
        }
    }
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t m = 0; m < n; ++m) {
            const std::uint32_t b = r * (n + 1) + m;
            const std::uint32_t above = b + n + 1;
            // These triangles are stored in one winding only, so the corner order matters here.
            indices.insert(indices.end(), {b, b + 1, above + 1, b, above + 1, above});
        }
    }
    return make_effect_mesh(vertices, indices, make_unlit_material(1.0f));
}

std::shared_ptr<orv::mesh_3d> make_ice_cube_mesh(const glm::vec3& colour) {
    struct face {
        glm::vec3 centre, a, b;
    };
    const face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    constexpr std::uint32_t cells = 12;
    constexpr std::uint32_t side = cells + 1;
    // Core and bevel add up to 1, so the flat parts of the faces stay on the sides of the cube
    // while edges and corners are rounded.
    constexpr float core = 0.58f;
    constexpr float bevel = 0.42f;
    constexpr float diagonal_gap = 0.42264974f;  // 1 - 1 / sqrt(3): the normal's largest part on a corner

    std::vector<orv::vertex> vertices;
    vertices.reserve(6 * side * side);
    std::vector<std::uint32_t> indices;
    indices.reserve(6 * cells * cells * 12);
    for (const face& f : faces) {
        const std::uint32_t first = next_index(vertices);
        for (std::uint32_t j = 0; j <= cells; ++j) {
            for (std::uint32_t i = 0; i <= cells; ++i) {
                const float fi = static_cast<float>(i) / static_cast<float>(cells);
                const float fj = static_cast<float>(j) / static_cast<float>(cells);
                const glm::vec3 p = f.centre + (2.0f * fi - 1.0f) * f.a + (2.0f * fj - 1.0f) * f.b;
                // k is the nearest point of an inner cube and n points from it to the surface. One
                // coordinate of p is always 1 or -1, outside the core, so p - k is never zero.
                const glm::vec3 k = glm::clamp(p, glm::vec3(-core), glm::vec3(core));
                const glm::vec3 n = glm::normalize(p - k);
                // 0 on the flat of a face, about 0.69 midway along an edge and 1 at a corner. It
                // whitens the rim, from 0.25 on the flat to 0.65 at a corner.
                const float edge =
                    (1.0f - std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)})) / diagonal_gap;
                // Position and normal depend on p alone, so faces that meet compute matching
                // borders although they share no vertices.
                vertices.push_back(make_vertex((k + bevel * n) * 0.5f, n,
                                               shade_colour(colour * (0.85f + 0.15f * edge), n, 0.25f + 0.4f * edge),
                                               glm::vec2(fi, fj)));
            }
        }
        for (std::uint32_t j = 0; j < cells; ++j) {
            for (std::uint32_t i = 0; i < cells; ++i) {
                const std::uint32_t c = first + side * j + i;
                add_two_sided_triangle(indices, c, c + 1, c + side + 1);
                add_two_sided_triangle(indices, c, c + side + 1, c + side);
            }
        }
    }
    return make_effect_mesh(vertices, indices, make_unlit_material(0.42f));
}

}  // namespace quillmere
