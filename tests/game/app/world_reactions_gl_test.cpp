// main's world-event listener driven through the real world and bus: console lines for hits on
// the hero and deaths, and what a finished cast leaves in the effect manager and particles.
#include <algorithm>
#include <memory>
#include <string>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/app/world_reactions.hpp"
#include "game/content/skills.hpp"
#include "game/net/client.hpp"
#include "game/world/effects/effect_manager.hpp"
#include "game/world/effects/spell_particles.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"
#include "tests/game/world/unit_models.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// A unit of any height standing where it is put.
class post : public unit {
public:
    // A post starts with 100 health and is a monster unless told otherwise. Its height sets where
    // missiles aim and how large an ice block grows.
    post(const std::string& name, float height, glm::vec3 at, quillmere::faction side = quillmere::faction::monsters)
        : unit(name, side, 100.0f), height_(height), position_(at) {}
    glm::vec3 position() const override { return position_; }
    float height() const override { return height_; }

private:
    float height_;
    glm::vec3 position_;
};

// Wires a world, an event bus and the reactions as one chain: a hit resolved in the world or a
// cast published by a test waits on the bus until dispatch, the listener passes it to the
// reactions, and the tests then read the console, the effect manager's list or the particle list.
// No frame is advanced, so entries stay as the event left them.
class world_reactions_test : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        // The random states outlive a single cast, so each test starts them afresh and does not
        // depend on what an earlier test drew.
        reset_effect_random_states();
        reset_spell_particle_random_states();
        // Range separates the first two: 6 counts as melee and 30 as ranged. The area spells and
        // "unknown_art" are left out on purpose, so casting them shows what happens without a
        // skill record.
        root.write("skills/skills.json", R"({"skills": [
            {"id": "smash", "spell": {"range": 6, "colour": [1, 0, 0]}},
            {"id": "frost_bolt", "spell": {"range": 30}},
            {"id": "ice_cube", "spell": {"range": 30, "status_seconds": 4}}
        ]})");
        load_skills(root.str());
        scene = std::make_shared<orv::scene_3d>();
        effects = std::make_unique<effect_manager>(scene);
        particles = std::make_unique<spell_particles>(scene);
        // The hero is still null here. A test may set the member later and the reactions see it,
        // because they look at the fixture's pointer and not at a copy taken now.
        reactions = std::make_unique<world_reactions>(units, hero, client, *particles, terrain, *effects);
        units.set_events(&bus);
        // The lambda looks up the reactions pointer at each event, so a test can replace the
        // object without adding a second listener.
        bus.add_listener([this](const world_event& e) { (*reactions)(e); });
    }
    void TearDown() override {
        // The reactions go first because they were built on the particles and effects. Those go
        // before the scene they draw in, and all of them before the base class ends the GL test.
        reactions.reset();
        particles.reset();
        effects.reset();
        scene.reset();
        load_skills(root.str() + "/none");
        gl_test::TearDown();
    }

    std::shared_ptr<post> add(const std::string& name, float height, glm::vec3 at) {
        auto made = std::make_shared<post>(name, height, at);
        units.add(made);
        return made;
    }

    // Sends one finished cast and dispatches it at once, so its effects can be counted on return.
    // Area casts pass 0 for both ids and give a point and radius; casts at a unit pass real ids
    // and a radius of 0.
    void cast(const std::string& spell, std::uint32_t source, std::uint32_t target, glm::vec3 point, float radius) {
        world_event e;
        e.kind = world_event_kind::cast_finished;
        e.source_id = source;
        e.target_id = target;
        e.spell = spell;
        e.position = point;
        e.radius = radius;
        bus.publish(e);
        bus.dispatch();
    }

    std::size_t count_kind(effect_kind kind) const {
        const auto& list = effects->mesh_effects();
        return static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [kind](const effect_entry& e) { return e.kind == kind; }));
    }
    std::size_t projectiles() const {
        const auto& list = particles->effects();
        return static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [](const spell_effect_entry& e) { return e.moving; }));
    }
    // Counts whatever does not move, so an entry is either a projectile or a burst and the
    // subtraction cannot go below zero.
    std::size_t bursts() const { return particles->effects().size() - projectiles(); }

    qm_test::temp_folder root;
    // Declared before the world that keeps its address, so it is destroyed after it.
    world_events bus;
    world units;
    std::shared_ptr<player> hero;
    net::client client;
    std::shared_ptr<orv::terrain_3d> terrain;
    std::shared_ptr<orv::scene_3d> scene;
    std::unique_ptr<effect_manager> effects;
    std::unique_ptr<spell_particles> particles;
    std::unique_ptr<world_reactions> reactions;
};

