// The ward shield aura: when it rebuilds, where the three shields circle, and that it leaves
// the scene cleanly.
#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/aura_visual.hpp"
#include "tests/support/gl_context.hpp"

namespace {

constexpr float pi = 3.14159265f;

class aura_visual_test : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        scene = std::make_shared<orv::scene_3d>();
    }
    // The colour of the brightest outline ring, as built.
    static glm::vec3 built_colour(const orv::mesh_instance_3d& shield) {
        return shield.mesh()->vertices()[1 + 2 * 48].colour;
    }
    std::shared_ptr<orv::scene_3d> scene;
};

TEST_F(aura_visual_test, builds_only_when_kind_or_colour_change) {
    quillmere::aura_visual aura(scene);
    aura.update(0.5f);  // before any show: nothing
    EXPECT_TRUE(aura.shields().empty());

    const glm::vec3 gold(1.0f, 0.8f, 0.3f);
    aura.show({0, 0, 0}, 1.8f, gold, 0);
    ASSERT_EQ(3u, aura.shields().size());
    EXPECT_EQ(3u, scene->drawables().size());
    const auto first = aura.shields()[0];
    EXPECT_EQ(aura.shields()[0]->mesh(), aura.shields()[2]->mesh());  // one mesh shared
    EXPECT_FALSE(first->material());

    aura.show({5, 0, 5}, 1.8f, gold, 0);
    EXPECT_EQ(first, aura.shields()[0]);
    // Fire to ice with the same colour: rebuilt, same shape.
    aura.show({5, 0, 5}, 1.8f, gold, 1);
    ASSERT_EQ(3u, aura.shields().size());
    EXPECT_NE(first, aura.shields()[0]);
    EXPECT_EQ(3u, scene->drawables().size());
    const auto& before = first->mesh()->vertices();
    const auto& after = aura.shields()[0]->mesh()->vertices();
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].position, after[i].position);

    // Built clamped, stored as given: the same call again does not rebuild.
    aura.show({5, 0, 5}, 1.8f, {1.4f, -0.2f, 0.5f}, 1);
    const auto clamped = aura.shields()[0];
    EXPECT_EQ(glm::vec3(1.0f, 0.0f, 0.5f), built_colour(*clamped));
    aura.show({5, 0, 5}, 1.8f, {1.4f, -0.2f, 0.5f}, 1);
    EXPECT_EQ(clamped, aura.shields()[0]);

    // Hidden, then asked for again with the same kind and colour: the shields come back.
    aura.clear();
    EXPECT_EQ(0u, scene->drawables().size());
    aura.show({5, 0, 5}, 1.8f, {1.4f, -0.2f, 0.5f}, 1);
    EXPECT_TRUE(aura.shown());
    ASSERT_EQ(3u, aura.shields().size());
    EXPECT_EQ(3u, scene->drawables().size());

    // Reset forgets the colour, so even the same colour builds again.
    aura.reset();
    EXPECT_FALSE(aura.shown());
    EXPECT_EQ(0u, scene->drawables().size());
    aura.show({5, 0, 5}, 1.8f, {1.4f, -0.2f, 0.5f}, 1);
    EXPECT_NE(clamped, aura.shields()[0]);
}

TEST_F(aura_visual_test, shields_circle_a_third_of_a_turn_apart) {
    quillmere::aura_visual aura(scene);
    const glm::vec3 centre(2, 1, -3);
    aura.show(centre, 2.0f, {0.4f, 0.8f, 1.0f}, 3);
    aura.update(0.0f);
    for (int i = 0; i < 3; ++i) {
        const float a = 2.0f * pi * static_cast<float>(i) / 3.0f;
        const glm::vec3 expected = centre + glm::vec3(0.6f * std::cos(a), 1.1f + 0.07f * std::sin(a), 0.6f * std::sin(a));
        const auto& shield = *aura.shields()[static_cast<std::size_t>(i)];
        EXPECT_NEAR(0.0f, glm::distance(expected, shield.position()), 1e-5f) << i;
        EXPECT_EQ(glm::vec3(0.26f), shield.scale());
    }
    EXPECT_NEAR(90.0f, aura.shields()[0]->rotation().y, 1e-4f);
    EXPECT_EQ(0.0f, aura.shields()[0]->rotation().x);

    // A low unit counts as 0.5 tall; a quarter turn of the clock later the first shield faces along +z.
    aura.show(centre, 0.2f, {0.4f, 0.8f, 1.0f}, 3);
    const float quarter = (pi / 2.0f) / 1.1f;
    aura.update(quarter);
    const glm::vec3 at = aura.shields()[0]->position();
    EXPECT_NEAR(centre.x, at.x, 1e-5f);
    EXPECT_NEAR(centre.z + 0.6f, at.z, 1e-5f);
    EXPECT_NEAR(centre.y + 0.275f + 0.07f * std::sin(1.6f * pi / 2.0f), at.y, 1e-5f);
    EXPECT_NEAR(0.0f, aura.shields()[0]->rotation().y, 1e-3f);

    // After clear, updates change nothing and the scene is empty.
    const auto kept = aura.shields()[0];
    aura.clear();
    aura.update(1.0f);
    EXPECT_EQ(at, kept->position());
    EXPECT_EQ(0u, scene->drawables().size());
}

TEST_F(aura_visual_test, destruction_takes_the_shields_out_of_the_scene) {
    {
        quillmere::aura_visual aura(scene);
        aura.show({0, 0, 0}, 1.0f, {1, 1, 1}, 2);
        EXPECT_EQ(3u, scene->drawables().size());
    }
    EXPECT_EQ(0u, scene->drawables().size());
}

}  // namespace
