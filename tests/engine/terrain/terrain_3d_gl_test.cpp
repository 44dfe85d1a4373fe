#include "engine/terrain/terrain_3d.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/scene/camera.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/expect_glm.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using terrain_gl = qm_test::gl_test;

// Tighter than the shared default: the terrain keeps exact grid values.
void expect_close(const glm::vec3& expected, const glm::vec3& actual, float tolerance = 1e-5f) {
    qm_test::expect_vec3(expected, actual, tolerance);
}

// Rising 1 per 1 along +x (local), so a 45-degree slope everywhere.
float ramp(float x, float) { return x; }

TEST_F(terrain_gl, a_new_terrain_is_a_flat_checker) {
    auto terrain = std::make_shared<orv::terrain_3d>(200.0f, 4);
    terrain->set_position(glm::vec3(5.0f, 3.0f, -7.0f));
    EXPECT_FALSE(terrain->has_heights());
    EXPECT_FALSE(terrain->has_height_source());
    EXPECT_FALSE(terrain->smooth_mesh());
    EXPECT_EQ(5, terrain->samples());
    EXPECT_FLOAT_EQ(3.0f, terrain->height_at(40.0f, 1000.0f));
    expect_close(glm::vec3(0, 1, 0), terrain->normal_at(1.0f, 2.0f));
    EXPECT_FLOAT_EQ(0.0f, terrain->slope_at(1.0f, 2.0f));

    const auto mesh = terrain->mesh();
    ASSERT_TRUE(mesh);
    // Two vertices per sample, one per checker colour, shared by the cells around it.
    ASSERT_EQ(50u, mesh->vertices().size());
    ASSERT_EQ(96u, mesh->indices().size());
    const auto& v = mesh->vertices();
    const auto& idx = mesh->indices();
    // Cell (c, r) is two triangles over corners (c,r+1), (c+1,r+1), (c+1,r) and (c,r+1), (c+1,r),
    // (c,r), all in the first checker colour when c + r is even, else in the second.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const glm::ivec2 corners[6] = {{c, r + 1}, {c + 1, r + 1}, {c + 1, r}, {c, r + 1}, {c + 1, r}, {c, r}};
            const glm::vec3 colour = (c + r) % 2 == 0 ? terrain->checker_first() : terrain->checker_second();
            for (int i = 0; i < 6; ++i) {
                const orv::vertex& corner = v[idx[static_cast<std::size_t>(6 * (4 * r + c) + i)]];
                const glm::vec2 sample(corners[i]);
                expect_close(glm::vec3(-100.0f + 50.0f * sample.x, 0.0f, -100.0f + 50.0f * sample.y), corner.position);
                expect_close(glm::vec3(0, 1, 0), corner.normal);
                expect_close(colour, corner.colour);
                EXPECT_EQ(sample, corner.uv);
            }
        }
    }
    // Front faces point up.
    const glm::vec3 face = glm::cross(v[idx[1]].position - v[idx[0]].position, v[idx[2]].position - v[idx[0]].position);
    EXPECT_GT(face.y, 0.0f);
    // One colour needs one vertex per sample.
    terrain->set_checker(glm::vec3(0.5f), glm::vec3(0.5f));
    EXPECT_EQ(25u, terrain->mesh()->vertices().size());
    // The surface material.
    const auto mat = mesh->material();
    ASSERT_TRUE(mat);
    expect_close(glm::vec3(0.3f), mat->ambient());
    expect_close(glm::vec3(0.85f), mat->diffuse());
    expect_close(glm::vec3(0.04f), mat->specular());
    EXPECT_FLOAT_EQ(8.0f, mat->shininess());
    EXPECT_FLOAT_EQ(1.0f, mat->dissolve());
}

TEST_F(terrain_gl, the_constructor_clamps_size_and_resolution) {
    struct row {
        float size;
        int resolution;
        float expected_size;
        int expected_resolution;
    };
    for (const row& r : {row{0.5f, 0, 1.0f, 1}, row{-3.0f, -2, 1.0f, 1}, row{std::nanf(""), 3, 1.0f, 3},
                         row{64.0f, 16, 64.0f, 16}}) {
        orv::terrain_3d terrain(r.size, r.resolution);
        EXPECT_FLOAT_EQ(r.expected_size, terrain.size());
        EXPECT_EQ(r.expected_resolution, terrain.resolution());
        EXPECT_TRUE(terrain.mesh());
    }
}

