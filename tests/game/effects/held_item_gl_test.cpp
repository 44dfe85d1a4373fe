// A held item on a rigged fixture: where it hangs, how it is dressed, when it changes, what it
// loads (once per path, never outside the asset folder) and its weapon light.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/held_item.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/item_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

namespace tools = quillmere::tools;

// "lower" at the origin, "upper" 1 above it; swords along the item's local +y.
class held_item_test : public qm_test::gl_test {
protected:
    // The model files and the item table must be in place before a test sets an item. Most element
    // items have a tip of 1.0, so a share of their reach reads directly as a distance in the
    // checks.
    void SetUp() override {
        gl_test::SetUp();
        assets.write("items/blade.glb", tools::make_static_model("blade").glb());
        assets.write("items/stick.glb", tools::make_static_model("stick").glb());
        // This file really exists, in a second temporary folder that sly_stick reaches through
        // "..", so its refusal cannot be mistaken for a missing file.
        outside.write("secret.glb", tools::make_static_model("secret").glb());
        ASSERT_TRUE(qm_test::use_items(R"([
  {"id": "fire_sword", "type": "sword", "rarity": "rare", "element": "fire", "model": "items/blade.glb", "hold": {"tip": 1.0}},
  {"id": "ice_sword", "type": "sword", "rarity": "epic", "element": "ice", "model": "items/blade.glb", "hold": {"tip": 1.0}},
  {"id": "crown_blade", "type": "sword", "rarity": "legendary", "model": "items/blade.glb"},
  {"id": "plain_stick", "type": "staff", "model": "items/stick.glb"},
  {"id": "storm_staff", "type": "staff", "rarity": "legendary", "element": "lightning", "model": "items/stick.glb", "hold": {"tip": 2.0}},
  {"id": "lost_stick", "type": "staff", "model": "items/missing.glb"},
  {"id": "sly_stick", "type": "staff", "model": "../)" + outside.path().filename().string() + R"(/secret.glb"},
  {"id": "fire_axe", "type": "axe", "rarity": "rare", "element": "fire", "model": "items/blade.glb", "hold": {"tip": 1.0}},
  {"id": "fire_hammer", "type": "hammer", "rarity": "rare", "element": "fire", "model": "items/blade.glb", "hold": {"tip": 1.0}},
  {"id": "fire_dagger", "type": "dagger", "rarity": "rare", "element": "fire", "model": "items/blade.glb", "hold": {"tip": 1.0}},
  {"id": "ice_staff", "type": "staff", "rarity": "rare", "element": "ice", "model": "items/stick.glb", "hold": {"tip": 1.0}},
  {"id": "fire_staff", "type": "staff", "rarity": "rare", "element": "fire", "model": "items/stick.glb", "hold": {"tip": 1.0}},
  {"id": "spark_staff", "type": "staff", "rarity": "rare", "element": "lightning", "model": "items/stick.glb", "hold": {"tip": 1.0}},
  {"id": "holy_staff", "type": "staff", "rarity": "rare", "element": "holy", "model": "items/stick.glb", "hold": {"tip": 1.0}},
  {"id": "dark_staff", "type": "staff", "rarity": "rare", "element": "shadow", "model": "items/stick.glb", "hold": {"tip": 1.0}}
])"));
        auto strip_file = assets.write("people/strip.glb", tools::make_bending_strip().glb());
        character_model = std::make_shared<orv::model_gltf>(strip_file.string());
        scene = std::make_shared<orv::scene_3d>();
    }
    // The item table outlives the fixture, so it is emptied here to keep these items out of later
    // tests.
    void TearDown() override {
        qm_test::use_items("[]");
        gl_test::TearDown();
    }

    // Standing at x = 10 instead of the origin makes a forgotten character transform show up in
    // every expected position. The zero-length animator update poses the bones without moving the
    // animation on.
    std::shared_ptr<orv::gltf_instance_3d> character(const glm::vec3& at = glm::vec3(10, 0, 0)) {
        auto made = std::dynamic_pointer_cast<orv::gltf_instance_3d>(character_model->make_instance());
        made->set_position(at);
        made->animator()->update(0.0f);
        return made;
    }
    // Model paths in the item table are relative to the asset folder given here. Returning a
    // unique_ptr lets a test destroy the holder early and look at what is left in the scene.
    std::unique_ptr<quillmere::held_item> holder() {
        return std::make_unique<quillmere::held_item>(std::shared_ptr<orv::scene_3d>(scene), assets.str());
    }
    // Compares by the distance between the points, not per component, and prints the actual point
    // on failure.
    static void expect_near(const glm::vec3& expected, const glm::vec3& actual) {
        EXPECT_NEAR(0.0f, glm::distance(expected, actual), 1e-4f)
            << "(" << actual.x << ", " << actual.y << ", " << actual.z << ")";
    }

