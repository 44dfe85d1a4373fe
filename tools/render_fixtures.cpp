/*
 * Builds small meshes, a plain material and a shader program from code, so that rendering can be
 * tried without model files. The three mesh makers work alike: they gather vertices through
 * make_vertex, index them as triangles and hand both lists to a new mesh_3d. Each call returns a
 * new shared object, and nothing is cached.
 */
#include "tools/render_fixtures.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/shader.hpp"

namespace qm_tools {

namespace {

orv::vertex make_vertex(const glm::vec3& position, const glm::vec3& normal, const glm::vec2& uv) {
    orv::vertex v;
    v.position = position;
    v.normal = normal;
    v.colour = glm::vec3(1.0f);
    v.uv = uv;
    return v;
}

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::shared_ptr<orv::mesh_3d> make_cube_mesh() {
    std::vector<orv::vertex> vertices;
    std::vector<std::uint32_t> indices;
    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        // Two axes spanning the face, chosen so the corners wind counter-clockwise outside.
        const glm::vec3 a = std::fabs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        const glm::vec3 b = glm::cross(n, a);
        const auto base = static_cast<std::uint32_t>(vertices.size());
        const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const glm::vec2& c : corners) {
            // Half of the normal plus two half edges gives a cube of side 1 around the origin:
            // normal (1, 0, 0) with corner (-1, -1) lands on (0.5, -0.5, -0.5). Faces share no
            // vertices, so each keeps its own normal and full 0 to 1 texture square.
            const glm::vec3 p = 0.5f * (n + c.x * b + c.y * a);
            vertices.push_back(make_vertex(p, n, (c + 1.0f) * 0.5f));
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
            indices.push_back(base + i);
        }
    }
    return std::make_shared<orv::mesh_3d>(vertices, indices, nullptr);
}

// Lays a grid of rings from the +y pole down to the -y pole. `slices` and `stacks` must be at
// least 1, as both are divisors. Each ring repeats its first point at the end, so that u can reach
// 1 at the seam instead of jumping back to 0.
std::shared_ptr<orv::mesh_3d> make_sphere_mesh(float radius, int slices, int stacks) {
    std::vector<orv::vertex> vertices;
    std::vector<std::uint32_t> indices;
    const float pi = 3.14159265f;
    for (int j = 0; j <= stacks; ++j) {
        const float v = static_cast<float>(j) / static_cast<float>(stacks);
        const float theta = v * pi;
        for (int i = 0; i <= slices; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(slices);
            const float phi = u * 2.0f * pi;
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            vertices.push_back(make_vertex(n * radius, n, glm::vec2(u, v)));
        }
    }
    // Vertices in a ring, counting the repeated one. With 8 slices this is 9, so the cell at j =
    // 1, i = 2 has a = 11 and b = 20.
    const auto row = static_cast<std::uint32_t>(slices + 1);
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            const std::uint32_t a = static_cast<std::uint32_t>(j) * row + static_cast<std::uint32_t>(i);
            const std::uint32_t b = a + row;
            // Both triangles wind counter-clockwise seen from outside. In the rings of cells at
            // the poles one of the two has no area, since a whole ring of vertices meets in one
            // point there.
            indices.insert(indices.end(), {a, a + 1, b, b, a + 1, b + 1});
        }
    }
    return std::make_shared<orv::mesh_3d>(vertices, indices, nullptr);
}

// A square of side 1 in the z = 0 plane, counter-clockwise seen from +z, with texture origin at
// the lower left.
std::shared_ptr<orv::mesh_3d> make_quad_mesh() {
    const glm::vec3 n(0, 0, 1);
    std::vector<orv::vertex> vertices = {
        make_vertex({-0.5f, -0.5f, 0}, n, {0, 0}),
        make_vertex({0.5f, -0.5f, 0}, n, {1, 0}),
        make_vertex({0.5f, 0.5f, 0}, n, {1, 1}),
        make_vertex({-0.5f, 0.5f, 0}, n, {0, 1}),
    };
    std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    return std::make_shared<orv::mesh_3d>(vertices, indices, nullptr);
}

// Ambient and diffuse get the same colour and specular is black, so no highlight colour is added
// to it.
std::shared_ptr<orv::material> make_flat_material(const glm::vec3& colour, float dissolve) {
    auto mat = std::make_shared<orv::material>();
    mat->set_accept_light(false);
    mat->set_ambient(colour);
    mat->set_diffuse(colour);
    mat->set_specular(glm::vec3(0.0f));
    mat->set_dissolve(dissolve);
    return mat;
}

// The files are read here and passed on as text, which is what the `source_text` tag tells the
// constructor; compile is called before the program is handed out.
std::shared_ptr<orv::shader> load_shader_pair(const std::string& vertex_path, const std::string& fragment_path) {
    auto program = std::make_shared<orv::shader>(read_text(vertex_path), read_text(fragment_path),
                                                 orv::shader::source_text);
    program->compile();
    return program;
}

}  // namespace qm_tools