TEST(terrain, resolution_is_bounded_so_the_grid_sizes_cannot_overflow) {
    struct row {
        std::int32_t asked;
        std::int32_t kept;
        std::size_t notices;
    };
    for (const row& r : {row{0, 1, 0}, row{-7, 1, 0}, row{96, 96, 0}, row{4096, 4096, 0}, row{4097, 4096, 1},
                         row{std::numeric_limits<std::int32_t>::max(), 4096, 1}}) {
        qm_test::capture_cout log;
        EXPECT_EQ(r.kept, orv::terrain_3d::clamp_resolution(r.asked)) << r.asked;
        EXPECT_EQ(r.notices, log.yellow_lines()) << r.asked;
        if (r.notices) {
            EXPECT_NE(std::string::npos, log.text().find("terrain: a resolution of " + std::to_string(r.asked) +
                                                         " cells is more than 4096 - the terrain uses 4096"));
        }
    }
    // The largest grid's sample count squared still fits the 32-bit indices the mesh uses.
    const auto samples = static_cast<std::uint64_t>(orv::terrain_3d::max_resolution) + 1;
    EXPECT_LE(samples * samples, std::uint64_t{std::numeric_limits<std::uint32_t>::max()});
}

TEST_F(terrain_gl, heights_are_taken_only_at_the_grid_size) {
    auto terrain = std::make_shared<orv::terrain_3d>(200.0f, 4);
    const auto built = terrain->mesh()->revision();
    EXPECT_FALSE(terrain->set_heights(std::vector<float>(24, 1.0f)));
    EXPECT_EQ(built, terrain->mesh()->revision());
    EXPECT_FALSE(terrain->has_heights());
    EXPECT_FALSE(terrain->set_heights(std::vector<float>(26, 1.0f)));

    std::vector<float> grid(25);
    for (int i = 0; i < 25; ++i) {
        grid[i] = static_cast<float>(i);  // row r, column c: 5r + c
    }
    ASSERT_TRUE(terrain->set_heights(grid));
    EXPECT_TRUE(terrain->smooth_mesh());
    ASSERT_EQ(25u, terrain->mesh()->vertices().size());
    EXPECT_EQ(96u, terrain->mesh()->indices().size());
    // Vertex (c, r) sits at index 5r + c with the sample's height.
    const auto& v = terrain->mesh()->vertices();
    expect_close(glm::vec3(0.0f, 7.0f, -50.0f), v[7].position);
    EXPECT_EQ(glm::vec2(2, 1), v[7].uv);
    // Smooth triangles face up too.
    const auto& idx = terrain->mesh()->indices();
    const glm::vec3 face = glm::cross(v[idx[1]].position - v[idx[0]].position, v[idx[2]].position - v[idx[0]].position);
    EXPECT_GT(face.y, 0.0f);

    terrain->clear_heights();
    EXPECT_FALSE(terrain->has_heights());
    EXPECT_FALSE(terrain->smooth_mesh());
}

TEST_F(terrain_gl, grid_queries_interpolate_and_continue_the_edges) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 2);  // cell 20, samples at -20, 0, 20
    terrain->set_position(glm::vec3(100.0f, 10.0f, 0.0f));
    ASSERT_TRUE(terrain->set_heights({0, 2, 4,    //
                                      6, 8, 10,   //
                                      12, 14, 16}));
    struct row {
        float x, z;  // world
        float expected;
    };
    for (const row& r : {
             row{80.0f, -20.0f, 10.0f},    // sample (0, 0)
             row{120.0f, 20.0f, 26.0f},    // sample (2, 2)
             row{110.0f, 20.0f, 25.0f},    // along the far z edge: reads no row past it
             row{120.0f, 10.0f, 23.0f},    // along the far x edge: reads no column past it
             row{90.0f, -20.0f, 11.0f},    // half-way along x
             row{80.0f, -10.0f, 13.0f},    // half-way along z
             row{90.0f, -10.0f, 14.0f},    // cell centre
             row{1000.0f, -500.0f, 14.0f}, // far outside: nearest edge sample (2, 0)
             row{-1000.0f, 1e9f, 22.0f},   // sample (0, 2)
         }) {
        EXPECT_FLOAT_EQ(r.expected, terrain->height_at(r.x, r.z)) << r.x << " " << r.z;
    }
    EXPECT_FLOAT_EQ(0.0f, terrain->grid_height(std::numeric_limits<float>::infinity(), 0.0f));
    EXPECT_FLOAT_EQ(0.0f, terrain->grid_height(0.0f, std::nanf("")));
    expect_close(glm::vec3(90.0f, 14.0f, -10.0f), terrain->on_ground(glm::vec3(90.0f, -3.0f, -10.0f)));
}

