// Shapes of the effect meshes: vertex and triangle counts, where the vertices lie and what
// material each mesh brings.
#include <cmath>
#include <memory>
#include <set>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/render/draw_state.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "game/world/effects/aura_visual.hpp"
#include "game/world/effects/effect_materials.hpp"
#include "game/world/effects/effect_meshes.hpp"
#include "game/world/effects/ground_meshes.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using effect_meshes = qm_test::gl_test;

std::size_t triangles(const orv::mesh_3d& mesh) { return mesh.indices().size() / 3; }

// Every index names a vertex.
void expect_indices_in_range(const orv::mesh_3d& mesh) {
    // A failed ASSERT leaves this helper only, not the test that called it, so one bad index is
    // reported once per mesh and the caller goes on.
    for (const std::uint32_t i : mesh.indices()) ASSERT_LT(i, mesh.vertices().size());
}

// Checks what the effect meshes have in common: unlit, white diffuse and no specular, so the
// colours baked into the vertices are not tinted or shaded again. Opacity and blend mode differ
// per mesh and are passed in.
void expect_material(const orv::mesh_3d& mesh, float dissolve, int blend) {
    const auto own = mesh.material();
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->accept_light());
    EXPECT_FLOAT_EQ(dissolve, own->dissolve());
    EXPECT_EQ(blend, own->blend_mode());
    EXPECT_EQ(glm::vec3(1.0f), own->diffuse());
    EXPECT_EQ(glm::vec3(0.0f), own->specular());
}

TEST(effect_materials, unlit_and_additive_recipes) {
    const auto unlit = quillmere::make_unlit_material(0.3f);
    EXPECT_FALSE(unlit->accept_light());
    EXPECT_FLOAT_EQ(0.3f, unlit->dissolve());
    EXPECT_EQ(glm::vec3(1.0f), unlit->ambient());
    EXPECT_EQ(glm::vec3(0.0f), unlit->specular());
    EXPECT_FLOAT_EQ(1.0f, unlit->shininess());
    // Compares with a default material instead of a fixed number, so the test holds whatever the
    // engine's default blend mode is.
    EXPECT_EQ(orv::material().blend_mode(), unlit->blend_mode());
    EXPECT_EQ(orv::blend_modes::additive, quillmere::make_additive_material(0.0f)->blend_mode());
}

TEST_F(effect_meshes, ground_disc_has_rings_and_follows_the_ground) {
    const glm::vec3 colour(0.5f, 1.0f, 0.25f);
    const auto flat = quillmere::make_ground_disc_mesh({3, 7, -2}, 2.0f, colour, 0, nullptr);
    // One centre vertex and 20 rings of 72 make 1441. The centre fan takes 72 triangles and the 19
    // bands between rings 144 each: 2808 triangles, or 8424 indices.
    ASSERT_EQ(1441u, flat->vertices().size());
    EXPECT_EQ(8424u, flat->indices().size());
    expect_indices_in_range(*flat);
    expect_material(*flat, 1.0f, orv::blend_modes::additive);
    for (const orv::vertex& v : flat->vertices()) EXPECT_FLOAT_EQ(0.08f, v.position.y);
    // The rim (last ring) is at the radius and black for style 0; the centre full colour.
    EXPECT_EQ(colour, flat->vertices()[0].colour);
    const orv::vertex& rim = flat->vertices()[1 + 72 * 19 + 18];  // a quarter turn: +z
    EXPECT_NEAR(0.0f, rim.position.x, 1e-5f);
    EXPECT_NEAR(2.0f, rim.position.z, 1e-5f);
    EXPECT_EQ(glm::vec3(0.0f), rim.colour);
    EXPECT_EQ(glm::vec2(0.0f, 1.0f), rim.uv);

    // Centred at height 5 over ground of height 2: 0.08 above the ground once placed.
    int asked = 0;
    // The ground function receives world coordinates, so every query lies within the radius of 1
    // around (10, 20); the extra 0.001 absorbs rounding. It is asked once for each vertex.
    const auto raised = quillmere::make_ground_disc_mesh({10, 5, 20}, 1.0f, colour, 1, [&](float x, float z) {
        ++asked;
        EXPECT_NEAR(10.0f, x, 1.001f);
        EXPECT_NEAR(20.0f, z, 1.001f);
        return 2.0f;
    });
    EXPECT_EQ(1441, asked);
    // Vertices are relative to the centre's height: 2 - 5 + 0.08 = -2.92.
    for (const orv::vertex& v : raised->vertices()) EXPECT_NEAR(-2.92f, v.position.y, 1e-5f);
    // Style 1: dim centre.
    EXPECT_NEAR(0.25f * colour.g, raised->vertices()[0].colour.g, 1e-6f);
}