    qm_test::temp_folder assets;
    qm_test::temp_folder outside;
    std::shared_ptr<orv::model_gltf> character_model;
    // Characters are never added to this scene, so its drawable counts cover only what the held
    // item puts there.
    std::shared_ptr<orv::scene_3d> scene;
};

// Follows one fire sword at level 3 from attaching to destruction. The bone sits at height 1 and
// the reach is 1, so every expected height is 1 plus a share of the blade.
TEST_F(held_item_test, a_sword_hangs_on_its_bone_with_particles_to_the_tip_and_a_light) {
    auto hand = holder();
    hand->attach_to_bone(character(), "", "upper", {});
    EXPECT_EQ(1, hand->bone_index());
    // The light is asked for before there is an item; it is only built when set_item brings one
    // with an element.
    hand->set_weapon_light(true);
    hand->set_item(qm_test::stack("fire_sword", 1, 3));
    ASSERT_TRUE(hand->item_object());
    ASSERT_TRUE(hand->element_emitter());
    ASSERT_TRUE(hand->weapon_light());
    EXPECT_EQ(2u, scene->drawables().size());  // the item and its emitter; no sparks for fire
    hand->update(0.0f);
    expect_near({10, 1, 0}, hand->item_object()->position());
    expect_near({10, 1, 0}, glm::vec3(hand->item_object()->model_matrix()[3]));
    const auto& emitter = *hand->element_emitter();
    expect_near({10, 1.42f, 0}, emitter.position());
    expect_near({0, 0.58f, 0}, emitter.span());  // from 0.42 of the blade to its tip
    // The light stands halfway along the particle stretch: (0.42 + 1.0) / 2 = 0.71.
    expect_near({10, 1.71f, 0}, hand->weapon_light()->position());
    // Fire: flame style in the element colour, sword factors on count and size.
    EXPECT_EQ(orv::particle_emitter::flame, emitter.style());
    // 96 * 1.9 is 182.4, and the cast cuts it to 182 particles.
    EXPECT_EQ(static_cast<std::size_t>(96.0f * 1.9f), emitter.count());
    EXPECT_FLOAT_EQ(0.22f * 0.8f, emitter.size());
    EXPECT_TRUE(emitter.fade_with_distance());
    EXPECT_FLOAT_EQ(2.2f, hand->weapon_light()->intensity());  // 1.1 + 1.1 at full glow
    // 2.41661 * 0.65 is about pi / 2, so this step lands on the peak of the flicker: 2.2 * 1.18,
    // about 2.6.
    hand->update(0.65f);  // the flicker swings by at most 18 percent
    EXPECT_NEAR(2.2f * (1.0f + 0.18f * std::sin(2.41661f * 0.65f)), hand->weapon_light()->intensity(), 1e-4f);

    // Off again: the light goes, the particles stay.
    hand->set_weapon_light(false);
    EXPECT_FALSE(hand->weapon_light());
    EXPECT_TRUE(scene->point_lights().empty());
    EXPECT_TRUE(hand->element_emitter());
    // Destroying the holder takes the item and its emitter out of the scene; nothing else has to
    // be called.
    hand.reset();
    EXPECT_EQ(0u, scene->drawables().size());
}

