/*
 * Runs mesh_3d, boxmesh and multimesh_3d under a GL fixture and compares the CPU lists with what
 * the GPU holds. Changes made by update_vertices, replace and replace_vertices are read back
 * through gpu_vertices or gpu_indices, next to checks of the bounding radius and, for the
 * replacing calls, the revision. The vertex array ties a mesh together: it stores the attribute
 * layout and the element buffer binding, so it has to be unbound before other code binds index
 * buffers. Rejected calls are expected to leave the mesh as it was.
 */
#include "engine/render/mesh_3d.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/material.hpp"
#include "engine/render/texture.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using mesh = qm_test::gl_test;

orv::vertex at(float x, float y, float z) {
    orv::vertex v;
    v.position = {x, y, z};
    return v;
}

std::vector<orv::vertex> gpu_vertices(const orv::mesh_3d& m) {
    // Sized from the CPU list, so after a shrink any older data at the end of the buffer is not
    // read. GL_ARRAY_BUFFER is not vertex array state, so no vertex array has to be bound.
    std::vector<orv::vertex> out(m.vertices().size());
    glBindBuffer(GL_ARRAY_BUFFER, m.vertex_buffer());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(out.size() * sizeof(orv::vertex)), out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

TEST_F(mesh, vertex_array_records_the_76_byte_layout_and_the_index_buffer) {
    const std::vector<orv::vertex> vertices = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0)};
    auto tex = std::make_shared<orv::texture>(std::vector<std::uint8_t>(4, 255).data(), 1, 1, 4);
    orv::mesh_3d m(vertices, {0, 1, 2}, tex);
    EXPECT_EQ(tex, m.texture());
    ASSERT_NE(0u, m.vertex_array());
    ASSERT_NE(0u, m.element_buffer());
    // Starting at -1 keeps a query that writes nothing from passing as 0. The constructor must
    // leave vertex array 0 bound, or a later element buffer binding would be stored in this mesh.
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(0, bound);

    glBindVertexArray(m.vertex_array());
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLint>(m.element_buffer()), bound);
    // The components add up to 3+3+3+2+4+4 = 19 floats, or 76 bytes. An offset is the previous one
    // plus four bytes per component: 36 + 2*4 = 44, 44 + 4*4 = 60, and 60 + 16 closes the stride.
    const GLint sizes[6] = {3, 3, 3, 2, 4, 4};
    const GLint offsets[6] = {0, 12, 24, 36, 44, 60};
    for (GLuint location = 0; location < 6; ++location) {
        GLint enabled = 0, size = 0, stride = 0, type = 0, normalised = 1, integer = 1;
        void* offset = nullptr;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
        glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(1, enabled) << location;
        EXPECT_EQ(sizes[location], size) << location;
        EXPECT_EQ(76, stride) << location;
        EXPECT_EQ(GL_FLOAT, type) << location;
        EXPECT_EQ(0, normalised) << location;
        EXPECT_EQ(0, integer) << location;
        EXPECT_EQ(offsets[location], static_cast<GLint>(reinterpret_cast<std::uintptr_t>(offset))) << location;
    }
    glBindVertexArray(0);
    EXPECT_EQ(vertices[1].position, gpu_vertices(m)[1].position);
}

TEST_F(mesh, empty_mesh_has_gl_names_and_radius_zero) {
    orv::mesh_3d m({}, {}, nullptr);
    EXPECT_NE(0u, m.vertex_array());
    EXPECT_NE(0u, m.vertex_buffer());
    EXPECT_NE(0u, m.element_buffer());
    EXPECT_EQ(0.0f, m.bounding_radius());
    EXPECT_EQ(nullptr, m.texture());
}

TEST_F(mesh, each_mesh_gets_its_own_default_material) {
    orv::mesh_3d a({}, {}, nullptr);
    orv::mesh_3d b({}, {}, nullptr);
    ASSERT_NE(nullptr, a.material());
    // A shared default would let a change made through one mesh alter the look of another.
    EXPECT_NE(a.material(), b.material());
    EXPECT_EQ(4.0f, a.material()->shininess());
    EXPECT_EQ(2, a.material()->blend_mode());
    a.set_material(nullptr);
    EXPECT_EQ(nullptr, a.material());
}

