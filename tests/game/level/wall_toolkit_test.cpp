/*
 * Checks the geometry helpers used for walls: faces and boxes collected in a mesh builder, points
 * walked along a polyline, a four-sided wall ring with its inward normals, and a position hash.
 * The builder tests add shapes and read the raw vertices back, so they depend on the order in
 * which faces are emitted. The ring's own points are fed into the polyline walk, and the result of
 * that into the inward normal.
 */
#include "game/world/builder/wall_toolkit.hpp"

#include <gtest/gtest.h>

namespace {

using quillmere::flat_mesh_builder;
using quillmere::point_along;

TEST(wall_toolkit, faces_look_away_from_their_inner_point_whatever_the_order) {
    const glm::vec3 a(0.0f), b(1.0f, 0.0f, 0.0f), c(1.0f, 0.0f, 1.0f), d(0.0f, 0.0f, 1.0f);
    // With b - a = (1, 0, 0) and c - a = (1, 0, 1) the cross product is (0, -1, 0), so the order
    // a, b, c, d winds towards the inner point and has to be turned round, while d, c, b, a
    // already faces up.
    for (bool reversed : {false, true}) {
        flat_mesh_builder m;
        if (reversed) {
            m.add_face({d, c, b, a}, glm::vec3(0.5f, -1.0f, 0.5f), glm::vec3(1.0f));
        } else {
            m.add_face({a, b, c, d}, glm::vec3(0.5f, -1.0f, 0.5f), glm::vec3(1.0f));
        }
        ASSERT_EQ(m.vertices().size(), 4u);
        ASSERT_EQ(m.indices().size(), 6u);
        for (const auto& v : m.vertices()) EXPECT_EQ(v.normal, glm::vec3(0.0f, 1.0f, 0.0f)) << reversed;
        // The first triangle winds counter-clockwise seen along the normal.
        const auto& p = m.vertices();
        const glm::vec3 n = glm::cross(p[1].position - p[0].position, p[2].position - p[0].position);
        EXPECT_GT(n.y, 0.0f);
    }
}

TEST(wall_toolkit, boxes_shade_top_bottom_ends_and_sides) {
    flat_mesh_builder m(glm::vec3(10.0f, 0.0f, 0.0f));
    const glm::vec3 colour(0.5f, 0.4f, 0.2f);
    m.add_box(glm::vec3(10.0f, 1.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 2.0f, 1.0f, 1.0f, colour);
    // Six faces of four corners: corners are not shared between faces, since a vertex holds one
    // normal and one colour.
    ASSERT_EQ(m.vertices().size(), 24u);
    const float factors[] = {0.7f, 1.08f, 1.0f, 0.92f, 1.0f, 0.92f};
    const glm::vec3 normals[] = {{0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    for (std::size_t face = 0; face < 6; ++face) {
        const auto& v = m.vertices()[face * 4];
        EXPECT_EQ(v.colour, colour * factors[face]) << face;
        EXPECT_NEAR(glm::length(v.normal - normals[face]), 0.0f, 1e-6f) << face;
    }
    // Relative to the builder's origin; 2 long in x, 1 wide in z, standing on y = 1.
    glm::vec3 low(1e9f), high(-1e9f);
    for (const auto& v : m.vertices()) {
        low = glm::min(low, v.position);
        high = glm::max(high, v.position);
    }
    // Base x 10 less origin x 10 is 0, and half the length of 2 either way gives -1 to 1.
    EXPECT_EQ(low, glm::vec3(-1.0f, 1.0f, -0.5f));
    EXPECT_EQ(high, glm::vec3(1.0f, 2.0f, 0.5f));
}

TEST(wall_toolkit, walking_a_polyline_clamps_at_both_ends) {
    const std::vector<glm::vec3> line{{0, 0, 0}, {10, 0, 0}, {10, 0, 5}};
    EXPECT_EQ(point_along(line, -3.0f).point, glm::vec3(0.0f));
    EXPECT_EQ(point_along(line, 4.0f).point, glm::vec3(4.0f, 0.0f, 0.0f));
    // The first leg uses up 10 of the 12, which leaves 2 along z on the second.
    EXPECT_EQ(point_along(line, 12.0f).point, glm::vec3(10.0f, 0.0f, 2.0f));
    EXPECT_EQ(point_along(line, 12.0f).direction, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(point_along(line, 99.0f).point, glm::vec3(10.0f, 0.0f, 5.0f));
    EXPECT_EQ(point_along({}, 1.0f).point, glm::vec3(0.0f));
    EXPECT_EQ(point_along({{3, 0, 3}}, 1.0f).point, glm::vec3(3.0f, 0.0f, 3.0f));
    // Two equal points give no direction to normalise, so +x is the fallback.
    EXPECT_EQ(point_along({{3, 0, 3}, {3, 0, 3}}, 1.0f).direction, glm::vec3(1.0f, 0.0f, 0.0f));

    const auto ring = quillmere::horizon_wall_ring(50.0f);
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[0].points.front(), glm::vec3(-50.0f, 0.0f, -50.0f));
    EXPECT_EQ(ring[3].points.back(), glm::vec3(-50.0f, 0.0f, -50.0f));
    EXPECT_FLOAT_EQ(ring[0].length(), 100.0f);
    const auto north = point_along(ring[0].points, 50.0f);
    EXPECT_EQ(quillmere::inward_normal(north.point, north.direction), glm::vec3(0.0f, 0.0f, 1.0f));
    const auto west = point_along(ring[3].points, 50.0f);
    EXPECT_EQ(quillmere::inward_normal(west.point, west.direction), glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST(wall_toolkit, circular_forms_alternate_colours_and_an_empty_builder_makes_no_mesh) {
    flat_mesh_builder m;
    EXPECT_EQ(m.make_mesh(0.5f, true), nullptr);
    const glm::vec3 colour(1.0f, 0.5f, 0.25f);
    m.add_cone(glm::vec3(0.0f), 1.0f, 0.0f, 2.0f, 4, 45.0f, colour, 0.5f);
    // Four sides of three vertices: the top radius of 0 makes them triangles, and vertex 3 starts
    // the second side in the darker colour.
    ASSERT_EQ(m.vertices().size(), 12u);
    EXPECT_EQ(m.vertices()[0].colour, colour);
    EXPECT_EQ(m.vertices()[3].colour, colour * 0.5f);
    for (const auto& v : m.vertices()) EXPECT_GE(v.normal.y, 0.0f);  // every face looks out and up
    // Two stakes at one position hash alike.
    EXPECT_EQ(quillmere::wall_hash(12.5f, -3.0f), quillmere::wall_hash(12.5f, -3.0f));
    EXPECT_NE(quillmere::wall_hash(12.5f, -3.0f), quillmere::wall_hash(-3.0f, 12.5f));
}

}  // namespace