// The same character stays attached while the items change, so each set_item must replace the
// emitter and the light with ones made for the new kind.
TEST_F(held_item_test, each_kind_spreads_its_particles_and_light_along_the_reach) {
    struct row {
        const char* id;
        float start;  // share of the reach where particles spawn
        float span;
        float light;  // share of the reach where the light stands
        std::size_t count;
        float size;
    };
    // In each row the light share is the middle of the particle stretch, such as (0.72 + 1.0) / 2
    // = 0.86 for the axe. The staff has no stretch at all: particles and light both sit at its
    // tip.
    const row rows[] = {
        {"fire_sword", 0.42f, 0.58f, 0.71f, 182, 0.22f * 0.8f},
        {"fire_axe", 0.72f, 0.28f, 0.86f, 124, 0.22f * 1.55f},
        {"fire_hammer", 0.72f, 0.28f, 0.86f, 124, 0.22f * 1.55f},
        {"fire_dagger", 0.3f, 0.7f, 0.65f, 124, 0.22f * 0.65f},
        {"fire_staff", 1.0f, 0.0f, 1.0f, 96, 0.22f},
    };
    auto hand = holder();
    hand->attach_to_bone(character(), "", "upper", {});
    hand->set_weapon_light(true);
    for (const row& r : rows) {
        hand->set_item(qm_test::stack(r.id, 1, 3));
        hand->update(0.0f);
        ASSERT_TRUE(hand->element_emitter()) << r.id;
        expect_near({10, 1 + r.start, 0}, hand->element_emitter()->position());
        expect_near({0, r.span, 0}, hand->element_emitter()->span());
        expect_near({10, 1 + r.light, 0}, hand->weapon_light()->position());
        EXPECT_EQ(r.count, hand->element_emitter()->count()) << r.id;
        EXPECT_FLOAT_EQ(r.size, hand->element_emitter()->size()) << r.id;
    }

    // A grip's rest rotation turns the item: a quarter turn about z points the blade along -x.
    quillmere::hand_grip grip;
    grip.bone = "upper";
    grip.correction = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
    hand->attach_with_grip(character(), grip);
    // The loop ended on the staff, so the sword has to be set again before its start share of 0.42
    // can be checked along -x.
    hand->set_item(qm_test::stack("fire_sword", 1, 3));
    hand->update(0.0f);
    expect_near({10, 1, 0}, hand->item_object()->position());
    expect_near({10 - 0.42f, 1, 0}, hand->element_emitter()->position());
}

// No character is attached here, as the particle settings depend on the item alone. Staves are
// used because their count and size are not scaled by a weapon factor, so the rows show the plain
// values of each element.
TEST_F(held_item_test, each_element_has_its_particles) {
    struct row {
        const char* id;
        std::int32_t style;
        glm::vec3 born;
        glm::vec3 dying;
        float lifetime;
        float speed;
        float size;
        float radius;
        std::size_t count;
        float intensity;
    };
    const row rows[] = {
        {"ice_staff", 9, {0.5f, 0.8f, 1.0f}, {0.15f, 0.35f, 0.8f}, 2.6f, 0.7f, 0.11f, 0.11f, 48, 0.5f},
        {"fire_staff", 0, {1.0f, 0.55f, 0.15f}, {0.55f, 0.1f, 0.02f}, 0.85f, 0.9f, 0.22f, 0.09f, 96, 1.6f},
        {"spark_staff", 1, {0.34f, 0.4f, 0.72f}, {0.1f, 0.1f, 0.22f}, 1.6f, 0.15f, 0.2f, 0.09f, 24, 0.32f},
        {"holy_staff", 0, {1.0f, 0.88f, 0.35f}, {1.0f, 0.98f, 0.85f}, 1.2f, 0.6f, 0.2f, 0.1f, 96, 1.6f},
        {"dark_staff", 1, {0.72f, 0.32f, 1.0f}, {0.18f, 0.04f, 0.28f}, 1.6f, 0.3f, 0.28f, 0.12f, 96, 1.6f},
    };
    auto hand = holder();
    for (const row& r : rows) {
        hand->set_item(qm_test::stack(r.id, 1, 3));
        ASSERT_TRUE(hand->element_emitter()) << r.id;
        const auto& e = *hand->element_emitter();
        EXPECT_EQ(r.style, e.style()) << r.id;
        EXPECT_EQ(r.born, e.born()) << r.id;
        EXPECT_EQ(r.dying, e.dying()) << r.id;
        EXPECT_FLOAT_EQ(r.lifetime, e.lifetime()) << r.id;
        EXPECT_FLOAT_EQ(r.speed, e.speed()) << r.id;
        EXPECT_FLOAT_EQ(r.size, e.size()) << r.id;
        EXPECT_FLOAT_EQ(r.radius, e.radius()) << r.id;
        EXPECT_EQ(r.count, e.count()) << r.id;
        EXPECT_NEAR(r.intensity, e.intensity(), 1e-5f) << r.id;
        // Lightning is the one element in the table that gets a second emitter for sparks.
        EXPECT_EQ(std::string(r.id) == "spark_staff", hand->spark_emitter() != nullptr) << r.id;
        EXPECT_FALSE(hand->storm_emitter()) << r.id;  // only legendary lightning staves
    }
    // Below any upgrade there is no element glow, so no particles.
    hand->set_item(qm_test::stack("fire_staff", 1, 0));
    EXPECT_FALSE(hand->element_emitter());
}