TEST_F(terrain_gl, a_noise_terrain_answers_from_its_function_everywhere) {
    auto terrain = std::make_shared<orv::terrain_3d>(100.0f, 8);
    orv::terrain_noise settings;
    settings.amplitude = 9.0f;
    terrain->set_noise(settings);
    EXPECT_TRUE(terrain->has_noise());
    EXPECT_TRUE(terrain->has_height_source());
    EXPECT_FALSE(terrain->has_heights());
    EXPECT_FALSE(terrain->smooth_mesh());  // shaped by its function only: still the checker mesh
    const auto function = orv::make_noise_height(settings, 50.0f);
    for (float x : {-300.0f, -12.5f, 0.0f, 49.0f, 800.0f}) {
        EXPECT_FLOAT_EQ(function(x, 3.0f), terrain->height_at(x, 3.0f)) << x;
    }
    // Mesh vertices follow the function.
    const auto& v = terrain->mesh()->vertices();
    EXPECT_FLOAT_EQ(function(v[5].position.x, v[5].position.z), v[5].position.y);

    terrain->set_height_function(ramp);
    EXPECT_FALSE(terrain->has_noise());
}

TEST_F(terrain_gl, normals_slopes_and_containment_on_a_plane) {
    auto terrain = std::make_shared<orv::terrain_3d>(100.0f, 10);
    terrain->set_position(glm::vec3(10.0f, 2.0f, -5.0f));
    terrain->set_height_function(ramp);
    const float root_half = std::sqrt(0.5f);
    struct row {
        float x, z;
        bool inside;
    };
    for (const row& r : {row{10.0f, -5.0f, true}, row{60.0f, 45.0f, true}, row{-40.0f, -55.0f, true},
                         row{60.1f, 0.0f, false}, row{0.0f, -55.1f, false}}) {
        expect_close(glm::vec3(-root_half, root_half, 0.0f), terrain->normal_at(r.x, r.z));
        EXPECT_NEAR(45.0f, terrain->slope_at(r.x, r.z), 1e-3f);
        EXPECT_FLOAT_EQ(r.x - 10.0f + 2.0f, terrain->height_at(r.x, r.z));
        EXPECT_EQ(r.inside, terrain->contains(r.x, r.z)) << r.x << " " << r.z;
    }
}

TEST_F(terrain_gl, bounds_clamp_only_beyond_the_radius) {
    auto terrain = std::make_shared<orv::terrain_3d>(400.0f, 2);
    terrain->set_position(glm::vec3(10.0f, 0.0f, 20.0f));
    const glm::vec3 east(110.0f, 7.0f, 20.0f);
    expect_close(east, terrain->clamp_to_bounds(east));  // no bound yet
    terrain->set_bounds_radius(-5.0f);
    EXPECT_FLOAT_EQ(0.0f, terrain->bounds_radius());
    terrain->set_bounds_radius(50.0f);
    expect_close(glm::vec3(60.0f, 7.0f, 20.0f), terrain->clamp_to_bounds(east));
    expect_close(glm::vec3(10.0f, 1.0f, 20.0f + 50.0f),
                terrain->clamp_to_bounds(glm::vec3(10.0f, 1.0f, 20.0f + 80.0f)));
    const glm::vec3 inside(40.0f, -3.0f, 50.0f);
    expect_close(inside, terrain->clamp_to_bounds(inside));
    expect_close(glm::vec3(10.0f, 4.0f, 20.0f), terrain->clamp_to_bounds(glm::vec3(10.0f, 4.0f, 20.0f)));
}

