// The effect manager's lifecycle: what each add puts into the scene, how updates animate and
// when they take things out again, and which meshes are shared.
#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/effect_manager.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using quillmere::effect_kind;

// Gives each test a fresh scene and a manager that draws into it. Tests advance time by calling
// update themselves, so results depend on the steps they choose and not on a real clock.
class effect_manager_test : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        // The random states outlive a single manager, so they are reset here. Without this, the
        // exact spike angles and sizes expected below would depend on which tests ran before.
        quillmere::reset_effect_random_states();
        scene = std::make_shared<orv::scene_3d>();
        manager = std::make_unique<quillmere::effect_manager>(scene);
    }
    // The order matters: the manager lets go of its effects first, then the scene goes, and the
    // base class finishes last, so render objects are released before the GL fixture is torn down.
    void TearDown() override {
        manager.reset();
        scene.reset();
        gl_test::TearDown();
    }

    std::size_t drawn() const { return scene->drawables().size(); }
    // Effects are listed in the order they were added, so tests can address them by index until an
    // earlier one is removed. An index past the end throws instead of reading stray memory.
    const quillmere::effect_entry& entry(std::size_t i) const { return manager->mesh_effects().at(i); }
    // Reads the opacity from the instance's own material. Arrows and opaque projectile cores have
    // none, so this must not be used on them; their tests go through the mesh's material instead.
    float dissolve(std::size_t i) const { return entry(i).object->material()->dissolve(); }

    // Updates in steps of dt until the manager holds no mesh effect; the time it took.
    float run_until_empty(float dt, float limit = 10.0f) {
        float t = 0.0f;
        // The limit keeps an effect that does not end from hanging the test. The result is a whole
        // number of steps, so it can pass the real lifetime by up to about one dt.
        while (!manager->mesh_effects().empty() && t < limit) {
            manager->update(dt);
            t += dt;
        }
        return t;
    }

    // A bolt with everything switched on: jitter above 0 makes it jagged and lets it branch, the
    // light strength gives it a point light, and double_flash selects the flickering curve. Glow
    // and core keep their defaults, which yields two mesh layers.
    static quillmere::bolt_style jagged_bolt() {
        quillmere::bolt_style style;
        style.jitter = 0.07f;
        style.segments = 3;
        style.duration = 0.45f;
        style.double_flash = true;
        style.light_strength = 9.0f;
        style.light_range = 18.0f;
        return style;
    }

    std::shared_ptr<orv::scene_3d> scene;
    std::unique_ptr<quillmere::effect_manager> manager;
};

TEST_F(effect_manager_test, rings_raise_small_radii_and_durations) {
    struct row {
        bool pulse;
        float radius;
        float duration;
        float strength;
        effect_kind kind;
        float built_radius;
        float lives;
        float intensity;
    };
    // Radii below 0.5 are raised to 0.5; durations are raised to at least 0.05 for an expanding
    // ring and 0.1 for a pulse. Expanding rings have a fixed intensity of 0.6. A pulse uses 1.6 x
    // strength capped at 1: 0.25 gives 0.4, while 0.8 would give 1.28 and becomes 1.
    const row rows[] = {
        {false, 0.2f, 0.0f, 0.0f, effect_kind::expanding_ring, 0.5f, 0.05f, 0.6f},
        {true, 0.2f, 0.0f, 0.8f, effect_kind::pulse_ring, 0.5f, 0.1f, 1.0f},
        {true, 3.0f, 2.0f, 0.25f, effect_kind::pulse_ring, 3.0f, 2.0f, 0.4f},
    };
    const glm::vec3 centre(4, 1, -3);
    for (const row& r : rows) {
        if (r.pulse) {
            manager->add_pulse_ring(centre, r.radius, {1, 0.5f, 0}, r.duration, r.strength);
        } else {
            manager->add_expanding_ring(centre, r.radius, {1, 0.5f, 0}, r.duration);
        }
        ASSERT_EQ(1u, manager->mesh_effects().size());
        ASSERT_EQ(1u, drawn());
        EXPECT_EQ(r.kind, entry(0).kind);
        EXPECT_FLOAT_EQ(r.lives, entry(0).duration);
        EXPECT_FLOAT_EQ(r.intensity, entry(0).intensity);
        EXPECT_EQ(centre, entry(0).object->position());
        EXPECT_FLOAT_EQ(0.0f, dissolve(0));  // invisible until the first update
        // After the centre vertex come rings of 72, so 1 + 72 x 19 is the first vertex of the
        // twentieth and last ring. It lies along +x, which makes its x the built radius.
        EXPECT_NEAR(r.built_radius, entry(0).object->mesh()->vertices()[1 + 72 * 19].position.x, 1e-5f);
        // No ground function: flat, 0.08 above the centre.
        EXPECT_FLOAT_EQ(0.08f, entry(0).object->mesh()->vertices().back().position.y);
        // Steps of an eighth of the lifetime may overshoot by one step, so the tolerance of a
        // seventh is slightly wider than that.
        const float t = run_until_empty(r.lives / 8.0f);
        EXPECT_NEAR(r.lives, t, r.lives / 7.0f);
        EXPECT_EQ(0u, drawn());
    }
}