TEST_F(held_item_test, an_ice_blade_straight_up_keeps_an_orthonormal_frame) {
    auto hand = holder();
    hand->attach_to_bone(character(), "", "upper", {});
    hand->set_item(qm_test::stack("ice_sword", 1, 2));
    hand->update(0.0f);
    // The columns of this matrix are the emitter's axes in the world, with y running along the
    // blade.
    const glm::mat4 frame = hand->element_emitter()->model_matrix();
    const glm::vec3 x(frame[0]), y(frame[1]), z(frame[2]);
    expect_near({0, 1, 0}, y);
    // (0, 1, 0) x (1, 0, 0) is (0, 0, -1). With y as the reference, the cross product of two
    // parallel vectors would be zero and could not be normalised, hence the switch of axis.
    expect_near({0, 0, -1}, x);  // the reference axis is x when the blade points up
    EXPECT_NEAR(0.0f, glm::dot(x, z), 1e-5f);
    EXPECT_NEAR(1.0f, glm::length(z), 1e-5f);
    EXPECT_EQ(orv::particle_emitter::mist, hand->element_emitter()->style());
}

// Goes through the three outcomes of attaching: the item joint is found, only the hand bone is
// found, or neither is.
TEST_F(held_item_test, item_joints_are_hidden_and_missing_bones_are_reported) {
    auto hand = holder();
    auto body = character();
    quillmere::hand_grip grip;
    grip.node = "lower";
    grip.bone = "upper";
    grip.normalise = true;
    // The call below moves its argument away, so a copy is handed over and body stays usable for
    // the visibility check.
    auto held_body = body;
    EXPECT_TRUE(hand->attach_with_grip(std::move(held_body), grip));
    // The item joint wins over the hand bone when both exist: "lower" is joint 0, and it is hidden
    // because the held item takes its place.
    EXPECT_EQ(0, hand->bone_index());
    EXPECT_FALSE(body->is_joint_visible(0));

    // An item joint the model lacks falls back to the hand bone.
    auto second = character();
    grip.node = "sword_node";
    hand->attach_with_grip(std::move(second), grip);
    EXPECT_EQ(1, hand->bone_index());

    // A missing hand bone: one red line, and the item is never placed.
    qm_test::capture_cout log;
    hand->attach_to_bone(character(), "", "mixamorig:RightHand", {});
    EXPECT_EQ(1u, log.red_lines());
    EXPECT_NE(std::string::npos, log.text().find("held item: this model has no mixamorig:RightHand to hang anything from"));
    EXPECT_EQ(-1, hand->bone_index());
    hand->set_item(qm_test::stack("plain_stick", 1));
    // The item is still created without a bone. It keeps its default position at the origin even
    // though the character stands at x = 10.
    ASSERT_TRUE(hand->item_object());
    hand->update(0.1f);
    EXPECT_EQ(glm::vec3(0.0f), hand->item_object()->position());
}