TEST_F(terrain_gl, rays_hit_the_ground_where_they_first_cross_it) {
    auto terrain = std::make_shared<orv::terrain_3d>(100.0f, 16);
    terrain->set_position(glm::vec3(0.0f, 1.0f, 0.0f));
    orv::terrain_noise hills;
    hills.amplitude = 8.0f;
    hills.frequency = 0.05f;
    terrain->set_noise(hills);

    const glm::vec3 untouched(-123.0f);
    struct row {
        glm::vec3 origin;
        glm::vec3 direction;
        bool hits;
    };
    const glm::vec3 down(0.0f, -1.0f, 0.0f);
    const float ground_west = terrain->height_at(-45.0f, 0.0f);
    for (const row& r : {
             row{{3.0f, 50.0f, -7.0f}, down, true},
             row{{-45.0f, 30.0f, 44.0f}, down, true},
             row{{3.0f, 50.0f, -7.0f}, {0.0f, 1.0f, 0.0f}, false},                     // up
             // Grazing, about 3 degrees down from 1 unit above the ground.
             row{{-45.0f, ground_west + 1.0f, 0.0f}, glm::normalize(glm::vec3(1.0f, -0.05f, 0.0f)), true},
             row{{-60.0f, 14.0f, 0.0f}, glm::normalize(glm::vec3(1.0f, -0.3f, 0.0f)), true},  // from outside
             row{{70.0f, 50.0f, 0.0f}, down, false},                                   // lands outside
             row{{0.0f, 100.0f, 0.0f}, glm::normalize(glm::vec3(1.0f, -0.001f, 0.0f)), false},  // far away
             row{{0.0f, 3000.0f, 0.0f}, down, false},                                  // beyond the reach
         }) {
        glm::vec3 out = untouched;
        const bool hit = terrain->ray_hit(orv::ray{r.origin, r.direction}, out);
        ASSERT_EQ(r.hits, hit) << r.origin.x << " " << r.direction.y;
        if (!r.hits) {
            EXPECT_EQ(untouched, out);
            continue;
        }
        EXPECT_NEAR(terrain->height_at(out.x, out.z), out.y, 2e-3f);
        // On the ray.
        const glm::vec3 along = out - r.origin;
        EXPECT_NEAR(glm::length(along), glm::dot(along, r.direction), 1e-3f);
        // First crossing: every earlier sample of the ray is above the ground.
        const float t_hit = glm::length(along);
        for (float t = 0.0f; t < t_hit - 0.4f; t += 0.1f) {
            const glm::vec3 p = r.origin + r.direction * t;
            ASSERT_GE(p.y, terrain->height_at(p.x, p.z)) << t;
        }
    }
    // A ray starting below the ground has to come out and go in again to hit.
    glm::vec3 out = untouched;
    EXPECT_FALSE(terrain->ray_hit(orv::ray{glm::vec3(0.0f, -50.0f, 0.0f), down}, out));
}

TEST_F(terrain_gl, rays_over_flat_ground_use_the_plane) {
    auto terrain = std::make_shared<orv::terrain_3d>(20.0f, 2);
    terrain->set_position(glm::vec3(0.0f, 4.0f, 0.0f));
    const glm::vec3 untouched(-1.0f);
    struct row {
        glm::vec3 origin;
        glm::vec3 direction;
        bool hits;
        glm::vec3 expected;
    };
    for (const row& r : {
             row{{2.0f, 10.0f, 3.0f}, {0, -1, 0}, true, {2.0f, 4.0f, 3.0f}},
             row{{0.0f, 10.0f, 0.0f}, glm::normalize(glm::vec3(1, -1, 0)), true, {6.0f, 4.0f, 0.0f}},
             row{{0.0f, 10.0f, 0.0f}, {1, 0, 0}, false, {}},                        // horizontal
             row{{0.0f, 10.0f, 0.0f}, {0, 1, 0}, false, {}},                        // plane behind
             row{{0.0f, 10.0f, 0.0f}, glm::normalize(glm::vec3(2, -1, 0)), false, {}},  // lands at x = 12
         }) {
        glm::vec3 out = untouched;
        ASSERT_EQ(r.hits, terrain->ray_hit(orv::ray{r.origin, r.direction}, out));
        expect_close(r.hits ? r.expected : untouched, out, 1e-4f);
    }
}

