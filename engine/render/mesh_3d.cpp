/*
 * Keeps indexed triangle lists on the CPU and mirrors them into a vertex buffer, an index buffer
 * and a vertex array. The uploading constructor creates these and describes the vertex layout
 * once; later changes rewrite buffer contents and leave the layout alone. A buffer name of 0 marks
 * a mesh that lives on the CPU alone, and later GL work tests for it first. The uploaded lengths,
 * not the lists' sizes, tell what the GPU holds, because the lists may have been dropped.
 */
#include "engine/render/mesh_3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <GL/glew.h>

#include "engine/render/material.hpp"

namespace orv {

// The size check in the header would still pass if two fields of equal size changed places, so the
// offsets are pinned too: 12 + 12 + 12 + 8 + 16 bytes lead up to weights at 60.
static_assert(offsetof(vertex, normal) == 12 && offsetof(vertex, colour) == 24 && offsetof(vertex, uv) == 36 &&
              offsetof(vertex, joints) == 44 && offsetof(vertex, weights) == 60);

namespace {

// Box tables, built before main runs.
std::vector<vertex> make_box_vertices() {
    constexpr float third = 1.0f / 3.0f;
    constexpr float two_thirds = 2.0f / 3.0f;
    struct corner {
        float x, y, z, u, v;
    };
    constexpr float n = -0.5f, p = 0.5f;
    // Faces do not share corners, because one position can need several uvs: (-0.5, -0.5, 0.5)
    // appears with (1, 1/3), (0, 1/3) and (0.25, 0).
    const corner corners[24] = {
        // z = -0.5
        {n, n, n, 0.25f, third}, {n, p, n, 0.25f, two_thirds}, {p, p, n, 0.5f, two_thirds}, {p, n, n, 0.5f, third},
        // z = +0.5
        {n, n, p, 1.0f, third}, {n, p, p, 1.0f, two_thirds}, {p, p, p, 0.75f, two_thirds}, {p, n, p, 0.75f, third},
        // x = -0.5
        {n, n, p, 0.0f, third}, {n, p, p, 0.0f, two_thirds}, {n, p, n, 0.25f, two_thirds}, {n, n, n, 0.25f, third},
        // x = +0.5
        {p, n, p, 0.75f, third}, {p, p, p, 0.75f, two_thirds}, {p, p, n, 0.5f, two_thirds}, {p, n, n, 0.5f, third},
        // y = -0.5
        {n, n, p, 0.25f, 0.0f}, {n, n, n, 0.25f, third}, {p, n, n, 0.5f, third}, {p, n, p, 0.5f, 0.0f},
        // y = +0.5
        {n, p, p, 0.25f, 1.0f}, {n, p, n, 0.25f, two_thirds}, {p, p, n, 0.5f, two_thirds}, {p, p, p, 0.5f, 1.0f},
    };
    std::vector<vertex> out(24);
    for (std::size_t i = 0; i < 24; ++i) {
        out[i].position = glm::vec3(corners[i].x, corners[i].y, corners[i].z);
        out[i].uv = glm::vec2(corners[i].u, corners[i].v);
    }
    return out;
}

std::vector<std::uint32_t> make_box_indices() {
    std::vector<std::uint32_t> out;
    out.reserve(36);
    // Two triangles per face share the diagonal from its first to its third corner: face 2 starts
    // at c = 8 and gives 8, 9, 10 and 10, 11, 8.
    for (std::uint32_t f = 0; f < 6; ++f) {
        const std::uint32_t c = 4 * f;
        out.insert(out.end(), {c, c + 1, c + 2, c + 2, c + 3, c});
    }
    return out;
}

const std::vector<vertex> box_vertices = make_box_vertices();
const std::vector<std::uint32_t> box_indices = make_box_indices();

}  // namespace

mesh_3d::mesh_3d(std::vector<vertex> vertices, std::vector<std::uint32_t> indices,
                 const std::shared_ptr<::orv::texture>& tex)
    : vertices_(std::move(vertices)), indices_(std::move(indices)), texture_(tex), material_(std::make_shared<::orv::material>()) {
    glGenVertexArrays(1, &vertex_array_);
    glGenBuffers(1, &vertex_buffer_);
    glGenBuffers(1, &element_buffer_);

    // Bound first, because the vertex array records the index buffer binding and the attribute
    // set-up made while it is current.
    glBindVertexArray(vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(vertex)), vertices_.data(),
                 GL_STATIC_DRAW);
    uploaded_vertices_ = vertices_.size();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element_buffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
                 indices_.data(), GL_STATIC_DRAW);
    uploaded_indices_ = indices_.size();

    struct attribute {
        GLint components;
        std::size_t offset;
    };
    const attribute attributes[6] = {
        {3, offsetof(vertex, position)}, {3, offsetof(vertex, normal)}, {3, offsetof(vertex, colour)},
        {2, offsetof(vertex, uv)},       {4, offsetof(vertex, joints)}, {4, offsetof(vertex, weights)},
    };
    // Each attribute pointer captures the buffer bound to GL_ARRAY_BUFFER at the call, so the
    // vertex buffer must still be bound here and may be unbound afterwards.
    for (GLuint location = 0; location < 6; ++location) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, attributes[location].components, GL_FLOAT, GL_FALSE,
                              static_cast<GLsizei>(sizeof(vertex)),
                              reinterpret_cast<const void*>(attributes[location].offset));
    }
    // The index buffer stays recorded in the vertex array.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