TEST_F(world_reactions_test, a_death_is_one_green_line_with_the_name_made_printable) {
    auto beast = add("Grim\033[2Jwolf\n", 2.0f, {0, 0, 0});
    auto other = add("Tom", 2.0f, {1, 0, 0});
    qm_test::capture_cout out;
    // The unit hit comes first and the attacker second. 5000 against 100 health kills the beast.
    // In its name the escape byte and the newline each become "?", so a name can neither steer the
    // terminal nor break the line, while the printable "[2J" stays.
    units.resolve_hit(*beast, *other, "bite", 5000.0f, false);
    bus.dispatch();
    EXPECT_EQ(out.text(), "\033[32mGrim?[2Jwolf? died\033[0m\n");
    // A hit on a unit that is not the hero writes nothing; without a hero nobody is the hero.
    EXPECT_EQ(out.yellow_lines(), 0u);
}

TEST_F(world_reactions_test, only_a_hit_on_the_hero_writes_hit_for) {
    unit_models::model_folder models;
    const auto hero_class = unit_models::test_class();
    {
        // The catcher's scope ends before the console capture below begins, so the two do not
        // overlap.
        unit_models::log_catcher quiet;
        hero = std::make_shared<player>(character_class_id::warrior,
                                        models.humanoid("hero.glb", unit_models::hero_clips()), faction::humans,
                                        &hero_class);
    }
    units.add(hero);
    auto beast = add("Wolf", 2.0f, {3, 0, 0});
    qm_test::capture_cout out;
    // The first hit lands on the hero and is written with its fraction cut off, 12.7 as 12 and not
    // 13. In the second the hero is the attacker, so nothing is written.
    units.resolve_hit(*hero, *beast, "bite", 12.7f, false);
    units.resolve_hit(*beast, *hero, "slash", 3.0f, false);
    bus.dispatch();
    EXPECT_EQ(out.text(), "\033[33mhit for 12\033[0m\n");
}

TEST_F(world_reactions_test, void_eruption_places_14_spikes_within_the_radius_spread_over_half_a_second) {
    const glm::vec3 point{10.0f, 0.0f, -4.0f};
    cast("void_eruption", 0, 0, point, 4.0f);
    ASSERT_EQ(count_kind(effect_kind::spike), 14u);
    EXPECT_EQ(count_kind(effect_kind::expanding_ring), 1u);
    EXPECT_EQ(count_kind(effect_kind::pulse_ring), 1u);
    float last = 0.0f;
    for (const effect_entry& e : effects->mesh_effects()) {
        if (e.kind != effect_kind::spike) continue;
        const glm::vec3 p = e.object->position();
        // Measured on the ground plane only. The bound of 3.4 is 0.85 of the radius of 4, so
        // spikes keep clear of the rim.
        EXPECT_LE(glm::distance(glm::vec2(p.x, p.z), glm::vec2(point.x, point.z)), 3.4f + 1e-4f);
        last = std::max(last, e.delay);
    }
    // Delays step by a fourteenth of half a second from zero, so the last of the 14 waits 13
    // steps.
    EXPECT_NEAR(last, 13.0f / 14.0f * 0.5f, 1e-5f);  // about 0.46 s after the first
    EXPECT_EQ(bursts(), 1u);

    // The generator lives on: a second eruption lands its spikes elsewhere.
    const glm::vec3 first = effects->mesh_effects()[2].object->position();
    cast("void_eruption", 0, 0, point, 4.0f);
    // One eruption adds 16 entries, 14 spikes and 2 rings, so entry 18 is the second cast's
    // counterpart of entry 2.
    EXPECT_NE(effects->mesh_effects()[2 + 16].object->position(), first);
}