// Compares item pointers to see whether set_item did any work. Only the count going from 3 to 1
// leaves the item alone; a count of 0 counts as holding nothing.
TEST_F(held_item_test, stacks_change_the_item_only_when_they_differ) {
    auto hand = holder();
    hand->set_item(qm_test::stack("plain_stick", 3));
    const auto shown = hand->item_object();
    ASSERT_TRUE(shown);
    hand->set_item(qm_test::stack("plain_stick", 1));
    EXPECT_EQ(shown, hand->item_object());
    hand->set_item(qm_test::stack("plain_stick", 0));
    EXPECT_FALSE(hand->item_object());
    EXPECT_EQ(0u, scene->drawables().size());
    hand->set_item(qm_test::stack("", 0, 2));  // an empty stack of another level is a change
    EXPECT_EQ(2, hand->item().level);

    // One load per path: the same model for another item, and again after leaving the scene.
    hand->set_item(qm_test::stack("fire_sword", 1));
    // With the file gone, the next item that uses the same path can only get its model from the
    // cache.
    std::filesystem::remove(assets.path() / "items/blade.glb");
    hand->set_item(qm_test::stack("crown_blade", 1));
    EXPECT_TRUE(hand->item_object());
    // Leaving the scene also forgets the item, so setting the same stack again counts as a change.
    // The cached models survive it, or the deleted file would be missed here.
    hand->remove_from_scene();
    EXPECT_TRUE(hand->item().id.empty());
    hand->set_item(qm_test::stack("crown_blade", 1));
    EXPECT_TRUE(hand->item_object());

    // A missing model is reported once; a path out of the asset folder is refused like one.
    qm_test::capture_cout log;
    // Alternating the two items makes each of the four calls a real change that asks for its model
    // again, yet only two red lines may appear.
    for (int i = 0; i < 2; ++i) {
        hand->set_item(qm_test::stack("lost_stick", 1));
        hand->set_item(qm_test::stack("sly_stick", 1));
    }
    EXPECT_FALSE(hand->item_object());
    EXPECT_EQ(2u, log.red_lines());
    EXPECT_NE(std::string::npos, log.text().find("the path leaves the asset folder"));
    // The four paths are the stick, the blade, the missing file and the refused one. Failures are
    // stored too, as empty entries, and this is what stops a second attempt and a second message.
    EXPECT_EQ(4u, hand->model_cache().size());
    EXPECT_FALSE(hand->model_cache().at("items/missing.glb"));
}

// The first half checks the look of the item itself, the second how the wish for a light outlives
// the items it applies to.
TEST_F(held_item_test, outlines_sheens_and_lights_follow_rarity_and_element) {
    struct row {
        const char* id;
        int level;
        float outline;
        float sheen;
    };
    // The outline belongs to the legendary blade and grows with the level, from 0.0022 to 0.0046
    // at level 3. The sheen needs both a level and a rarity above common, so the same blade has
    // none at level 0.
    const row rows[] = {
        {"crown_blade", 0, 0.0022f, 0.0f},
        {"crown_blade", 3, 0.0046f, 1.35f},
        {"fire_sword", 2, 0.0f, 0.95f},
        {"plain_stick", 3, 0.0f, 0.0f},  // common: no sheen whatever the level
    };
    auto hand = holder();
    for (const row& r : rows) {
        hand->set_item(qm_test::stack(r.id, 1, r.level));
        const auto drawable = std::dynamic_pointer_cast<orv::render_object_3d>(hand->item_object());
        ASSERT_TRUE(drawable) << r.id;
        EXPECT_NEAR(r.outline, drawable->glow_outline_width(), 1e-6f) << r.id << " " << r.level;
        EXPECT_FLOAT_EQ(r.sheen, drawable->sheen_amount()) << r.id << " " << r.level;
        EXPECT_EQ(1, drawable->render_layer());
    }

    // A light wanted for an element-less item lights nothing until an element item replaces it.
    hand->set_item(qm_test::stack("plain_stick", 1));
    hand->set_weapon_light(true);
    EXPECT_FALSE(hand->weapon_light());
    hand->set_item(qm_test::stack("storm_staff", 1, 3));
    // Nobody asked for the light again: the earlier request was remembered and takes effect with
    // the first item that has an element.
    ASSERT_TRUE(hand->weapon_light());
    EXPECT_EQ(glm::vec3(0.3f, 0.45f, 1.0f), hand->weapon_light()->color());
    ASSERT_TRUE(hand->spark_emitter());
    ASSERT_TRUE(hand->storm_emitter());
    EXPECT_TRUE(hand->storm_emitter()->dark());
    EXPECT_EQ(150u, hand->spark_emitter()->count());
    EXPECT_EQ(24u, hand->element_emitter()->count());
    // Lights are kept apart from drawables, so the weapon light is not part of the four.
    EXPECT_EQ(4u, scene->drawables().size());  // staff, element, spark and storm emitters
    hand->set_item(qm_test::stack("plain_stick", 1));
    EXPECT_FALSE(hand->spark_emitter());
    EXPECT_TRUE(scene->point_lights().empty());
    // The light itself is gone with the staff, but the request stays on for the next item.
    EXPECT_TRUE(hand->weapon_light_on());
}

}  // namespace
