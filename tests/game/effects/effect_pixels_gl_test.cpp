// What the effects look like on screen: an additive ring brightens the dark ground under it and,
// once it has run out, leaves the frame exactly as it was.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/camera.hpp"
#include "game/world/effects/effect_manager.hpp"
#include "tests/engine/render/builtin_test_util.hpp"
#include "tests/engine/render/draw_test_util.hpp"
#include "tools/render_fixtures.hpp"

namespace {

class effect_pixels : public builtin_test::offscreen {
protected:
    void SetUp() override {
        offscreen::SetUp();
        // Looking straight down on a dark floor.
        const auto camera = scene->camera();
        camera->set_position(glm::vec3(0.0f, 8.0f, 0.0f));
        camera->set_rotation(glm::vec3(-89.9f, 0.0f, 0.0f));
        floor = std::make_shared<orv::mesh_instance_3d>(qm_tools::make_quad_mesh());
        floor->set_rotation(glm::vec3(-90.0f, 0.0f, 0.0f));
        floor->set_scale(glm::vec3(30.0f));
        floor->set_material(qm_tools::make_flat_material(glm::vec3(0.1f)));
        scene->add_child(floor);
    }

    std::vector<qm_test::rgba> image() {
        std::vector<qm_test::rgba> out;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) out.push_back(pixel(x, y));
        }
        return out;
    }

    std::shared_ptr<orv::mesh_instance_3d> floor;
};

TEST_F(effect_pixels, an_additive_ring_brightens_the_ground_and_leaves_no_trace) {
    draw();
    const std::vector<qm_test::rgba> baseline = image();
    const qm_test::rgba ground = pixel(size / 2, size / 2);
    EXPECT_TRUE(draw_test::near({26, 26, 26, 255}, ground, 3));

    quillmere::effect_manager manager(scene);
    manager.add_expanding_ring(glm::vec3(0.0f), 2.0f, glm::vec3(1.0f, 0.5f, 0.25f), 1.0f);
    draw();  // before the first update the ring is invisible
    EXPECT_EQ(baseline, image());

    manager.update(0.1f);  // full strength: 0.6 of the colour added at the centre
    draw();
    const qm_test::rgba lit = pixel(size / 2, size / 2);
    EXPECT_TRUE(draw_test::near({26 + 153, 26 + 77, 26 + 38, 255}, lit, 4));
    // Brighter than the ground in every channel, and dark far outside the ring.
    EXPECT_GT(lit.b, ground.b);
    EXPECT_TRUE(draw_test::near(ground, pixel(2, 2), 1));

    for (int i = 0; i < 20 && !manager.mesh_effects().empty(); ++i) manager.update(0.1f);
    ASSERT_TRUE(manager.mesh_effects().empty());
    draw();
    EXPECT_EQ(baseline, image());
}

}  // namespace
