// The aiming circle rebuilds its disc only when it must, and the target ring swaps its
// prebuilt meshes and breathes.
#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/render/draw_state.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/ground_markers.hpp"
#include "tests/support/gl_context.hpp"

namespace {

// Gives each test a new, empty scene once the GL context is up, so the drawable counts below are
// exact totals. The tests drive the aiming circle and the target ring through show and hide, then
// compare mesh pointers between calls to tell a rebuild or a swap from a mesh that was kept.
class ground_markers : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        scene = std::make_shared<orv::scene_3d>();
    }
    std::shared_ptr<orv::scene_3d> scene;
};

// Colour of the disc's brightest band (style 1 peaks at 0.865 of the colour).
glm::vec3 band_colour(const orv::mesh_3d& disc) { return disc.vertices()[1 + 72 * 16].colour / 0.865f; }

TEST_F(ground_markers, aim_circle_rebuilds_only_when_moved_resized_or_recoloured) {
    quillmere::aim_circle aim(scene);
    aim.hide();  // before any show: only the flag
    EXPECT_FALSE(aim.visible());
    EXPECT_FALSE(aim.circle());
    EXPECT_EQ(0u, scene->drawables().size());

    const glm::vec3 blue(0.3f, 0.5f, 1.0f);
    aim.show({10, 2, 10}, 3.0f, blue, true);
    ASSERT_TRUE(aim.circle());
    EXPECT_TRUE(aim.visible());
    EXPECT_EQ(1u, scene->drawables().size());
    auto built = aim.circle()->mesh();
    // 1441 is 1 + 72 * 20, the same layout band_colour relies on when it reads index 1 + 72 * 16 =
    // 1153: one vertex, then rows of 72.
    EXPECT_EQ(1441u, built->vertices().size());
    EXPECT_NEAR(0.0f, glm::distance(blue, band_colour(*built)), 2e-3f);
    EXPECT_FLOAT_EQ(0.9f, aim.circle()->material()->dissolve());
    EXPECT_EQ(orv::blend_modes::additive, aim.circle()->material()->blend_mode());

    struct row {
        glm::vec3 centre;
        float radius;
        bool in_range;
        bool rebuilds;
        float dissolve;
    };
    // The rows run in order and each starts from the state the last one left. The slides are
    // measured from the centre of the last rebuild and ignore height: row two is sqrt(0.2² +
    // 0.1²), about 0.22, from (10, 10) and keeps the disc although y went from 2 to 5.
    const row rows[] = {
        {{10.2f, 5, 10}, 3.0f, true, false, 0.9f},     // a small slide keeps the disc and its height
        {{10.2f, 5, 10.1f}, 3.005f, true, false, 0.9f},  // a tiny radius change too
        {{10.5f, 5, 10}, 3.0f, true, true, 0.9f},       // more than 0.25 from where it was built
        {{10.5f, 5, 10}, 3.5f, true, true, 0.9f},
        {{10.5f, 5, 10}, 3.5f, false, true, 0.75f},     // out of range: red
        {{10.5f, 5, 10}, 3.5f, false, false, 0.75f},
        {{10.5f, 5, 10}, 3.5f, true, true, 0.9f},       // back in range
    };
    glm::vec3 built_at(10, 2, 10);
    for (const row& r : rows) {
        aim.show(r.centre, r.radius, blue, r.in_range);
        EXPECT_EQ(r.rebuilds, aim.circle()->mesh() != built) << r.centre.x << " " << r.radius;
        if (r.rebuilds) built_at = r.centre;
        built = aim.circle()->mesh();
        // The circle follows x and z on every show, but its height stays that of the last rebuild:
        // the first row expects (10.2, 2, 10), not y = 5.
        EXPECT_EQ(glm::vec3(r.centre.x, built_at.y, r.centre.z), aim.circle()->position());
        EXPECT_FLOAT_EQ(r.dissolve, aim.circle()->material()->dissolve());
        const glm::vec3 expected = r.in_range ? blue : quillmere::out_of_range_red;
        EXPECT_NEAR(0.0f, glm::distance(expected, band_colour(*built)), 2e-3f);
    }
    EXPECT_EQ(1u, scene->drawables().size());

    aim.hide();
    EXPECT_FALSE(aim.visible());
    EXPECT_FALSE(aim.circle()->visible());
    // A new ground always rebuilds, on the ground under the circle.
    aim.set_ground_height([](float, float) { return 1.0f; });
    // The arguments repeat the last row exactly, so only the new ground function can cause this
    // rebuild.
    aim.show({10.5f, 5, 10}, 3.5f, blue, true);
    EXPECT_NE(built, aim.circle()->mesh());
    EXPECT_TRUE(aim.circle()->visible());
    // Vertices are relative to the circle: ground 1, less the circle's own height 5, plus a lift
    // of 0.08 gives -3.92.
    EXPECT_NEAR(1.0f - 5.0f + 0.08f, aim.circle()->mesh()->vertices()[0].position.y, 1e-5f);
}

