#pragma once
// GPU meshes: indexed triangle lists in one interleaved vertex buffer, kept also on the CPU.
// The 76-byte vertex record is a contract with the default and depth shader files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace orv {

class material;
class texture;

// Attribute locations 0..5: vec3, vec3, vec3, vec2, vec4, vec4; stride 76, all floats.
struct vertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 colour{0.0f};
    glm::vec2 uv{0.0f};
    glm::vec4 joints{0.0f};  // joint indices as float values
    glm::vec4 weights{0.0f};
};
static_assert(sizeof(vertex) == 76, "the vertex record is 19 packed floats");

// Tag of the constructors that keep geometry on the CPU alone: building it where there is no GL
// context (the level builder's CPU side, as its fuzz target runs it).
struct cpu_only_t {
    explicit cpu_only_t() = default;
};
inline constexpr cpu_only_t cpu_only{};

class mesh_3d {
public:
    // Uploads at once: needs the GL context current. Gets a material of its own. Lists passed
    // as temporaries are moved in, not copied.
    mesh_3d(std::vector<vertex> vertices, std::vector<std::uint32_t> indices, const std::shared_ptr<::orv::texture>& tex);
    // The lists alone, with no GL objects: nothing is uploaded, ever, and drawing it draws nothing.
    mesh_3d(cpu_only_t, std::vector<vertex> vertices, std::vector<std::uint32_t> indices);
    virtual ~mesh_3d();
    mesh_3d(const mesh_3d&) = delete;
    mesh_3d& operator=(const mesh_3d&) = delete;

    std::vector<vertex>& vertices() { return vertices_; }
    const std::vector<vertex>& vertices() const { return vertices_; }
    std::vector<std::uint32_t>& indices() { return indices_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }

    std::shared_ptr<::orv::texture> texture() const { return texture_; }
    void set_texture(std::shared_ptr<::orv::texture> tex) { texture_ = std::move(tex); }
    // Null only when a caller stored null: the draws then treat the mesh as having none.
    std::shared_ptr<::orv::material> material() const { return material_; }
    void set_material(std::shared_ptr<::orv::material> mat) { material_ = std::move(mat); }

    // Lets the CPU lists go once the GPU holds them, for meshes that nothing reads back (a level's
    // models once measured, its water): the lists are then empty, while the counts, the bounding
    // radius and drawing stay. Nothing changes for a mesh without GPU buffers.
    void drop_cpu_copy();
    // What the GPU draws (the lists' own lengths for a mesh without GPU buffers).
    std::size_t vertex_count() const { return vertex_buffer_ != 0 ? uploaded_vertices_ : vertices_.size(); }
    std::size_t index_count() const { return element_buffer_ != 0 ? uploaded_indices_ : indices_.size(); }

    std::uint32_t vertex_array() const { return vertex_array_; }
    std::uint32_t element_buffer() const { return element_buffer_; }
    std::uint32_t vertex_buffer() const { return vertex_buffer_; }

    // Largest distance of a vertex position from the mesh origin; computed once per change.
    float bounding_radius() const;

    // Overwrites `count` vertices from `first`, on the CPU and the GPU. False for an empty or
    // out-of-range update (nothing changes) or when there is no GPU buffer.
    bool update_vertices(std::size_t first, const vertex* data, std::size_t count);

    // Takes new lists (moved in, not copied) and uploads them into the same GL buffers, which
    // keep their storage when the lists keep their length. Needs the GL context current.
    void replace(std::vector<vertex> vertices, std::vector<std::uint32_t> indices);
    // The same for the vertices alone, the indices staying: taken only at the length the GPU
    // buffer holds (false otherwise, and nothing changes).
    bool replace_vertices(std::vector<vertex>&& vertices);
    // Counts the changes of the lists since the mesh was made (replacements and vertex updates).
    std::uint64_t revision() const { return revision_; }

private:
    std::vector<vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::shared_ptr<::orv::texture> texture_;
    std::uint32_t element_buffer_ = 0;
    std::uint32_t vertex_buffer_ = 0;
    std::uint32_t vertex_array_ = 0;
    std::shared_ptr<::orv::material> material_;
    mutable float bounding_radius_ = -1.0f;
    std::uint64_t revision_ = 0;
    // Lengths the GPU buffers hold.
    std::size_t uploaded_vertices_ = 0;
    std::size_t uploaded_indices_ = 0;
};

// A unit box from -0.5 to +0.5 on every axis, laid out as a cross on a 4 x 3 texture.
class boxmesh : public mesh_3d {
public:
    boxmesh();
    ~boxmesh() override;
};

// The meshes that together form one model, each with its own material.
class multimesh_3d {
public:
    multimesh_3d() = default;
    virtual ~multimesh_3d() = default;

    std::vector<std::shared_ptr<mesh_3d>>& parts() { return parts_; }
    const std::vector<std::shared_ptr<mesh_3d>>& parts() const { return parts_; }

private:
    std::vector<std::shared_ptr<mesh_3d>> parts_;
};

}  // namespace orv