TEST_F(terrain_gl, baking_samples_the_function_and_leaves_the_mesh) {
    auto terrain = std::make_shared<orv::terrain_3d>(8.0f, 2);
    terrain->bake_heights();
    EXPECT_EQ(std::vector<float>(9, 0.0f), terrain->heights());

    terrain->set_height_function([](float x, float z) { return x + 10.0f * z; });
    const auto built = terrain->mesh()->revision();
    terrain->bake_heights();
    EXPECT_EQ((std::vector<float>{-44, -40, -36, -4, 0, 4, 36, 40, 44}), terrain->heights());
    EXPECT_EQ(built, terrain->mesh()->revision());
    EXPECT_FALSE(terrain->smooth_mesh());
}

TEST_F(terrain_gl, sculpting_a_noise_terrain_bakes_it_first) {
    auto terrain = std::make_shared<orv::terrain_3d>(64.0f, 8);  // cell 8
    orv::terrain_noise settings;
    settings.amplitude = 3.0f;
    terrain->set_noise(settings);
    const auto checker = terrain->mesh()->revision();
    const float before = terrain->local_height(0.0f, 0.0f);

    // An unknown mode bakes but changes nothing and rebuilds nothing.
    EXPECT_FALSE(terrain->sculpt(glm::vec3(0.0f), 10.0f, 1.0f, 4, 1.0f, 0.0f));
    EXPECT_TRUE(terrain->has_heights());
    EXPECT_EQ(checker, terrain->mesh()->revision());
    EXPECT_FALSE(terrain->smooth_mesh());

    EXPECT_TRUE(terrain->sculpt(glm::vec3(0.0f), 10.0f, 2.0f, orv::terrain_3d::sculpt_raise, 0.5f, 0.0f));
    EXPECT_TRUE(terrain->smooth_mesh());
    EXPECT_NE(checker, terrain->mesh()->revision());
    EXPECT_FLOAT_EQ(before + 1.0f, terrain->local_height(0.0f, 0.0f));
    // At 8 from the centre s = 0.2: w = 0.104.
    const float neighbour = terrain->heights()[4 * 9 + 5];
    EXPECT_NEAR(orv::make_noise_height(settings, 32.0f)(8.0f, 0.0f) + 0.104f, neighbour, 1e-5f);
    // Outside the radius nothing moves.
    EXPECT_FLOAT_EQ(orv::make_noise_height(settings, 32.0f)(16.0f, 0.0f), terrain->heights()[4 * 9 + 6]);

    EXPECT_FALSE(terrain->sculpt(glm::vec3(0.0f), 0.0f, 1.0f, 0, 1.0f, 0.0f));
    EXPECT_FALSE(terrain->sculpt(glm::vec3(0.0f), 5.0f, 1.0f, 0, 0.0f, 0.0f));
    EXPECT_FALSE(terrain->sculpt(glm::vec3(500.0f, 0.0f, 0.0f), 5.0f, 1.0f, 0, 1.0f, 0.0f));  // off the square
    EXPECT_FALSE(terrain->sculpt(glm::vec3(std::nanf(""), 0.0f, 0.0f), 5.0f, 1.0f, 0, 1.0f, 0.0f));
}