TEST_F(effect_meshes, flat_disc_and_thin_ring) {
    const glm::vec3 colour(0.3f, 0.95f, 0.4f);
    const auto disc = quillmere::make_disc_mesh(64, colour);
    // A centre vertex plus 64 on the rim, joined by one triangle per segment.
    EXPECT_EQ(65u, disc->vertices().size());
    EXPECT_EQ(64u, triangles(*disc));
    expect_indices_in_range(*disc);
    expect_material(*disc, 0.15f, orv::material().blend_mode());
    for (std::size_t i = 1; i < disc->vertices().size(); ++i) {
        EXPECT_NEAR(1.0f, glm::length(disc->vertices()[i].position), 1e-5f);
        EXPECT_EQ(colour, disc->vertices()[i].colour);
    }

    const auto ring = quillmere::make_thin_ring_mesh(0.14f, 64, colour);
    EXPECT_EQ(128u, ring->vertices().size());
    EXPECT_EQ(128u, triangles(*ring));
    expect_material(*ring, 1.0f, orv::material().blend_mode());
    // Vertices alternate between inner and outer edge, so even indices are inner ones, at 1 - 0.14
    // = 0.86. The loop over the coarse ring below steps by 2 for the same reason.
    EXPECT_NEAR(0.86f, glm::length(ring->vertices()[0].position), 1e-5f);
    EXPECT_NEAR(1.0f, glm::length(ring->vertices()[1].position), 1e-5f);

    // Too few segments become 8; a thickness past 1 puts the inner edge at the centre.
    const auto coarse = quillmere::make_thin_ring_mesh(1.5f, 4, colour);
    EXPECT_EQ(16u, coarse->vertices().size());
    expect_indices_in_range(*coarse);
    for (std::size_t i = 0; i < coarse->vertices().size(); i += 2) {
        EXPECT_EQ(glm::vec3(0.0f), coarse->vertices()[i].position);
    }
}