mesh_3d::mesh_3d(cpu_only_t, std::vector<vertex> vertices, std::vector<std::uint32_t> indices)
    : vertices_(std::move(vertices)), indices_(std::move(indices)), material_(std::make_shared<::orv::material>()) {}

// Without a GL context GLEW's entry points may not be loaded, so a CPU-only mesh must get through
// here without a GL call. With buffers, the context must be current.
mesh_3d::~mesh_3d() {
    if (element_buffer_ != 0) {
        glDeleteBuffers(1, &element_buffer_);
    }
    if (vertex_buffer_ != 0) {
        glDeleteBuffers(1, &vertex_buffer_);
    }
    if (vertex_array_ != 0) {
        glDeleteVertexArrays(1, &vertex_array_);
    }
}

// Compares squared lengths and takes one root at the end: a unit box corner gives 0.75, hence
// about 0.866. A negative cache means not measured yet, and an empty list gives 0. Writes through
// vertices() do not reset the cache.
float mesh_3d::bounding_radius() const {
    if (bounding_radius_ >= 0.0f) {
        return bounding_radius_;
    }
    float largest = 0.0f;
    for (const vertex& v : vertices_) {
        largest = std::max(largest, v.position.x * v.position.x + v.position.y * v.position.y +
                                        v.position.z * v.position.z);
    }
    bounding_radius_ = std::sqrt(largest);
    return bounding_radius_;
}

void mesh_3d::drop_cpu_copy() {
    if (vertex_buffer_ == 0 || element_buffer_ == 0) {
        return;
    }
    bounding_radius();  // measured while the positions are here
    // Swapping with an empty temporary releases the memory, which clear() need not do. Until a
    // replacement refills the lists, update_vertices refuses every range; replace and
    // replace_vertices go by the uploaded lengths and still work.
    std::vector<vertex>().swap(vertices_);
    std::vector<std::uint32_t>().swap(indices_);
}

bool mesh_3d::update_vertices(std::size_t first, const vertex* data, std::size_t count) {
    if (!data || count == 0) {
        return false;
    }
    // Subtracting, instead of adding first and count, keeps a huge count from wrapping round: with
    // 12 vertices and first = 10, only counts up to 2 pass.
    if (first > vertices_.size() || count > vertices_.size() - first) {
        return false;
    }
    std::copy(data, data + count, vertices_.begin() + static_cast<std::ptrdiff_t>(first));
    bounding_radius_ = -1.0f;
    ++revision_;
    // The CPU list, radius and revision have already changed here, so this false does not mean
    // that nothing happened.
    if (vertex_buffer_ == 0) {
        return false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(vertex)),
                    static_cast<GLsizeiptr>(count * sizeof(vertex)), data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

namespace {

// Same size: the store is overwritten where it is, which spares the driver a new allocation.
void upload(GLenum target, GLuint buffer, std::size_t old_bytes, const void* data, std::size_t bytes) {
    glBindBuffer(target, buffer);
    if (bytes == old_bytes && bytes > 0) {
        glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    } else {
        glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    }
}

}  // namespace

void mesh_3d::replace(std::vector<vertex> vertices, std::vector<std::uint32_t> indices) {
    // Read before the uploaded lengths are overwritten below. Replacing 24 vertices by 24 others
    // gives 1824 bytes both times, so upload reuses the store.
    const std::size_t old_vertex_bytes = uploaded_vertices_ * sizeof(vertex);
    const std::size_t old_index_bytes = uploaded_indices_ * sizeof(std::uint32_t);
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
    bounding_radius_ = -1.0f;
    ++revision_;
    if (vertex_buffer_ == 0 || element_buffer_ == 0 || vertex_array_ == 0) {
        return;
    }
    upload(GL_ARRAY_BUFFER, vertex_buffer_, old_vertex_bytes, vertices_.data(), vertices_.size() * sizeof(vertex));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    uploaded_vertices_ = vertices_.size();
    // The element-array binding belongs to the vertex array: bound through it, so that no other
    // vertex array's binding changes.
    glBindVertexArray(vertex_array_);
    upload(GL_ELEMENT_ARRAY_BUFFER, element_buffer_, old_index_bytes, indices_.data(),
           indices_.size() * sizeof(std::uint32_t));
    glBindVertexArray(0);
    uploaded_indices_ = indices_.size();
}

bool mesh_3d::replace_vertices(std::vector<vertex>&& vertices) {
    // The vector arrives by reference, so a refused one stays with the caller unmoved. The length
    // is fixed because the indices already on the GPU could otherwise point past the end.
    if (vertices.size() != uploaded_vertices_ || vertex_buffer_ == 0) {
        return false;
    }
    vertices_ = std::move(vertices);
    bounding_radius_ = -1.0f;
    ++revision_;
    upload(GL_ARRAY_BUFFER, vertex_buffer_, uploaded_vertices_ * sizeof(vertex), vertices_.data(),
           vertices_.size() * sizeof(vertex));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

boxmesh::boxmesh() : mesh_3d(box_vertices, box_indices, nullptr) {}

boxmesh::~boxmesh() = default;

}  // namespace orv