TEST_F(terrain_gl, sculpt_modes) {
    auto terrain = std::make_shared<orv::terrain_3d>(4.0f, 4);  // cell 1, samples at -2..2
    terrain->set_position(glm::vec3(100.0f, 50.0f, 0.0f));
    std::vector<float> grid(25, 0.0f);
    grid[12] = 10.0f;  // spike at the centre
    ASSERT_TRUE(terrain->set_heights(grid));
    const glm::vec3 centre(100.0f, 0.0f, 0.0f);
    // Radius 0.5 reaches the centre sample only, with full weight.
    ASSERT_TRUE(terrain->sculpt(centre, 0.5f, 1.0f, orv::terrain_3d::sculpt_lower, 3.0f, 0.0f));
    EXPECT_FLOAT_EQ(7.0f, terrain->heights()[12]);
    ASSERT_TRUE(terrain->sculpt(centre, 0.5f, 0.5f, orv::terrain_3d::sculpt_flatten, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(4.0f, terrain->heights()[12]);
    // Smooth with full weight takes the mean of the sample and its four neighbours.
    ASSERT_TRUE(terrain->sculpt(centre, 0.5f, 5.0f, orv::terrain_3d::sculpt_smooth, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(0.8f, terrain->heights()[12]);
    // Smoothing at a corner clamps the neighbours into the grid: (0 + 0 + 0 + 0 + 0) stays 0.
    EXPECT_FALSE(terrain->sculpt(glm::vec3(98.0f, 0.0f, -2.0f), 0.5f, 1.0f, orv::terrain_3d::sculpt_smooth, 1.0f, 0.0f));
}

TEST_F(terrain_gl, strokes_rewrite_only_the_touched_rows) {
    auto terrain = std::make_shared<orv::terrain_3d>(32.0f, 32);  // cell 1
    ASSERT_TRUE(terrain->set_heights(std::vector<float>(33 * 33, 0.0f)));
    const auto mesh = terrain->mesh();
    const std::vector<orv::vertex> before = mesh->vertices();
    const auto built = mesh->revision();
    ASSERT_TRUE(terrain->sculpt(glm::vec3(0.0f), 3.0f, 1.0f, orv::terrain_3d::sculpt_raise, 1.0f, 0.0f));
    EXPECT_EQ(mesh, terrain->mesh());
    EXPECT_EQ(built + 9, mesh->revision());  // one update per rewritten row, no rebuild

    // Stroke rectangle: columns and rows 13..19, widened to 12..20.
    const auto& after = mesh->vertices();
    std::vector<orv::vertex> gpu(after.size());
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vertex_buffer());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(gpu.size() * sizeof(orv::vertex)), gpu.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    int changed = 0;
    for (int r = 0; r <= 32; ++r) {
        for (int c = 0; c <= 32; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * 33 + c);
            const float x = static_cast<float>(c) - 16.0f;
            const float z = static_cast<float>(r) - 16.0f;
            ASSERT_FLOAT_EQ(terrain->local_height(x, z), after[i].position.y) << c << " " << r;
            ASSERT_FLOAT_EQ(after[i].position.y, gpu[i].position.y) << c << " " << r;
            ASSERT_NEAR(terrain->local_normal(x, z).x, gpu[i].normal.x, 1e-6f);
            if (before[i].position.y != after[i].position.y || before[i].normal != after[i].normal) {
                ++changed;
                EXPECT_TRUE(c >= 12 && c <= 20 && r >= 12 && r <= 20) << c << " " << r;
            }
        }
    }
    EXPECT_GT(changed, 20);
    EXPECT_TRUE(terrain->splats_dirty());
}

// A rebuild writes into the mesh it has: the lists' storage and the GL buffers stay, and the GPU
// copy matches the lists whether the layout stays (checker colours) or changes (two vertices
// per sample, then one).
TEST_F(terrain_gl, rebuilds_refill_the_mesh_they_have) {
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 8);
    const auto mesh = terrain->mesh();
    const GLuint vertex_buffer = mesh->vertex_buffer();
    const GLuint element_buffer = mesh->element_buffer();
    const orv::vertex* storage = mesh->vertices().data();
    const auto expect_gpu_copy = [&](const char* when) {
        const auto& vertices = mesh->vertices();
        const auto& indices = mesh->indices();
        std::vector<orv::vertex> gpu(vertices.size());
        std::vector<std::uint32_t> gpu_indices(indices.size());
        glBindVertexArray(mesh->vertex_array());
        glBindBuffer(GL_ARRAY_BUFFER, mesh->vertex_buffer());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(gpu.size() * sizeof(orv::vertex)), gpu.data());
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0,
                           static_cast<GLsizeiptr>(gpu_indices.size() * sizeof(std::uint32_t)), gpu_indices.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        EXPECT_EQ(indices, gpu_indices) << when;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            ASSERT_EQ(vertices[i].position, gpu[i].position) << when << " " << i;
            ASSERT_EQ(vertices[i].colour, gpu[i].colour) << when << " " << i;
        }
    };

    terrain->set_checker(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(storage, mesh->vertices().data());
    EXPECT_EQ(162u, mesh->vertices().size());
    expect_gpu_copy("new checker colours");
    terrain->set_height_function(ramp);
    EXPECT_EQ(storage, mesh->vertices().data());
    expect_gpu_copy("a height function");

    ASSERT_TRUE(terrain->set_heights(std::vector<float>(81, 2.0f)));  // the smooth mesh: one vertex a sample
    EXPECT_EQ(81u, mesh->vertices().size());
    EXPECT_EQ(384u, mesh->indices().size());
    expect_gpu_copy("a height grid");
    terrain->clear_heights();  // back to two
    EXPECT_EQ(162u, mesh->vertices().size());
    expect_gpu_copy("the checker again");

    EXPECT_EQ(mesh, terrain->mesh());
    EXPECT_EQ(vertex_buffer, mesh->vertex_buffer());
    EXPECT_EQ(element_buffer, mesh->element_buffer());
}