TEST_F(effect_meshes, bolt_strips_narrow_along_trunk_and_branches) {
    const glm::vec3 colour(0.9f, 0.95f, 1.0f);
    const auto beam = quillmere::make_bolt_mesh({{{0, 0, 0}, {0, 0, 4}}}, 0.4f, colour);
    // Each point has a centre vertex followed by four edge vertices. The centre carries the colour
    // and the edges are black, so brightness falls off across the beam.
    ASSERT_EQ(10u, beam->vertices().size());
    EXPECT_EQ(16u, triangles(*beam));
    expect_indices_in_range(*beam);
    expect_material(*beam, 1.0f, orv::material().blend_mode());
    const auto& v = beam->vertices();
    EXPECT_EQ(colour, v[0].colour);
    EXPECT_EQ(glm::vec3(0.0f), v[1].colour);
    // Half-width 0.5 x width at the start, 0.35 x width at the end.
    EXPECT_NEAR(0.2f, glm::distance(v[0].position, v[1].position), 1e-5f);
    EXPECT_NEAR(0.2f, glm::distance(v[0].position, v[3].position), 1e-5f);
    EXPECT_NEAR(0.14f, glm::distance(v[5].position, v[6].position), 1e-5f);
    EXPECT_EQ(glm::vec2(0.5f, 1.0f), v[5].uv);

    // A branch narrows to a tenth; polylines of one point and ends that meet make no NaN.
    const auto forked = quillmere::make_bolt_mesh(
        {{{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}, {{0, 0, 2}, {1, 0, 2}}, {{5, 5, 5}}, {{1, 1, 1}, {1, 1, 1}}}, 1.0f, colour);
    // The polyline with one point is dropped. The others have 3, 2 and 2 points, so 7 x 5 = 35
    // vertices, and their 4 spans have 16 triangles each.
    EXPECT_EQ(35u, forked->vertices().size());
    EXPECT_EQ(16u * 4, triangles(*forked));
    expect_indices_in_range(*forked);
    const auto& f = forked->vertices();
    // The trunk takes vertices 0 to 14, so the branch starts at 15 and its second point at 20. Its
    // half-width goes from 0.275 to 0.0275.
    EXPECT_NEAR(0.275f, glm::distance(f[15].position, f[16].position), 1e-5f);
    EXPECT_NEAR(0.0275f, glm::distance(f[20].position, f[21].position), 1e-5f);
    // Adding the three coordinates is enough, since a NaN or infinity in one of them makes the sum
    // not finite. The polyline whose ends meet has no direction to normalise, which is where a NaN
    // could arise.
    for (const orv::vertex& each : f) EXPECT_TRUE(std::isfinite(each.position.x + each.position.y + each.position.z));
}

TEST_F(effect_meshes, arrow_projectile_spike_and_shield_counts) {
    const glm::vec3 d = glm::normalize(glm::vec3(1, 0.2f, -0.5f));
    const auto arrow = quillmere::make_arrow_mesh(d, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(21u, arrow->vertices().size());
    EXPECT_EQ(2u * (8 + 4 + 4), triangles(*arrow));
    expect_indices_in_range(*arrow);
    EXPECT_NEAR(0.0f, glm::distance(0.55f * d, arrow->vertices()[12].position), 1e-6f);
    // The tip is a quarter of the way to white: 0.5 + 0.25 x 0.5 = 0.625.
    EXPECT_EQ(glm::vec3(0.625f), arrow->vertices()[12].colour);

    quillmere::projectile_style style;
    style.length = 0.5f;
    style.thickness = 0.44f;
    glm::vec3 u, v;
    quillmere::perpendicular_basis(d, u, v);
    const auto core = quillmere::make_projectile_mesh(style, 1.0f, {1, 0.5f, 0}, false, d, u, v);
    // 11 rings of 15 vertices, the fifteenth repeating the first to close 14 segments. The 10
    // bands give 2 x 10 x 14 triangles, doubled to 560.
    EXPECT_EQ(165u, core->vertices().size());
    EXPECT_EQ(2u * 2 * 10 * 14, triangles(*core));
    expect_indices_in_range(*core);
    // Front tip 0.55 x length ahead, back tip 0.45 x length behind; the glow layer scaled.
    EXPECT_NEAR(0.0f, glm::distance(0.275f * d, core->vertices()[0].position), 1e-5f);
    EXPECT_NEAR(0.0f, glm::distance(-0.225f * d, core->vertices()[150].position), 1e-5f);
    const auto glow = quillmere::make_projectile_mesh(style, 2.0f, {1, 0.5f, 0}, true, d, u, v);
    EXPECT_NEAR(0.0f, glm::distance(0.55f * d, glow->vertices()[0].position), 1e-5f);
    EXPECT_NEAR(0.0f, glm::length(glow->vertices()[0].colour), 1e-5f);  // black at the tips
    // Vertex 75 opens the sixth of the 11 rings, the middle one. Half the thickness, 0.22, times
    // the scale of 2 gives 0.44.
    EXPECT_NEAR(0.44f, glm::length(glow->vertices()[75].position), 1e-5f);  // the waist, radius x 2

    const auto spike = quillmere::make_spike_mesh(3, {0.55f, 0.85f, 1.0f});
    // 9 levels of 6 + 1 vertices, the extra one closing the seam.
    EXPECT_EQ(9u * 7, spike->vertices().size());  // 3 segments become 6
    EXPECT_EQ(8u * 6 * 2, triangles(*spike));
    expect_indices_in_range(*spike);
    // The base reaches below the ground and the tip is at height 1, so an instance's y scale is
    // the spike's height above the ground.
    EXPECT_NEAR(-0.12f, spike->vertices()[0].position.y, 1e-6f);
    EXPECT_NEAR(1.0f, spike->vertices().back().position.y, 1e-6f);
    EXPECT_NEAR(0.0f, glm::length(glm::vec2(spike->vertices().back().position.x, spike->vertices().back().position.z)),
                1e-6f);

    const auto shield = quillmere::make_shield_mesh({0.4f, 0.8f, 1.0f});
    // Front and back have 241 vertices each: a centre and 5 rings of 48. That makes vertex 241 the
    // centre of the back, checked last with its normal along -z.
    EXPECT_EQ(482u, shield->vertices().size());
    EXPECT_EQ(2u * (48 + 4 * 48 * 2), triangles(*shield));
    expect_indices_in_range(*shield);
    expect_material(*shield, 0.95f, orv::blend_modes::additive);
    // The outline starts at the top left corner; the back side has its own vertices.
    const orv::vertex& corner = shield->vertices()[1 + 2 * 48];  // brightest ring, point 0
    EXPECT_NEAR(-0.4f * 0.985f, corner.position.x, 1e-5f);
    EXPECT_NEAR(0.985f * 0.45f + 0.05f, corner.position.y, 1e-5f);
    EXPECT_EQ(glm::vec3(0.4f, 0.8f, 1.0f), corner.colour);
    EXPECT_EQ(glm::vec3(0, 0, -1), shield->vertices()[241].normal);
}

TEST_F(effect_meshes, ice_cube_faces_lie_flat_at_half_a_unit) {
    const glm::vec3 colour(0.6f, 0.85f, 1.0f);
    const auto cube = quillmere::make_ice_cube_mesh(colour);
    // Each of the 6 faces is a grid of 13 x 13 = 169 vertices, with 12 x 12 cells of 4 triangles.
    ASSERT_EQ(1014u, cube->vertices().size());
    EXPECT_EQ(6u * 144 * 4, triangles(*cube));
    expect_indices_in_range(*cube);
    expect_material(*cube, 0.42f, orv::material().blend_mode());
    // The order must match the order in which the mesh lists its faces, because i / 169 picks the
    // axis: vertex 200 belongs to face 1, -x.
    const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int flat = 0;
    for (std::size_t i = 0; i < cube->vertices().size(); ++i) {
        const orv::vertex& v = cube->vertices()[i];
        const glm::vec3& axis = axes[i / 169];
        // No vertex may lie beyond the corner of a sharp unit cube, about 0.866 from the centre.
        EXPECT_LE(glm::length(v.position), 0.5f * std::sqrt(3.0f) + 1e-5f);
        // A normal along the face's axis marks a vertex of the flat part. The others belong to the
        // shaped border and are held just to the distance limit above.
        if (glm::dot(v.normal, axis) > 0.99999f) {
            ++flat;
            EXPECT_NEAR(0.5f, glm::dot(v.position, axis), 1e-5f);
            const glm::vec3 expected = quillmere::shade_colour(0.85f * colour, axis, 0.25f);
            EXPECT_NEAR(0.0f, glm::distance(expected, v.colour), 1e-5f);
        }
    }
    // Counting the flat vertices guards the checks inside the if: were no normal to match, they
    // would be skipped without a failure.
    EXPECT_EQ(6 * 49, flat);  // 7 x 7 grid points inside each face's flat square
}

}  // namespace
