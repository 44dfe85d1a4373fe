/*
 * Geometry shared by the wall builders: sides as polylines with lookup by distance, a repeatable
 * noise value, and a builder that gathers flat-shaded shapes. Boxes, prisms, caps, cones and
 * pennants all end in add_face, which turns each face away from a point given as inside the shape,
 * so callers needn't care about corner order. Shapes pile up in one vertex and one index list
 * until make_mesh turns them into a single mesh.
 */
#include "game/world/builder/wall_toolkit.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/numbers.hpp"
#include "engine/render/material.hpp"

namespace quillmere {

namespace {

// A point on a level circle, with 0 degrees at +x and 90 at +z. The y is absolute; the centre's
// own is ignored, and so it is in prisms, caps and cones.
glm::vec3 around(const glm::vec3& centre, float radius, float degrees, float y) {
    const float a = degrees * orv::degrees_to_radians;
    return {centre.x + radius * std::cos(a), y, centre.z + radius * std::sin(a)};
}

// Tinting every other face keeps the facets apart even where the light is even.
glm::vec3 odd_colour(int k, const glm::vec3& colour, float odd_factor) { return (k % 2 == 0) ? colour : colour * odd_factor; }

}  // namespace

// A negative gate_at means no gate, so nothing is near it. The limit itself counts as outside.
bool wall_side::gate_near(float s, float k) const { return gate_at >= 0.0f && std::fabs(s - gate_at) < k; }

float wall_side::length() const {
    float total = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i) total += glm::length(points[i] - points[i - 1]);
    return total;
}

// Four sides of a square around the world origin at height 0, each starting where the one before
// ends. Distances along a side run in that order.
std::vector<wall_side> horizon_wall_ring(float h) {
    const glm::vec3 corners[4] = {{-h, 0.0f, -h}, {h, 0.0f, -h}, {h, 0.0f, h}, {-h, 0.0f, h}};
    std::vector<wall_side> sides(4);
    for (int i = 0; i < 4; ++i) sides[static_cast<std::size_t>(i)].points = {corners[i], corners[(i + 1) % 4]};
    return sides;
}

// Walks the segments, using up the distance. For segments of 10 and 5, a distance of 12 leaves 2
// for the second, so t = 0.4. Distances below 0 or past the end are held to the first or last
// point; an empty line gives the default result.
point_and_direction point_along(const std::vector<glm::vec3>& polyline, float distance) {
    point_and_direction out;
    if (polyline.empty()) return out;
    if (polyline.size() == 1) {
        out.point = polyline.front();
        return out;
    }
    float remaining = distance;
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        const glm::vec3 a = polyline[i - 1];
        const glm::vec3 b = polyline[i];
        const float len = glm::length(b - a);
        if (len >= remaining || i + 1 == polyline.size()) {
            // A segment without length has no direction and would divide by zero, so the default
            // direction is left in place.
            if (len <= 0.0f) {
                out.point = a;
                return out;
            }
            const float t = std::clamp(remaining / len, 0.0f, 1.0f);
            out.point = a + t * (b - a);
            out.direction = (b - a) / len;
            return out;
        }
        remaining -= len;
    }
    return out;
}

// A level perpendicular, flipped if it points away from the world origin, so it is only inward for
// walls that surround the origin. At (0, 0, -100) with direction +x it first gives -z, then turns
// to +z.
glm::vec3 inward_normal(const glm::vec3& point, const glm::vec3& direction) {
    glm::vec3 n(direction.z, 0.0f, -direction.x);
    const float len = glm::length(n);
    if (len > 0.0f) n /= len;
    if (glm::dot(point, n) > 0.0f) n = -n;
    return n;
}

// The fraction of a large sine: scattered between 0 and 1 but the same for the same input. The
// order of the arguments matters, so callers swap them to get a second value.
float wall_hash(float a, float b) {
    const float v = std::sin(12.9898f * a + 78.233f * b) * 43758.547f;
    return v - std::floor(v);
}

void flat_mesh_builder::add_face(std::initializer_list<glm::vec3> corners, const glm::vec3& inner, const glm::vec3& colour) {
    const std::size_t count = corners.size();
    // Only triangles and quads fit the fixed array below; other counts add nothing.
    if (count != 3 && count != 4) return;
    glm::vec3 c[4];
    std::copy(corners.begin(), corners.end(), c);
    glm::vec3 n = glm::cross(c[1] - c[0], c[2] - c[0]);
    const float len = glm::length(n);
    if (len > 0.0f) n /= len;
    glm::vec3 centroid(0.0f);
    for (std::size_t i = 0; i < count; ++i) centroid += c[i];
    centroid /= static_cast<float>(count);
    // If the normal points towards the inner point, the corners are reversed and the normal with
    // them, so the face ends up counter-clockwise seen from outside.
    if (glm::dot(centroid - inner, n) < 0.0f) {
        std::reverse(c, c + count);
        n = -n;
    }
    const auto v = static_cast<std::uint32_t>(vertices_.size());
    for (std::size_t i = 0; i < count; ++i) {
        orv::vertex vertex;
        // Corners come in world coordinates and are stored relative to origin_, so the mesh has to
        // be placed there. Each face has its own vertices, as shared ones could not carry a flat
        // normal and colour for each face.
        vertex.position = c[i] - origin_;
        vertex.normal = n;
        vertex.colour = colour;
        vertices_.push_back(vertex);
    }
    indices_.insert(indices_.end(), {v, v + 1, v + 2});
    // The second half of a quad, split along the corners 0 and 2; this needs a convex quad.
    if (count == 4) indices_.insert(indices_.end(), {v, v + 2, v + 3});
}