TEST_F(ground_markers, aim_circle_without_a_scene_only_keeps_its_flag) {
    quillmere::aim_circle aim(nullptr);
    aim.show({0, 0, 0}, 2.0f, {1, 1, 1}, true);
    EXPECT_TRUE(aim.visible());
    EXPECT_FALSE(aim.circle());
    quillmere::target_ring ring(nullptr);
    ring.show({0, 0, 0}, 1.0f, true, 0.1f);
    ring.hide();
    EXPECT_FALSE(ring.ring());
}

TEST_F(ground_markers, target_ring_swaps_meshes_and_breathes) {
    quillmere::target_ring target(scene);
    target.hide();  // before the first show: nothing
    EXPECT_FALSE(target.ring());

    // A time step of 0 keeps the breath at its start, so the scale below is exactly the 0.7
    // minimum.
    target.show({1, 3, 2}, 0.48f, false, 0.0f);
    ASSERT_TRUE(target.ring());
    ASSERT_TRUE(target.fill());
    EXPECT_EQ(2u, scene->drawables().size());
    const auto red_ring = target.ring()->mesh();
    const auto red_fill = target.fill()->mesh();
    EXPECT_EQ(128u, red_ring->vertices().size());
    EXPECT_EQ(65u, red_fill->vertices().size());
    EXPECT_EQ(quillmere::hostile_red, red_ring->vertices()[0].colour);
    for (const auto& part : {target.ring(), target.fill()}) {
        EXPECT_NEAR(0.0f, glm::distance(glm::vec3(1, 3.16f, 2), part->position()), 1e-6f);
        EXPECT_EQ(glm::vec3(0.7f, 1.0f, 0.7f), part->scale());  // small radii count as 0.7
        EXPECT_TRUE(part->visible());
        EXPECT_EQ(quillmere::hostile_red, part->material()->diffuse());
        EXPECT_EQ(quillmere::hostile_red, part->material()->ambient());
        EXPECT_EQ(orv::blend_modes::additive, part->material()->blend_mode());
    }
    EXPECT_FLOAT_EQ(0.9f, target.ring()->material()->dissolve());
    EXPECT_FLOAT_EQ(0.12f, target.fill()->material()->dissolve());

    // Friendly the next frame: both meshes change at once; hostile again brings the first ones back.
    target.show({1, 3, 2}, 2.0f, true, 0.5f);
    const auto green_ring = target.ring()->mesh();
    EXPECT_NE(red_ring, green_ring);
    EXPECT_NE(red_fill, target.fill()->mesh());
    EXPECT_EQ(quillmere::friendly_green, green_ring->vertices()[0].colour);
    EXPECT_EQ(quillmere::friendly_green, target.fill()->material()->diffuse());
    // Time adds up over the calls and the sine runs at 3 radians a second: 0.5 s gives sin(1.5), a
    // scale of about 2.12. The next half second gives sin(3.0), about 2.02, so changing sides does
    // not restart the breath.
    EXPECT_NEAR(2.0f * (1.0f + 0.06f * std::sin(1.5f)), target.ring()->scale().x, 1e-5f);
    target.show({1, 3, 2}, 2.0f, false, 0.5f);
    EXPECT_EQ(red_ring, target.ring()->mesh());
    EXPECT_EQ(red_fill, target.fill()->mesh());
    EXPECT_NEAR(2.0f * (1.0f + 0.06f * std::sin(3.0f)), target.ring()->scale().z, 1e-5f);
    target.show({1, 3, 2}, 2.0f, true, 0.0f);
    EXPECT_EQ(green_ring, target.ring()->mesh());
    EXPECT_EQ(2u, scene->drawables().size());

    // The breath stays within 6 percent.
    for (int i = 0; i < 50; ++i) {
        // Fifty steps of 0.037 s carry the phase from 3.0 to 8.55 radians, past the low point at
        // 4.71 and the high point at 7.85, so both extremes are tested.
        target.show({1, 3, 2}, 2.0f, true, 0.037f);
        EXPECT_LE(std::fabs(target.ring()->scale().x / 2.0f - 1.0f), 0.06f + 1e-6f);
    }
    // Hiding only turns the two instances invisible; they stay available for the next show.
    target.hide();
    EXPECT_FALSE(target.ring()->visible());
    EXPECT_FALSE(target.fill()->visible());
}

}  // namespace