TEST_F(effect_manager_test, rings_lie_on_the_ground_function) {
    manager->set_ground_height([](float x, float) { return 0.5f * x; });
    manager->add_pulse_ring({2, 10, 0}, 1.0f, {1, 1, 1}, 1.0f, 1.0f);
    for (const orv::vertex& v : entry(0).object->mesh()->vertices()) {
        // The ground is sampled at world x, while vertices are relative to the centre at height
        // 10. A vertex at local x = 1 has ground 0.5 x 3 = 1.5 below it, so its y is 1.5 - 10 +
        // 0.08 = -8.42.
        EXPECT_NEAR(0.5f * (2.0f + v.position.x) - 10.0f + 0.08f, v.position.y, 1e-4f);
    }
}

TEST_F(effect_manager_test, expanding_and_pulse_rings_animate_their_opacity) {
    manager->add_expanding_ring({0, 0, 0}, 2.0f, {1, 1, 1}, 1.0f);
    // Holding the shared pointer keeps the ring readable after the manager has dropped it, which
    // the checks of the last frame rely on.
    const auto ring = entry(0).object;
    manager->update(0.05f);
    // At c = 0.05 the width is 0.7 + 0.3 x sqrt(0.05) = 0.767. Height stays at 1, so ground
    // heights built into the mesh are not stretched.
    EXPECT_NEAR(0.767f, ring->scale().x, 1e-3f);
    EXPECT_FLOAT_EQ(1.0f, ring->scale().y);
    EXPECT_NEAR(0.767f, ring->scale().z, 1e-3f);
    EXPECT_NEAR(0.3f, dissolve(0), 1e-4f);  // half of 0.6
    manager->update(0.5f);
    // The fade starts at c = 0.1 and lasts the remaining 0.9. At c = 0.55 half of it has passed,
    // so the opacity is 0.6 x 0.5^1.5, about 0.212.
    EXPECT_NEAR(0.6f * std::pow(1.0f - 0.45f / 0.9f, 1.5f), dissolve(0), 1e-4f);
    manager->update(0.46f);  // c = 1: last frame drawn, then removed
    EXPECT_TRUE(manager->mesh_effects().empty());
    EXPECT_NEAR(1.0f, ring->scale().x, 1e-5f);
    EXPECT_NEAR(0.0f, ring->material()->dissolve(), 1e-5f);

    manager->add_pulse_ring({0, 0, 0}, 2.0f, {1, 1, 1}, 1.0f, 0.5f);  // intensity 0.8
    struct step {
        float dt;
        float expected;
    };
    // The steps add up to 0.06, 0.40 and 0.90 of a one second life. The first is halfway up the
    // rise, the second on the plateau, and the last in the closing quarter, where 4 x (1 - 0.9)
    // leaves 0.4 of the intensity, 0.32.
    for (const step s : {step{0.06f, 0.4f}, step{0.34f, 0.8f}, step{0.5f, 0.8f * 4.0f * 0.1f}}) {
        manager->update(s.dt);
        EXPECT_NEAR(s.expected, dissolve(0), 1e-4f) << entry(0).elapsed;
    }
}