// `c` is the middle of the bottom face, not of the box, and `d` is the direction of its length,
// which must be a unit vector as it is not normalised here.
void flat_mesh_builder::add_box(const glm::vec3& c, const glm::vec3& d, float length, float width, float height,
                                const glm::vec3& colour) {
    glm::vec3 across(d.z, 0.0f, -d.x);
    const float len = glm::length(across);
    if (len > 0.0f) across /= len;
    const glm::vec3 r = across * (width * 0.5f);
    const glm::vec3 f = c + d * (length * 0.5f);
    const glm::vec3 b = c - d * (length * 0.5f);
    const glm::vec3 u(0.0f, height, 0.0f);
    const glm::vec3 inner = c + glm::vec3(0.0f, height * 0.5f, 0.0f);
    // Shading is painted into the colours: dark below, lighter on top, the two ends slightly
    // darker than the long sides.
    add_face({b - r, f - r, f + r, b + r}, inner, colour * 0.7f);
    add_face({b - r + u, f - r + u, f + r + u, b + r + u}, inner, colour * 1.08f);
    add_face({b - r, f - r, f - r + u, b - r + u}, inner, colour);
    add_face({f - r, f + r, f + r + u, f - r + u}, inner, colour * 0.92f);
    add_face({f + r, b + r, b + r + u, f + r + u}, inner, colour);
    add_face({b + r, b - r, b - r + u, b + r + u}, inner, colour * 0.92f);
}

// Side faces only, open at both ends; a top needs add_cap with the same segments and start angle
// to meet the edges.
void flat_mesh_builder::add_prism(const glm::vec3& centre, float radius, float bottom, float top, int segments,
                                  float start_degrees, const glm::vec3& colour, float odd_factor) {
    const glm::vec3 inner(centre.x, (bottom + top) * 0.5f, centre.z);
    const float step = 360.0f / static_cast<float>(segments);
    for (int k = 0; k < segments; ++k) {
        const float a0 = start_degrees + static_cast<float>(k) * step;
        const float a1 = start_degrees + static_cast<float>(k + 1) * step;
        add_face({around(centre, radius, a0, bottom), around(centre, radius, a1, bottom), around(centre, radius, a1, top),
                  around(centre, radius, a0, top)},
                 inner, odd_colour(k, colour, odd_factor));
    }
}

// A flat disc of triangles whose facing depends on `inner`: a point below `height` turns it up,
// one above turns it down.
void flat_mesh_builder::add_cap(const glm::vec3& centre, float radius, float height, const glm::vec3& inner, int segments,
                                float start_degrees, const glm::vec3& colour) {
    const float step = 360.0f / static_cast<float>(segments);
    const glm::vec3 axis(centre.x, height, centre.z);
    for (int k = 0; k < segments; ++k) {
        const float a0 = start_degrees + static_cast<float>(k) * step;
        const float a1 = start_degrees + static_cast<float>(k + 1) * step;
        add_face({axis, around(centre, radius, a0, height), around(centre, radius, a1, height)}, inner, colour);
    }
}

// Open at the base. `height` is measured from `base`, unlike the absolute top of a prism.
void flat_mesh_builder::add_cone(const glm::vec3& centre, float radius, float base, float height, int segments,
                                 float start_degrees, const glm::vec3& colour, float odd_factor) {
    const float step = 360.0f / static_cast<float>(segments);
    const glm::vec3 apex(centre.x, base + height, centre.z);
    // A point on the axis at 0.3 of the height is inside the cone, so the faces turn outward.
    const glm::vec3 inner(centre.x, base + 0.3f * height, centre.z);
    for (int k = 0; k < segments; ++k) {
        const float a0 = start_degrees + static_cast<float>(k) * step;
        const float a1 = start_degrees + static_cast<float>(k + 1) * step;
        add_face({around(centre, radius, a0, base), around(centre, radius, a1, base), apex}, inner,
                 odd_colour(k, colour, odd_factor));
    }
}

// Reads the first three corners unchecked, so it needs at least three; add_face then takes only
// three or four.
void flat_mesh_builder::add_double_sided(std::initializer_list<glm::vec3> corners, const glm::vec3& colour) {
    const glm::vec3* c = corners.begin();
    glm::vec3 n = glm::cross(c[1] - c[0], c[2] - c[0]);
    const float len = glm::length(n);
    if (len > 0.0f) n /= len;
    glm::vec3 centre(0.0f);
    for (const auto& p : corners) centre += p;
    centre /= static_cast<float>(corners.size());
    // The same corners twice, with the inner point on opposite sides, give two faces back to back
    // with opposite normals.
    add_face(corners, centre - n, colour);
    add_face(corners, centre + n, colour);
}

// Returns null when nothing was added, which callers have to expect. The builder's lists are left
// as they are.
std::shared_ptr<orv::mesh_3d> flat_mesh_builder::make_mesh(float fog_limit, bool lit) const {
    if (indices_.empty()) return nullptr;
    auto mesh = std::make_shared<orv::mesh_3d>(vertices_, indices_, nullptr);
    auto material = std::make_shared<orv::material>();
    material->set_accept_light(lit);
    material->set_fog_limit(fog_limit);
    material->set_specular(glm::vec3(0.0f));
    mesh->set_material(std::move(material));
    return mesh;
}

}  // namespace quillmere
