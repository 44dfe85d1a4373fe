#pragma once
// What the horizon wall's styles share: the square ring around the terrain's centre, walking
// along a side, and a CPU mesh builder of flat-shaded, vertex-coloured faces, boxes, prisms, caps
// and cones (one mesh per side, vertices relative to the side's origin).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/mesh_3d.hpp"

namespace quillmere {

struct wall_side {
    std::vector<glm::vec3> points;  // corner to corner, y = 0
    float gate_at = -1.0f;          // distance of the gate's centre along the side; -1 for none

    // The gate is near s by k.
    bool gate_near(float s, float k) const;
    float length() const;
};

// Sides north (z = -h, towards +x), east, south, west.
std::vector<wall_side> horizon_wall_ring(float half_extent);

struct point_and_direction {
    glm::vec3 point{0.0f};
    glm::vec3 direction{1.0f, 0.0f, 0.0f};
};
point_and_direction point_along(const std::vector<glm::vec3>& polyline, float distance);
// Horizontal unit normal pointing to the ring's centre (the origin).
glm::vec3 inward_normal(const glm::vec3& point, const glm::vec3& direction);

// Pseudo-random 0..1 from two coordinates, in single precision: fract(sin(12.9898 a + 78.233 b) x 43758.547).
float wall_hash(float a, float b);

class flat_mesh_builder {
public:
    explicit flat_mesh_builder(const glm::vec3& origin = glm::vec3(0.0f)) : origin_(origin) {}

    // 3 or 4 corners in world space; the face is turned to look away from `inner`.
    void add_face(std::initializer_list<glm::vec3> corners, const glm::vec3& inner, const glm::vec3& colour);
    // Stands on `base`, `length` along the unit horizontal `direction`.
    void add_box(const glm::vec3& base, const glm::vec3& direction, float length, float width, float height,
                 const glm::vec3& colour);
    // Circular forms about the vertical axis through (centre.x, centre.z); angles in degrees.
    void add_prism(const glm::vec3& centre, float radius, float bottom, float top, int segments, float start_degrees,
                   const glm::vec3& colour, float odd_factor);
    void add_cap(const glm::vec3& centre, float radius, float height, const glm::vec3& inner, int segments,
                 float start_degrees, const glm::vec3& colour);
    void add_cone(const glm::vec3& centre, float radius, float base, float height, int segments, float start_degrees,
                  const glm::vec3& colour, float odd_factor);
    // Two faces over the same corners, one looking each way.
    void add_double_sided(std::initializer_list<glm::vec3> corners, const glm::vec3& colour);

    // Empty when nothing was added. Needs the GL context.
    std::shared_ptr<orv::mesh_3d> make_mesh(float fog_limit, bool lit) const;

    std::vector<orv::vertex>& vertices() { return vertices_; }
    const std::vector<orv::vertex>& vertices() const { return vertices_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }

private:
    glm::vec3 origin_;
    std::vector<orv::vertex> vertices_;
    std::vector<std::uint32_t> indices_;
};

}  // namespace quillmere