TEST_F(world_reactions_test, an_area_spell_without_a_special_name_shows_two_rings_and_one_burst) {
    // These are the same rings and burst that void_eruption shows, without its spikes.
    cast("fire_rain", 0, 0, {1, 0, 1}, 3.0f);
    EXPECT_EQ(effects->mesh_effects().size(), 2u);
    EXPECT_EQ(count_kind(effect_kind::expanding_ring), 1u);
    EXPECT_EQ(count_kind(effect_kind::pulse_ring), 1u);
    EXPECT_EQ(particles->effects().size(), 1u);
}

TEST_F(world_reactions_test, ice_cube_block_sizes_follow_the_target_height_with_a_floor_of_two) {
    struct row {
        float height;
        float size;
    };
    // The side is 1.25 times the height, but at least 2: 1.9 gives 2.375, 3.0 gives 3.75, and 1.0
    // would give 1.25 and is raised to 2.
    for (const row r : {row{1.9f, 2.375f}, row{1.0f, 2.0f}, row{3.0f, 3.75f}}) {
        SCOPED_TRACE(r.height);
        effects = std::make_unique<effect_manager>(scene);
        // Rebuilt along with the manager, since the old reactions still refer to the one just
        // replaced. A fresh manager also makes entry 0 this row's block.
        reactions = std::make_unique<world_reactions>(units, hero, client, *particles, terrain, *effects);
        auto caster = add("Mage", 2.0f, {0, 0, 0});
        auto target = add("Troll", r.height, {8, 0, 0});
        cast("ice_cube", caster->id(), target->id(), {}, 0.0f);
        ASSERT_EQ(effects->mesh_effects().size(), 1u);
        const effect_entry& block = effects->mesh_effects()[0];
        EXPECT_EQ(block.kind, effect_kind::ice_block);
        EXPECT_NEAR(block.object->scale().x, r.size, 1e-5f);
        // The centre sits half a side up, so the block rests on the ground at the target's feet.
        EXPECT_NEAR(block.object->position().y, 0.5f * r.size, 1e-5f);
        EXPECT_FLOAT_EQ(block.duration, 4.0f);  // the skill's status seconds
    }
    EXPECT_EQ(particles->effects().size(), 0u);  // nothing more for an ice cube
}

TEST_F(world_reactions_test, missiles_fly_only_for_ranged_spells_cast_from_afar) {
    struct row {
        const char* spell;
        float distance;
        std::size_t projectiles;
    };
    const row rows[] = {
        {"smash", 10.0f, 0},       // a spell range of 6 is melee, even from 10 units away
        {"frost_bolt", 10.0f, 1},  // ranged and far
        {"frost_bolt", 2.0f, 0},   // 2.5 or closer to the hit point (0.55 of the height up) shows only the burst
        {"unknown_art", 10.0f, 1}, // not a skill: ranged by distance
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.spell) + " " + std::to_string(r.distance));
        // New particles make the counts start from zero in each row, and the reactions must then
        // be rebuilt to point at them.
        particles = std::make_unique<spell_particles>(scene);
        reactions = std::make_unique<world_reactions>(units, hero, client, *particles, terrain, *effects);
        auto caster = add("Mage", 2.0f, {0, 0, 0});
        auto target = add("Wolf", 2.0f, {r.distance, 0, 0});
        // In the near row the hit point is 1.1 up and 2 across, about 2.28 from the caster's feet
        // and so inside the 2.5 limit.
        cast(r.spell, caster->id(), target->id(), {}, 0.0f);
        EXPECT_EQ(projectiles(), r.projectiles);
        // A cast leaves exactly one entry at this moment, either the missile or the burst.
        EXPECT_EQ(bursts(), 1u - r.projectiles);
        units.remove(caster);
        units.remove(target);
    }
}

TEST_F(world_reactions_test, other_kinds_of_event_are_ignored) {
    qm_test::capture_cout out;
    auto target = add("Wolf", 2.0f, {0, 0, 0});
    // Both events name a unit that is in the world, so the silence comes from their kind and not
    // from a target that cannot be found.
    bus.publish_kind(world_event_kind::healed, 0, target->id());
    bus.publish_kind(world_event_kind::cast_started, target->id(), target->id());
    bus.dispatch();
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(effects->mesh_effects().empty());
    EXPECT_TRUE(particles->effects().empty());
}

}  // namespace
