/*
 * Checks generated water and portal meshes by their vertex and index counts and by a few exact
 * vertices. The tables include negative, infinite and NaN sizes, to confirm that the subdivision
 * stays between fixed limits and a bad size cannot ask for a huge mesh.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "game/world/builder/level_water.hpp"

namespace {

TEST(water_meshes, ring_segment_and_cell_counts) {
    struct circle_case {
        float radius;
        std::size_t rings;
        std::size_t segments;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const circle_case circles[] = {
        {12.0f, 4, 32}, {100.0f, 20, 78}, {2000.0f, 200, 192},
        // Unclamped from the file: bounded before they become integers.
        {3.0e38f, 200, 192}, {inf, 200, 192}, {-5.0f, 4, 32}, {nan, 4, 32},
    };
    for (const auto& c : circles) {
        const auto m = quillmere::wavy_circle_mesh(c.radius, glm::vec3(0.1f, 0.2f, 0.3f));
        // One centre vertex plus the rings: radius 12 gives 1 + 4 * 32 = 129.
        EXPECT_EQ(m.vertices.size(), 1 + c.rings * c.segments) << c.radius;
        // A triangle fan fills the innermost ring, and two triangles fill each cell further out:
        // 96 + 576 = 672 for radius 12.
        EXPECT_EQ(m.indices.size(), 3 * c.segments + 6 * c.segments * (c.rings - 1)) << c.radius;
        for (const auto i : m.indices) ASSERT_LT(i, m.vertices.size());
    }
    EXPECT_EQ(quillmere::wavy_circle_mesh(12.0f, glm::vec3(0.0f)).vertices.size(), 129u);

    struct rectangle_case {
        glm::vec2 size;
        std::size_t cells;
    };
    const rectangle_case rectangles[] = {{{24.0f, 16.0f}, 4}, {{3.0f, 2.0f}, 1}, {{1e30f, 2.0f}, 200}, {{nan, nan}, 1}};
    for (const auto& c : rectangles) {
        const auto m = quillmere::wavy_rectangle_mesh(c.size, glm::vec3(0.0f));
        EXPECT_EQ(m.vertices.size(), (c.cells + 1) * (c.cells + 1)) << c.size.x;
        EXPECT_EQ(m.indices.size(), 6 * c.cells * c.cells) << c.size.x;
        // The far corner is (1, 0, 1) even for NaN: the size picks the cell count and does not
        // scale the positions.
        EXPECT_EQ(m.vertices.back().position, glm::vec3(1.0f, 0.0f, 1.0f));
    }
}

TEST(water_meshes, portal_band) {
    const glm::vec3 colour(0.8f, 0.4f, 1.0f);
    const auto band = quillmere::portal_band(3.0f, 4.0f, colour);
    // 40 segments of 9 degrees, each with four vertices and six indices of its own.
    ASSERT_EQ(band.vertices.size(), 160u);
    ASSERT_EQ(band.indices.size(), 240u);
    EXPECT_NEAR(band.vertices[1].position.x, 3.0f * std::cos(9.0f * 0.017453292f), 1e-5f);
    EXPECT_EQ(band.vertices[2].position.y, 4.0f);
    EXPECT_EQ(band.vertices[0].colour, colour);
    EXPECT_EQ(band.vertices[3].colour, 0.25f * colour);
    EXPECT_EQ(band.vertices[2].normal, band.vertices[1].normal);
    // Radius 0: every normal is still a finite unit vector.
    for (const float radius : {0.0f, -0.0f}) {
        for (const auto& v : quillmere::portal_band(radius, 4.0f, colour).vertices) {
            ASSERT_TRUE(std::isfinite(v.normal.x) && std::isfinite(v.normal.z));
            EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-5f);
        }
    }
}

}  // namespace