TEST_F(effect_manager_test, bolts_are_made_of_layers_and_a_delayed_light) {
    // Too short: nothing at all, not even the light.
    manager->add_bolt({0, 0, 0}, {0.04f, 0, 0}, jagged_bolt(), 0.0f);
    EXPECT_TRUE(manager->mesh_effects().empty());
    EXPECT_TRUE(manager->light_effects().empty());
    EXPECT_TRUE(scene->point_lights().empty());

    // Jagged with three branches: a trunk of 33 points and branches of 9, glow layer first.
    const quillmere::bolt_style style = jagged_bolt();
    const glm::vec3 from(0, 20, 0), to(1, 0, 2);
    manager->add_bolt(from, to, style, 0.15f);
    ASSERT_EQ(2u, manager->mesh_effects().size());
    EXPECT_EQ(2u, drawn());
    // Each point of a polyline becomes 5 vertices, so 33 trunk points and three branches of 9 give
    // 60 x 5 = 300.
    EXPECT_EQ((33u + 3 * 9) * 5, entry(0).object->mesh()->vertices().size());
    EXPECT_FLOAT_EQ(style.glow_strength, entry(0).intensity);
    EXPECT_FLOAT_EQ(style.core_strength, entry(1).intensity);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(effect_kind::flash, entry(i).kind);
        EXPECT_TRUE(entry(i).flicker);
        EXPECT_FLOAT_EQ(0.15f, entry(i).delay);
    }
    // The trunk runs from end to end.
    const auto& trunk = entry(1).object->mesh()->vertices();
    EXPECT_EQ(from, trunk[0].position);
    // The trunk comes first in the mesh, and its last point, number 32, starts at vertex 32 x 5.
    // Both ends must match exactly, so jitter may move the points between them but not these.
    EXPECT_EQ(to, trunk[32 * 5].position);

    ASSERT_EQ(1u, scene->point_lights().size());
    const auto light = scene->point_lights()[0];
    EXPECT_EQ(to + glm::vec3(0, 1.2f, 0), light->position());
    EXPECT_EQ((style.core + style.glow) * 0.5f, light->color());
    EXPECT_FLOAT_EQ(18.0f, light->range());
    // Dark through the delay, layers included.
    float t = 0.0f;
    // Runs two steps and stops at 0.10, because a third would reach the 0.15 delay. The small
    // margin keeps float rounding from letting that third step through.
    while (t + 0.05f < 0.15f - 1e-4f) {
        manager->update(0.05f);
        t += 0.05f;
        EXPECT_FLOAT_EQ(0.0f, light->intensity());
        EXPECT_FLOAT_EQ(0.0f, dissolve(0));
    }
    // Then the double flash: full, dim, full.
    float brightest = 0.0f;
    // Four steps move the clock from 0.10 to 0.18, past the delay and into the first burst. The
    // later dip and second burst are covered by the flash_curve test, not here.
    for (int i = 0; i < 4; ++i) {
        manager->update(0.02f);
        brightest = std::max(brightest, light->intensity());
    }
    EXPECT_FLOAT_EQ(9.0f, brightest);
    EXPECT_FLOAT_EQ(style.core_strength, dissolve(1));
    // The light and both layers leave together at the end of the flash.
    for (int i = 0; i < 60 && !manager->light_effects().empty(); ++i) manager->update(0.02f);
    EXPECT_TRUE(scene->point_lights().empty());
    // One more step before the layers are checked, so the test does not depend on lights and
    // meshes being removed in the very same update.
    manager->update(0.02f);
    EXPECT_TRUE(manager->mesh_effects().empty());
    EXPECT_EQ(0u, drawn());
}

TEST_F(effect_manager_test, straight_bolts_never_branch_and_dark_ones_have_no_light) {
    quillmere::bolt_style style;  // jitter 0, no light, glow on
    style.segments = 5;
    manager->add_bolt({0, 0, 0}, {0, 0, 3}, style, 0.0f);
    ASSERT_EQ(2u, manager->mesh_effects().size());
    // With no jitter the bolt is a single span whatever segments says: two points of 5 vertices
    // each.
    EXPECT_EQ(10u, entry(1).object->mesh()->vertices().size());
    EXPECT_TRUE(manager->light_effects().empty());
    // Without glow only the core is drawn; a duration below 0.1 is raised.
    style.glow_strength = 0.0f;
    style.duration = 0.0f;
    manager->add_bolt({0, 0, 0}, {0, 0, 3}, style, 0.0f);
    // No update has run, so the first bolt's two layers are still listed and the core added
    // without a glow is entry 2.
    ASSERT_EQ(3u, manager->mesh_effects().size());
    EXPECT_FLOAT_EQ(0.1f, entry(2).duration);
}

