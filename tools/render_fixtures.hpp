#pragma once
// Small drawables made by code for tests and benchmarks: meshes with normals and white vertex
// colours, flat unlit materials and shader programs read from the tree's shader files.
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace orv {
class material;
class mesh_3d;
class shader;
}  // namespace orv

namespace qm_tools {

// Unit cube centred on the origin, one normal per face.
std::shared_ptr<orv::mesh_3d> make_cube_mesh();
// Sphere centred on the origin with smooth normals.
std::shared_ptr<orv::mesh_3d> make_sphere_mesh(float radius, int slices = 32, int stacks = 16);
// Unit square in the xy plane facing +z, one-sided (two triangles).
std::shared_ptr<orv::mesh_3d> make_quad_mesh();

// Drawn in exactly this colour by the default program, whatever the lights.
std::shared_ptr<orv::material> make_flat_material(const glm::vec3& colour, float dissolve = 1.0f);

// Reads the two files and builds the program from their text (needs the GL context).
std::shared_ptr<orv::shader> load_shader_pair(const std::string& vertex_path, const std::string& fragment_path);

}  // namespace qm_tools