TEST_F(mesh, update_vertices_checks_the_range_and_refreshes_radius_and_gpu_copy) {
    orv::mesh_3d m({at(1, 0, 0), at(0, 2, 0), at(0, 0, 0)}, {0, 1, 2}, nullptr);
    // The radius is the largest distance of a vertex from the origin, here that of (0, 2, 0).
    EXPECT_EQ(2.0f, m.bounding_radius());
    const orv::vertex far_away[2] = {at(0, 0, 5), at(3, 4, 0)};
    EXPECT_FALSE(m.update_vertices(2, far_away, 2));  // one past the end
    EXPECT_FALSE(m.update_vertices(0, far_away, 0));
    EXPECT_FALSE(m.update_vertices(0, nullptr, 1));
    // The largest size_t plus 2 wraps round to 1, which a plain first + count <= size test would
    // accept.
    EXPECT_FALSE(m.update_vertices(static_cast<std::size_t>(-1), far_away, 2));
    EXPECT_EQ(2.0f, m.bounding_radius());
    EXPECT_EQ(glm::vec3(0, 0, 0), m.vertices()[2].position);

    // 1 + 2 = 3 just fits. Both new vertices lie at distance 5, as sqrt(9 + 16) shows for (3, 4,
    // 0), and vertex 0 must stay as it was.
    EXPECT_TRUE(m.update_vertices(1, far_away, 2));  // ends exactly at the last vertex
    EXPECT_EQ(5.0f, m.bounding_radius());
    const auto gpu = gpu_vertices(m);
    EXPECT_EQ(glm::vec3(1, 0, 0), gpu[0].position);
    EXPECT_EQ(glm::vec3(0, 0, 5), gpu[1].position);
    EXPECT_EQ(glm::vec3(3, 4, 0), gpu[2].position);
}

std::vector<std::uint32_t> gpu_indices(const orv::mesh_3d& m) {
    std::vector<std::uint32_t> out(m.indices().size());
    // The element buffer comes in with the vertex array. Binding element buffer 0 afterwards, with
    // the array still bound, would detach the indices from the mesh, so the array itself is
    // unbound instead.
    glBindVertexArray(m.vertex_array());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(out.size() * sizeof(std::uint32_t)),
                       out.data());
    glBindVertexArray(0);
    return out;
}

TEST_F(mesh, replace_moves_the_lists_in_and_uploads_them_into_the_same_buffers) {
    orv::mesh_3d m({at(1, 0, 0), at(0, 2, 0), at(0, 0, 0)}, {0, 1, 2}, nullptr);
    const GLuint buffers[3] = {m.vertex_array(), m.vertex_buffer(), m.element_buffer()};
    const auto first = m.revision();

    struct row {
        std::vector<orv::vertex> vertices;
        std::vector<std::uint32_t> indices;
        float radius;
    };
    // Same lengths (overwritten in place), longer, then shorter again.
    std::vector<row> rows = {row{{at(0, 0, 3), at(0, 1, 0), at(1, 0, 0)}, {2, 1, 0}, 3.0f},
                             row{{at(4, 0, 0), at(0, 1, 0), at(1, 0, 0), at(0, 0, 1)}, {0, 1, 2, 2, 3, 0}, 4.0f},
                             row{{at(0, 0, 0), at(0, 0, 1), at(0, 1, 0)}, {1, 2, 0}, 1.0f}};
    for (row& r : rows) {
        // Copies are taken first because replace takes the row's lists away. The storage address
        // is noted for the same reason: a moved vector hands over its allocation, so finding that
        // address in the mesh shows that the elements were not copied.
        const std::vector<orv::vertex> expected_vertices = r.vertices;
        const std::vector<std::uint32_t> expected_indices = r.indices;
        const orv::vertex* storage = r.vertices.data();
        m.replace(std::move(r.vertices), std::move(r.indices));
        EXPECT_EQ(storage, m.vertices().data());  // moved, not copied
        ASSERT_EQ(expected_vertices.size(), m.vertices().size());
        EXPECT_EQ(expected_indices, m.indices());
        EXPECT_EQ(r.radius, m.bounding_radius());
        const auto gpu = gpu_vertices(m);
        for (std::size_t i = 0; i < gpu.size(); ++i) {
            EXPECT_EQ(expected_vertices[i].position, gpu[i].position) << i;
        }
        EXPECT_EQ(expected_indices, gpu_indices(m));
    }
    // One step per replace, for three rows. The GL names stay the same even when the lists grow
    // from 3 to 4 vertices and from 3 to 6 indices, so names held elsewhere remain valid.
    EXPECT_EQ(first + 3, m.revision());
    EXPECT_EQ(buffers[0], m.vertex_array());
    EXPECT_EQ(buffers[1], m.vertex_buffer());
    EXPECT_EQ(buffers[2], m.element_buffer());
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(0, bound);
}