TEST_F(effect_manager_test, arrows_and_projectiles_travel_without_fading) {
    manager->add_arrow({0, 1, 0}, {0.05f, 1, 0}, {1, 1, 1}, 1.0f);  // too close
    EXPECT_TRUE(manager->mesh_effects().empty());

    const glm::vec3 from(0, 1, 0), to(10, 1, 0);
    manager->add_arrow(from, to, {1, 0.35f, 0.25f}, 0.02f);
    ASSERT_EQ(1u, manager->mesh_effects().size());
    const auto arrow = entry(0).object;
    // Without a material of its own the arrow draws with the one from its mesh, so its opacity is
    // read there below.
    EXPECT_FALSE(arrow->material());
    EXPECT_FLOAT_EQ(0.05f, entry(0).duration);
    EXPECT_EQ(from, arrow->position());
    // The duration was raised from 0.02 to 0.05, so this is half the flight, x = 5, and the next
    // equal step lands exactly on the target.
    manager->update(0.025f);
    EXPECT_NEAR(0.0f, glm::distance(glm::vec3(5, 1, 0), arrow->position()), 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, arrow->mesh()->material()->dissolve());
    manager->update(0.025f);
    EXPECT_EQ(to, arrow->position());
    EXPECT_TRUE(manager->mesh_effects().empty());
    EXPECT_EQ(0u, drawn());

    // The fire school's glow.
    quillmere::projectile_style style{{1.0f, 0.92f, 0.62f}, {1.0f, 0.42f, 0.06f}, 0.5f, 0.44f, 1.0f, 2.1f, 0.45f, true};
    manager->add_projectile(from, to, style, 0.5f);
    // The glow is added before the core, so entry 0 is the glow and entry 1 the core.
    ASSERT_EQ(2u, manager->mesh_effects().size());
    ASSERT_TRUE(entry(0).object->material());  // glow, additive at its opacity
    EXPECT_FLOAT_EQ(style.glow_opacity, entry(0).object->material()->dissolve());
    EXPECT_FALSE(entry(1).object->material());  // an opaque core keeps its own material
    manager->update(0.25f);
    EXPECT_EQ(entry(0).object->position(), entry(1).object->position());
    EXPECT_FLOAT_EQ(style.glow_opacity, entry(0).object->material()->dissolve());
    style.core_opacity = 0.5f;
    style.glow_opacity = 0.0f;
    manager->add_projectile(from, to, style, 0.5f);
    // The first projectile is only halfway through its 0.5 seconds, so its two layers remain. A
    // glow opacity of 0 adds no layer, and a core opacity below 1 gives the core its own material.
    ASSERT_EQ(3u, manager->mesh_effects().size());
    EXPECT_FLOAT_EQ(0.5f, entry(2).object->material()->dissolve());
}

TEST_F(effect_manager_test, spikes_and_ice_blocks_share_meshes_by_colour_key) {
    manager->add_spike({1, 0, 1}, 2.0f, {0.55f, 0.85f, 1.0f}, 1.0f, 0.0f);
    manager->add_spike({2, 0, 1}, 2.0f, {0.56f, 0.86f, 1.0f}, 1.0f, 0.0f);
    manager->add_spike({3, 0, 1}, 2.0f, {0.2f, 0.85f, 1.0f}, 1.0f, 0.0f);
    // Red 0.55 and 0.56 both quantise to 17 of 31 and the greens to 26, so the first two spikes
    // share a key. Red 0.2 becomes 6 and needs another mesh.
    EXPECT_EQ(entry(0).object->mesh(), entry(1).object->mesh());
    EXPECT_NE(entry(0).object->mesh(), entry(2).object->mesh());
    EXPECT_EQ(entry(0).object->mesh(), manager->spike_mesh({0.55f, 0.85f, 1.0f}));
    EXPECT_EQ(9u * 13, entry(0).object->mesh()->vertices().size());  // 12 segments

    // The first two spikes after a reset: tilt, yaw and size from the spike random state.
    EXPECT_EQ(glm::vec3(9, 265, 4.5f), entry(0).object->rotation());
    // The random size factor scales the height, and the width follows as 0.22 of the scaled
    // height, so proportions stay the same for every size.
    EXPECT_NEAR(2.0f * 1.0745f, entry(0).object->scale().y, 1e-4f);
    EXPECT_NEAR(0.22f * 2.0f * 1.0745f, entry(0).object->scale().x, 1e-4f);
    EXPECT_EQ(glm::vec3(-7, 323, -3.5f), entry(1).object->rotation());
    // Rewinding the random state makes the next spike repeat the first one's rotation.
    quillmere::reset_effect_random_states();
    manager->add_spike({1, 0, 1}, 2.0f, {0.55f, 0.85f, 1.0f}, 1.0f, 0.0f);
    EXPECT_EQ(entry(0).object->rotation(), entry(3).object->rotation());

    const auto material = entry(0).object->material();
    EXPECT_EQ(glm::vec3(0.55f, 0.85f, 1.0f), material->diffuse());
    EXPECT_EQ(glm::vec3(0.55f, 0.85f, 1.0f), material->ambient());
    EXPECT_FLOAT_EQ(0.55f, entry(0).intensity);

    manager->add_ice_block({0, 1, 0}, 1.5f, {0.6f, 0.85f, 1.0f}, 3.0f);
    manager->add_ice_block({0, 1, 0}, 1.5f, {0.61f, 0.86f, 1.0f}, 3.0f);
    EXPECT_EQ(entry(4).object->mesh(), entry(5).object->mesh());
    EXPECT_EQ(glm::vec3(1.5f), entry(4).object->scale());
    // Fades in fast, holds, fades out: at c = 0.04 half of 0.45.
    manager->update(0.12f);
    // 0.12 of 3 seconds is c = 0.04. The spikes live for 1 second, so they are still listed and
    // the first ice block is still entry 4.
    EXPECT_NEAR(0.225f, entry(4).object->material()->dissolve(), 1e-4f);
}

