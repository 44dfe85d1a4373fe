// Spell particles: the room and trail limits, projectiles and what they burst with, cast and
// named-effect replacement, storms and frost, the level-up light and the stun stars.
#include <cmath>
#include <map>
#include <memory>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/spell_particles.hpp"

namespace {

using quillmere::particle_effect_spec;

// Gives each test its own scene with one spell_particles on it and puts the random states back to
// their start. The reset takes no object, so those states are shared beyond a single
// spell_particles; without it the scatter in one test would depend on which tests ran before.
class spell_particles_test : public ::testing::Test {
protected:
    void SetUp() override { quillmere::reset_spell_particle_random_states(); }

    // Fields not set here keep their defaults. The height of 0.5 is why a burst given a point on
    // the ground is expected at y = 0.5 in the tests below.
    static particle_effect_spec spec(std::uint64_t count = 100, float duration = 1.0f) {
        particle_effect_spec s;
        s.count = count;
        s.duration = duration;
        s.height = 0.5f;
        return s;
    }
    std::size_t drawn() const { return scene->drawables().size(); }

    // Must stay above particles: members are built in declaration order, and the next initialiser
    // reads this pointer.
    std::shared_ptr<orv::scene_3d> scene = std::make_shared<orv::scene_3d>();
    std::unique_ptr<quillmere::spell_particles> particles = std::make_unique<quillmere::spell_particles>(scene);
};

// The cast and 27 bursts fill the list to 28 with the cast at the front, so the next burst shows
// that age alone picks the entry to drop.
TEST_F(spell_particles_test, bursts_and_projectiles_make_room_beyond_28) {
    particles->begin_cast(9, {0, 0, 0}, spec(), 5.0f);
    for (int i = 0; i < 27; ++i) particles->add_burst({static_cast<float>(i), 0, 0}, spec());
    ASSERT_EQ(28u, particles->effects().size());
    EXPECT_EQ(9, particles->effects().front().caster);
    // The 29th burst drops the oldest, even a casting glow.
    particles->add_burst({100, 0, 0}, spec());
    EXPECT_EQ(28u, particles->effects().size());
    // A caster of 0 marks an entry that no cast made, so the front is now the first burst.
    EXPECT_EQ(0, particles->effects().front().caster);
    EXPECT_EQ(28u, drawn());
    particles->add_projectile({0, 0, 0}, {5, 0, 0}, spec(), 1.0f, false);
    EXPECT_EQ(28u, particles->effects().size());
    // Casts, named effects and level-ups do not make room.
    for (int unit = 1; unit <= 12; ++unit) particles->begin_cast(unit, {0, 0, 0}, spec(), 2.0f);
    particles->add_status_effect(3, "whirlwind", {0, 0, 0}, spec(), 1.0f);
    particles->add_level_up(4, {0, 0, 0});
    // 28 is no bound on the list itself: 28 entries, 12 casts, one named effect and the three
    // entries of a level-up make 44.
    EXPECT_EQ(28u + 12 + 1 + 3, particles->effects().size());
    EXPECT_EQ(particles->effects().size(), drawn());
    // An entry stands its spec's height above the point.
    EXPECT_EQ(glm::vec3(100, 0.5f, 0), particles->effects()[26].anchor);
    // Two drops from the front, the cast and then the burst at x = 0, leave the bursts at x = 1 to
    // 26 in places 0 to 25. The burst at x = 100 is therefore at 26 and the projectile at 27.
    EXPECT_EQ(glm::vec3(100, 0.5f, 0), particles->effects()[26].emitter->position());
}

TEST_F(spell_particles_test, projectile_emitters_are_derived_from_the_spell) {
    struct row {
        std::uint64_t count;
        float radius;
        std::int32_t style;
        bool trail;
        std::size_t emitter_count;
        float emitter_radius;
        std::int32_t emitter_style;
        float emitter_size;
    };
    // Without a trail the rows fit half the spell's count with a floor of 70: 100 gives 70, 141
    // halves to 70 and 300 gives 150. A radius of 1.2 is cut to 0.7 while 0.3 stays as it is. With
    // a trail the puffs carry the look, so the head has a small fixed radius and fewer particles,
    // and style 1 turns into style 2.
    const row rows[] = {
        {100, 1.2f, 0, false, 70, 0.7f, 0, 1.15f * 0.3f},
        {141, 0.3f, 0, false, 70, 0.3f, 0, 1.15f * 0.3f},
        {300, 0.3f, 0, false, 150, 0.3f, 0, 1.15f * 0.3f},
        {300, 1.2f, 0, true, 60, 0.22f, 0, 0.6f * 0.3f},
        {300, 1.2f, 1, true, 40, 0.22f, 2, 0.16f},
    };
    for (const row& r : rows) {
        particle_effect_spec s = spec(r.count);
        s.radius = r.radius;
        s.style = r.style;
        s.size = 0.3f;
        s.speed = 2.0f;
        s.intensity = 2.0f;
        particles->add_projectile({0, 0, 0}, {5, 0, 0}, s, 0.0f, r.trail);
        // No update runs in this loop, so the projectiles pile up and the newest is at the back.
        // Five rows stay well under 28, so none is pushed out.
        const auto& entry = particles->effects().back();
        const auto& emitter = *entry.emitter;
        EXPECT_EQ(r.emitter_count, emitter.count()) << r.count;
        EXPECT_FLOAT_EQ(r.emitter_radius, emitter.radius()) << r.count;
        EXPECT_EQ(r.emitter_style, emitter.style()) << r.count;
        EXPECT_FLOAT_EQ(r.emitter_size, emitter.size()) << r.count;
        EXPECT_FLOAT_EQ(0.8f, emitter.speed());
        EXPECT_FLOAT_EQ(0.25f, emitter.lifetime());
        EXPECT_FLOAT_EQ(0.22f, entry.duration);  // no flight time given
        // The arrival burst is made from this spec, so the reduced count and radius belong to the
        // emitter and must not be written back.
        EXPECT_EQ(r.count, entry.spec.count);    // the entry keeps the spell's spec
        // Unlike a burst, a projectile starts at the very point given; the spec's height of 0.5 is
        // not added.
        EXPECT_EQ(glm::vec3(0, 0, 0), emitter.position());
    }
}

// Steps one flight of 1 s from x = 0 to x = 10 in quarters, so the expected places are 2.5 and 5.
// The second half then overfills a single projectile's time and, with ten more, the puff limit.
TEST_F(spell_particles_test, projectiles_fly_leave_puffs_and_burst_on_arrival) {
    particle_effect_spec s = spec(200, 0.6f);
    s.intensity = 2.0f;
    particles->add_projectile({0, 1, 0}, {10, 1, 0}, s, 1.0f, true);
    particles->update(0.25f);
    ASSERT_EQ(1u, particles->trail_puffs().size());
    const auto& puff = particles->trail_puffs()[0];
    EXPECT_EQ(glm::vec3(2.5f, 1, 0), puff.anchor);
    EXPECT_FLOAT_EQ(0.35f, puff.spec.rise);  // flame puffs rise, and age in the frame they are made
    // The puff has aged 0.25 s of its 0.45 s, so it has risen 0.35 * 0.25 / 0.45, about 0.194,
    // above its anchor at y = 1. After the next step its age would be 0.5 s, which is past its
    // end.
    EXPECT_NEAR(1.0f + 0.35f * 0.25f / 0.45f, puff.emitter->position().y, 1e-5f);
    particles->update(0.25f);
    ASSERT_EQ(1u, particles->effects().size());
    EXPECT_EQ(glm::vec3(5, 1, 0), particles->effects()[0].emitter->position());
    ASSERT_EQ(1u, particles->trail_puffs().size());  // the first puff has gone
    EXPECT_EQ(glm::vec3(5, 1, 0), particles->trail_puffs()[0].anchor);
    particles->update(0.25f);
    // Arrival: the projectile becomes a burst of the spell's own spec above the target.
    particles->update(0.5f);
    // The last step runs 0.25 s past the flight time, yet the burst stands at the target and not
    // beyond it. The projectile's entry is gone, so the count stays at one.
    ASSERT_EQ(1u, particles->effects().size());
    const auto& burst = particles->effects()[0];
    EXPECT_FALSE(burst.moving);
    EXPECT_EQ(200u, burst.emitter->count());
    EXPECT_EQ(glm::vec3(10, 1.5f, 0), burst.anchor);
    EXPECT_FLOAT_EQ(0.6f, burst.duration);

    // A volley of trailing projectiles keeps at most 48 puffs, the newest.
    for (int i = 0; i < 10; ++i) particles->add_projectile({0, 0, 0}, {10, 0, 0}, s, 1.0f, true);
    // Eight frames of ten projectiles could leave up to 80 puffs. Together they last 0.248 s, less
    // than a puff's 0.45 s, so it is the limit and not age that brings the number down to 48.
    for (int frame = 0; frame < 8; ++frame) particles->update(0.031f);
    EXPECT_EQ(48u, particles->trail_puffs().size());
    EXPECT_EQ(particles->effects().size() + 48u, drawn());
}

// A delay of 0 goes straight into the effects, while a longer one waits in delayed_bursts until
// enough update time has passed.
TEST_F(spell_particles_test, impacts_wait_their_delay) {
    particles->add_impact({1, 0, 1}, spec(), 0.0f);
    EXPECT_EQ(1u, particles->effects().size());
    particles->add_impact({2, 0, 2}, spec(), 0.3f);
    EXPECT_EQ(1u, particles->delayed_bursts().size());
    particles->update(0.1f);
    particles->update(0.1f);
    EXPECT_EQ(1u, particles->effects().size());
    // Brings the total to 0.31 s. A third step of 0.1 would leave the result to float rounding at
    // exactly 0.3.
    particles->update(0.11f);
    EXPECT_TRUE(particles->delayed_bursts().empty());
    ASSERT_EQ(2u, particles->effects().size());
    EXPECT_EQ(glm::vec3(2, 0.5f, 2), particles->effects()[1].anchor);
}

TEST_F(spell_particles_test, casts_and_named_effects_replace_their_own) {
    // Unit 0 stands for nobody: cancelling its cast does nothing and beginning one adds nothing. A
    // cast with a duration of 0 is refused as well.
    particles->cancel_cast(0);
    particles->begin_cast(0, {0, 0, 0}, spec(), 1.0f);
    particles->begin_cast(5, {0, 0, 0}, spec(), 0.0f);
    EXPECT_TRUE(particles->effects().empty());
    particles->begin_cast(5, {0, 0, 0}, spec(10), 1.0f);
    particles->begin_cast(6, {0, 0, 0}, spec(20), 1.0f);
    particles->begin_cast(5, {0, 0, 0}, spec(30), 1.0f);
    ASSERT_EQ(2u, particles->effects().size());
    // Replacing removes the old entry and appends the new one, so unit 6 moves to the front and
    // unit 5's second cast comes last.
    EXPECT_EQ(20u, particles->effects()[0].spec.count);
    EXPECT_EQ(30u, particles->effects()[1].spec.count);
    particles->cancel_cast(6);
    EXPECT_EQ(1u, particles->effects().size());
    EXPECT_EQ(1u, drawn());

    particles->add_status_effect(7, "whirlwind", {0, 0, 0}, spec(), 2.0f);
    particles->add_status_effect(7, "whirlwind", {0, 0, 0}, spec(), 2.0f);
    particles->add_status_effect(8, "whirlwind", {0, 0, 0}, spec(), 2.0f);
    particles->add_status_effect(7, "whirlwinds", {0, 0, 0}, spec(), 2.0f);
    particles->add_status_effect(0, "whirlwind", {0, 0, 0}, spec(), 2.0f);
    // The key is the unit together with the exact name. The repeat for unit 7 replaces the first,
    // unit 8 and the longer name get entries of their own, and unit 0 is refused: three named
    // effects plus the cast of unit 5.
    EXPECT_EQ(4u, particles->effects().size());
    // Named effects fade in over 0.12 s and out over their last 0.2 s, and follow their bearer.
    particles->follow_unit(7, {3, 0, 3});
    particles->update(0.06f);
    const auto& named = particles->effects()[1];
    EXPECT_EQ(glm::vec3(3, 0.5f, 3), named.emitter->position());
    // 0.06 s is half of the 0.12 s fade-in, so half the intensity is due.
    EXPECT_NEAR(0.5f * named.spec.intensity, named.emitter->intensity(), 1e-4f);
    // The cast of unit 5 does not follow unit 7.
    EXPECT_EQ(glm::vec3(0, 0.5f, 0), particles->effects()[0].anchor);
}

// A storm lays out 14 bursts whose count, radius and speed do not come from the spec passed in:
// 999 goes in and 160 comes out.
TEST_F(spell_particles_test, storm_and_frost_scatter_fixed_bursts) {
    particle_effect_spec ignored = spec(999);
    particles->add_storm({0, 0, 0}, 2.0f, ignored, 1.4f);
    particles->add_storm({0, 0, 0}, 10.0f, ignored, 1.4f);
    ASSERT_EQ(28u, particles->delayed_bursts().size());
    const auto& small = particles->delayed_bursts()[0];
    EXPECT_EQ(5, small.spec.style);
    EXPECT_FLOAT_EQ(2.0f, small.spec.radius);
    EXPECT_FLOAT_EQ(11.428572f, small.spec.speed);
    EXPECT_EQ(160u, small.spec.count);
    EXPECT_FLOAT_EQ(0.0f, small.delay);
    // 14 bursts over 1.4 s are 0.1 s apart, so the last starts at 1.3 s and not at the end.
    EXPECT_NEAR(0.1f * 13, particles->delayed_bursts()[13].delay, 1e-5f);
    const auto& wide = particles->delayed_bursts()[14];
    EXPECT_FLOAT_EQ(6.2f, wide.spec.radius);
    EXPECT_FLOAT_EQ(1.6f * 6.2f / 0.28f, wide.spec.speed);
    for (const auto& burst : particles->delayed_bursts()) {
        EXPECT_LE(glm::length(burst.point), 0.85f * 10.0f + 1e-4f);
    }
    // The same sequence after a reset.
    const glm::vec3 first = small.point;
    quillmere::reset_spell_particle_random_states();
    particles->add_storm({0, 0, 0}, 2.0f, ignored, 1.4f);
    // Two storms left 28 entries, so the third begins at index 28. Centre and radius must match
    // the first storm's for the points to agree.
    EXPECT_EQ(first, particles->delayed_bursts()[28].point);

    const auto points = quillmere::scatter_frost_bursts(*particles, {1, 2, 3}, 2.0f, ignored, 1.0f);
    ASSERT_EQ(11u, points.size());
    ASSERT_EQ(42u + 11u, particles->delayed_bursts().size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The returned times run from 0.198 s to 10 / 11 + 0.198, about 1.107 s, in the same order
        // as the queued bursts, which lets one index serve both lists.
        EXPECT_NEAR(static_cast<float>(i) / 11.0f + 0.198f, points[i].time, 1e-5f);
        const auto& burst = particles->delayed_bursts()[42 + i];
        EXPECT_EQ(points[i].point, burst.point);
        EXPECT_FLOAT_EQ(2.2f, burst.spec.radius);
        EXPECT_FLOAT_EQ(11.733334f, burst.spec.speed);
        EXPECT_FLOAT_EQ(2.0f, burst.point.y);
    }
}

TEST_F(spell_particles_test, level_up_celebrates_with_a_warm_light) {
    // Shows that a level-up leaves the unit's running cast alone: the cast stays at index 0 and
    // the three new entries follow it.
    particles->begin_cast(4, {0, 0, 0}, spec(), 10.0f);
    particles->add_level_up(4, {1, 0, 1});
    ASSERT_EQ(4u, particles->effects().size());
    EXPECT_EQ(4, particles->effects()[1].celebrant);
    EXPECT_EQ(520u, particles->effects()[1].emitter->count());
    EXPECT_FLOAT_EQ(2.38f, particles->effects()[2].duration);
    EXPECT_EQ(glm::vec3(1, 2.3f, 1), particles->effects()[3].anchor);
    ASSERT_EQ(1u, scene->point_lights().size());
    const auto light = scene->point_lights()[0];
    EXPECT_FLOAT_EQ(0.0f, light->intensity());

    // Rises to 6 by 0.224 s, holds until 1.68 s, gone at 2.8 s; it follows its unit.
    const float frame = 0.014f;
    float t = 0.0f;
    float brightest_early = 0.0f;
    // Ends after 15 frames at 0.21 s, just before the light reaches its peak at 0.224 s, so the
    // peak must not show yet.
    while (t < 0.2f) {
        particles->update(frame);
        t += frame;
        brightest_early = std::max(brightest_early, light->intensity());
    }
    EXPECT_LT(brightest_early, 6.0f);
    particles->follow_unit(4, {2, 0, 2});
    while (t < 1.6f) {
        particles->update(frame);
        t += frame;
        // Skips the frame at 0.224 s, where rounding decides whether the rise is finished. The
        // loop ends near 1.61 s, before the fade begins.
        if (t > 0.23f) {
            EXPECT_FLOAT_EQ(6.0f, light->intensity()) << t;
        }
    }
    EXPECT_EQ(glm::vec3(2, 1.6f, 2), light->position());
    // The bound of 5 s turns a light that is never removed into a failed check instead of an
    // endless loop.
    while (!scene->point_lights().empty() && t < 5.0f) {
        particles->update(frame);
        t += frame;
    }
    EXPECT_NEAR(2.8f, t, 2.0f * frame);
    EXPECT_TRUE(particles->level_up_lights().empty());
}

TEST_F(spell_particles_test, stun_stars_follow_the_heads_given) {
    particles->sync_stun_stars({{3, {0, 2, 0}}, {5, {4, 2, 4}}});
    ASSERT_EQ(2u, particles->stun_stars().size());
    // Holding this pointer keeps the old emitter alive, so a later one cannot reuse its address
    // and the final comparison stays meaningful.
    const auto star = particles->stun_stars().at(3);
    EXPECT_EQ(orv::particle_emitter::orbit, star->style());
    EXPECT_EQ(6u, star->count());
    EXPECT_EQ(glm::vec3(0, 2.22f, 0), star->position());
    EXPECT_EQ(2u, drawn());
    particles->sync_stun_stars({{3, {1, 2, 0}}});
    EXPECT_EQ(star, particles->stun_stars().at(3));
    EXPECT_EQ(glm::vec3(1, 2.22f, 0), star->position());
    EXPECT_EQ(1u, drawn());
    particles->sync_stun_stars({});
    particles->sync_stun_stars({{3, {1, 2, 0}}});
    EXPECT_NE(star, particles->stun_stars().at(3));  // stunned again: a new emitter
}

TEST_F(spell_particles_test, destruction_empties_the_scene) {
    particles->add_burst({0, 0, 0}, spec());
    particles->add_projectile({0, 0, 0}, {9, 0, 0}, spec(), 1.0f, true);
    particles->update(0.1f);
    particles->add_level_up(2, {0, 0, 0});
    particles->sync_stun_stars({{2, {0, 2, 0}}});
    // These bursts are still waiting and not drawn. The count above 5 comes from the burst, the
    // projectile, three level-up entries, the star and any puffs.
    particles->add_storm({0, 0, 0}, 3.0f, spec(), 1.0f);
    EXPECT_GT(drawn(), 5u);
    // The fixture still holds the scene, so the scene's own end cannot hide anything the particles
    // leave behind.
    particles.reset();
    EXPECT_EQ(0u, drawn());
    EXPECT_TRUE(scene->point_lights().empty());
}

}  // namespace