TEST_F(mesh, replace_vertices_takes_only_the_length_the_indices_were_made_for) {
    orv::mesh_3d m({at(1, 0, 0), at(0, 2, 0), at(0, 0, 0)}, {0, 1, 2}, nullptr);
    const auto first = m.revision();
    std::vector<orv::vertex> longer = {at(0, 0, 9), at(0, 0, 0), at(0, 0, 0), at(0, 0, 0)};
    // std::move is just a cast; a rejected call must not take the storage, which is why the caller
    // still sees four elements.
    EXPECT_FALSE(m.replace_vertices(std::move(longer)));
    EXPECT_EQ(4u, longer.size());  // left with the caller
    EXPECT_EQ(first, m.revision());
    EXPECT_EQ(2.0f, m.bounding_radius());

    std::vector<orv::vertex> same = {at(0, 0, 7), at(0, 1, 0), at(1, 0, 0)};
    const orv::vertex* storage = same.data();
    EXPECT_TRUE(m.replace_vertices(std::move(same)));
    EXPECT_EQ(storage, m.vertices().data());
    EXPECT_EQ(first + 1, m.revision());
    EXPECT_EQ(7.0f, m.bounding_radius());
    EXPECT_EQ(glm::vec3(0, 0, 7), gpu_vertices(m)[0].position);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), gpu_indices(m));
}

TEST_F(mesh, box_is_a_unit_cube_of_six_quads) {
    orv::boxmesh box;
    ASSERT_EQ(24u, box.vertices().size());
    ASSERT_EQ(36u, box.indices().size());
    // The corner (0.5, 0.5, 0.5) lies at sqrt(3 * 0.25) = sqrt(0.75), about 0.866. Faces do not
    // share vertices, hence 6 * 4 = 24 vertices and 6 * 6 = 36 indices, and the last face starts
    // at vertex 5 * 4 = 20.
    EXPECT_NEAR(std::sqrt(0.75f), box.bounding_radius(), 1e-6);
    EXPECT_EQ(nullptr, box.texture());
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}), std::vector<std::uint32_t>(box.indices().begin(), box.indices().begin() + 6));
    EXPECT_EQ((std::vector<std::uint32_t>{20, 21, 22, 22, 23, 20}), std::vector<std::uint32_t>(box.indices().end() - 6, box.indices().end()));
    // Face 0 lies on z = -0.5, face 5 on y = +0.5; texture corners of the cross layout.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(-0.5f, box.vertices()[static_cast<std::size_t>(c)].position.z);
        EXPECT_EQ(0.5f, box.vertices()[static_cast<std::size_t>(20 + c)].position.y);
    }
    EXPECT_EQ(glm::vec2(0.25f, 1.0f / 3.0f), box.vertices()[0].uv);
    EXPECT_EQ(glm::vec2(0.5f, 1.0f), box.vertices()[23].uv);
    EXPECT_EQ(glm::vec2(1.0f, 2.0f / 3.0f), box.vertices()[5].uv);
    // Face 0 (a negative side) winds counter-clockwise seen from outside: its normal points to -z.
    const auto& v = box.vertices();
    const glm::vec3 n = glm::cross(v[1].position - v[0].position, v[2].position - v[0].position);
    EXPECT_LT(n.z, 0.0f);
    const glm::vec3 n1 = glm::cross(v[5].position - v[4].position, v[6].position - v[4].position);
    EXPECT_LT(n1.z, 0.0f);  // the positive side winds the other way, also towards -z
    for (const auto& vertex : v) {
        EXPECT_EQ(glm::vec3(0), vertex.normal);
        EXPECT_EQ(glm::vec4(0), vertex.weights);
    }
}

TEST_F(mesh, multimesh_holds_its_parts_in_order) {
    orv::multimesh_3d model;
    EXPECT_TRUE(model.parts().empty());
    auto a = std::make_shared<orv::mesh_3d>(std::vector<orv::vertex>{}, std::vector<std::uint32_t>{}, nullptr);
    auto b = std::make_shared<orv::boxmesh>();
    // parts() gives access to the model's own list, so these calls change the model. The boxmesh
    // joins as a mesh_3d and shares ownership with b.
    model.parts().push_back(a);
    model.parts().push_back(b);
    ASSERT_EQ(2u, model.parts().size());
    EXPECT_EQ(b, model.parts()[1]);
}

}  // namespace