TEST_F(effect_manager_test, delayed_effects_wait_then_live_their_duration) {
    const float frame = 1.0f / 60.0f;
    manager->add_spike({0, 0, 0}, 1.0f, {1, 1, 1}, 0.5f, 1.0f);
    manager->add_spike({0, 0, 0}, 1.0f, {1, 1, 1}, 0.5f, 0.0f);
    float t = 0.0f;
    bool undelayed_gone = false;
    while (!manager->mesh_effects().empty() && t < 5.0f) {
        // Read before the update on purpose: even in the step where the delay runs out, the effect
        // has to stay invisible until the next one.
        const bool waiting = manager->mesh_effects().front().delay > 0.0f;
        manager->update(frame);
        t += frame;
        if (waiting && !manager->mesh_effects().empty()) {
            EXPECT_FLOAT_EQ(0.0f, dissolve(0)) << t;
        }
        if (manager->mesh_effects().size() == 1 && !undelayed_gone) {
            undelayed_gone = true;
            EXPECT_NEAR(0.5f, t, 1.5f * frame);
        }
    }
    // A delay of 1.0 does not eat into the 0.5 duration, so the total is 1.5. Two frames of slack
    // cover the rounding up of delay and duration to whole frames.
    EXPECT_GE(t, 1.5f - 1e-3f);
    EXPECT_LE(t, 1.5f + 2.0f * frame + 1e-3f);
}

TEST_F(effect_manager_test, lights_leave_in_order_and_the_manager_cleans_up) {
    quillmere::bolt_style style = jagged_bolt();
    style.duration = 0.2f;
    manager->add_bolt({0, 5, 0}, {0, 0, 0}, style, 0.0f);
    style.duration = 0.6f;
    manager->add_bolt({5, 5, 0}, {5, 0, 0}, style, 0.0f);
    style.duration = 0.4f;
    manager->add_bolt({9, 5, 0}, {9, 0, 0}, style, 0.0f);
    ASSERT_EQ(3u, manager->light_effects().size());
    // Keeps the lights themselves, because their indices shift down once the first one is removed.
    const auto second = manager->light_effects()[1].light;
    const auto third = manager->light_effects()[2].light;
    // Five steps make 0.25, past the first bolt's 0.2 but short of 0.4 and 0.6. The lights were
    // added in the order 0.2, 0.6, 0.4, so the check shows that survivors keep their order of
    // adding, not of ending.
    for (int i = 0; i < 5; ++i) manager->update(0.05f);  // the first has run out
    ASSERT_EQ(2u, manager->light_effects().size());
    EXPECT_EQ(second, manager->light_effects()[0].light);
    EXPECT_EQ(third, manager->light_effects()[1].light);
    EXPECT_EQ(2u, scene->point_lights().size());

    manager->add_ice_block({0, 0, 0}, 1.0f, {1, 1, 1}, 5.0f);
    EXPECT_GT(drawn(), 0u);
    // Destroys the manager with effects still running. The scene is held by the fixture too and
    // can still be inspected, and the second reset in TearDown does nothing on an empty pointer.
    manager.reset();
    EXPECT_EQ(0u, drawn());
    EXPECT_TRUE(scene->point_lights().empty());
}

}  // namespace