// Every look setter rebuilds the mesh, and a noise height costs a sample per octave (four more
// for its normal): a rebuild for the look alone, and the colour map, take the shape the mesh
// already has. A new height source, or a grid that changed under the mesh, is sampled again.
TEST_F(terrain_gl, rebuilds_for_the_look_sample_no_height_again) {
    const auto shape = [](float x, float z) { return 0.1f * x + 0.05f * z * z; };
    int calls = 0;
    const auto counted = [&calls, shape](float x, float z) {
        ++calls;
        return shape(x, z);
    };
    auto terrain = std::make_shared<orv::terrain_3d>(40.0f, 8);
    terrain->set_height_function(counted);
    EXPECT_EQ(81 * 5, calls);  // a height and four for the normal, per sample

    calls = 0;
    terrain->set_checker(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    terrain->set_layers({{-1.0f, glm::vec3(0.2f, 0.5f, 0.2f)}, {3.0f, glm::vec3(0.9f)}});  // one vertex a sample now
    terrain->set_cliff(glm::vec3(0.4f), 20.0f, 5.0f);
    terrain->set_paint_layers({{"dirt", glm::vec3(0.5f, 0.4f, 0.3f), "", 8.0f}});
    const auto colours = terrain->colour_map(64);
    EXPECT_EQ(0, calls);
    const auto& vertices = terrain->mesh()->vertices();
    ASSERT_EQ(81u, vertices.size());
    for (int r = 0; r <= 8; ++r) {
        for (int c = 0; c <= 8; ++c) {
            const float x = static_cast<float>(c) * 5.0f - 20.0f;
            const float z = static_cast<float>(r) * 5.0f - 20.0f;
            const orv::vertex& v = vertices[static_cast<std::size_t>(r * 9 + c)];
            ASSERT_EQ(shape(x, z), v.position.y) << c << " " << r;
            ASSERT_EQ(terrain->local_normal(x, z), v.normal) << c << " " << r;
        }
    }

    // The grid baked from the function is the height source now: rebuilds read the grid.
    terrain->bake_heights();
    calls = 0;
    terrain->set_checker(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(1.0f));
    EXPECT_EQ(0, calls);
    ASSERT_TRUE(terrain->sculpt(glm::vec3(0.0f), 6.0f, 1.0f, orv::terrain_3d::sculpt_raise, 1.0f, 0.0f));
    terrain->set_cliff(glm::vec3(0.4f), 25.0f, 5.0f);
    EXPECT_FLOAT_EQ(terrain->local_height(0.0f, 0.0f), terrain->mesh()->vertices()[4 * 9 + 4].position.y);
    terrain->set_height_function(counted);
    EXPECT_EQ(81 * 5, calls);
}

}  // namespace
