// Worn-skin effects on a rigged fixture: which effects are built, how they ride their bones,
// when they are taken down, the shared model cache, and the armour sheen.
#include <cmath>
#include <memory>
#include <string>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/item_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

namespace tools = quillmere::tools;
using quillmere::skin_effect;

// A bending strip: "lower" at the origin, "upper" 1 above it.
class skin_effects_test : public qm_test::gl_test {
protected:
    // The model cache is shared by all skin_effects objects and outlives a test, so it is released
    // first; otherwise models from an earlier test would upset the checks on cache size and load
    // errors.
    void SetUp() override {
        gl_test::SetUp();
        quillmere::release_skin_models();
        folder.write("gem.glb", tools::make_static_model("gem").glb());
        body = std::make_shared<orv::model_gltf>(folder.write("strip.glb", tools::make_bending_strip().glb()).string());
        scene = std::make_shared<orv::scene_3d>();
    }
    // The cache is emptied before the base fixture shuts down, so no cached model is left over for
    // the next test.
    void TearDown() override {
        quillmere::release_skin_models();
        gl_test::TearDown();
    }

    std::shared_ptr<orv::gltf_instance_3d> character(const glm::vec3& at = glm::vec3(10, 0, 0)) {
        auto made = std::dynamic_pointer_cast<orv::gltf_instance_3d>(body->make_instance());
        made->set_position(at);
        made->animator()->update(0.0f);
        return made;
    }
    // Describes an effect with particles only; a count of 0 asks for an instance without an
    // emitter.
    static skin_effect particles(const std::string& bone, const std::string& style, std::int32_t count = 32) {
        skin_effect e;
        e.bone = bone;
        e.style = style;
        e.count = count;
        return e;
    }
    // Describes an effect with a model only, since the style is left at its default and yields no
    // emitter. The path is complete, unlike the relative ones in the item table, and needs the
    // fixture's folder.
    skin_effect gem(const std::string& bone) const {
        skin_effect e;
        e.bone = bone;
        e.model_path = folder.str() + "/gem.glb";
        e.model_scale = 0.5f;
        e.spin = 90.0f;
        e.bob = 0.1f;
        return e;
    }

    qm_test::temp_folder folder;
    std::shared_ptr<orv::model_gltf> body;
    std::shared_ptr<orv::scene_3d> scene;
};

// Eight effects go in and seven come out, so from the first one on, instance n belongs to effect n
// + 1. The offset given to effect 1 is therefore checked on instance 0.
TEST_F(skin_effects_test, builds_what_each_effect_asks_for_on_bones_that_exist) {
    quillmere::skin worn;
    worn.effects = {
        particles("no_such_bone", "flame"),
        particles("upper", "vortex"),
        particles("upper", "Vortex"),
        particles("upper", "mist"),
        particles("upper", "flame", 0),
        particles("upper", "spark", 2000000000),
        gem("lower"),
        gem("upper"),
    };
    worn.effects[1].offset = glm::vec3(0, 0.5f, 0);
    quillmere::skin_effects effects(scene);
    effects.attach(character(), &worn);
    const auto& made = effects.instances();
    ASSERT_EQ(7u, made.size());  // the missing bone's effect is dropped
    EXPECT_EQ(8, made[0].emitter->style());
    // Style names are case sensitive, and "Vortex" falls back to style 0. So does "mist", which is
    // not a style name known to skins.
    EXPECT_EQ(0, made[1].emitter->style());
    EXPECT_EQ(0, made[2].emitter->style());
    EXPECT_FALSE(made[3].emitter);  // count 0
    // Two billion particles are cut down to the emitter's limit instead of being allocated.
    EXPECT_EQ(orv::particle_emitter::max_count, made[4].emitter->count());
    // Phases count only the instances made: 1.7 x 5 and 1.7 x 6.
    ASSERT_TRUE(made[5].model);
    ASSERT_TRUE(made[6].model);
    EXPECT_FLOAT_EQ(1.7f * 5, made[5].phase);
    EXPECT_FLOAT_EQ(1.7f * 6, made[6].phase);
    // The phase also turns the model, converted to degrees with 57.3, so neighbouring models
    // differ by 1.7 * 57.3 = 97.41 degrees and do not spin in step.
    EXPECT_NEAR(1.7f * 57.3f, made[6].model->rotation().y - made[5].model->rotation().y, 1e-3f);
    EXPECT_EQ(glm::vec3(0.5f), made[5].model->scale());
    EXPECT_EQ(made[5].model->model(), made[6].model->model());  // one model for both
    EXPECT_EQ(6u, scene->drawables().size());  // four emitters and two models

    // Placed at once: the offset runs along the bone's own axes.
    EXPECT_EQ(glm::vec3(10, 1.5f, 0), made[0].emitter->position());
    EXPECT_EQ(glm::vec3(10, 1.5f, 0), glm::vec3(made[0].emitter->model_matrix()[3]));
    EXPECT_NEAR(10.0f, made[5].model->position().x, 1e-5f);
    // The "lower" bone is at height 0, so only the bob is left: 0.1 * sin(8.5), about 0.08, from
    // the phase alone as no time has passed.
    EXPECT_NEAR(0.1f * std::sin(1.7f * 5), made[5].model->position().y, 1e-5f);
}

// The lights swing around their set intensity without using the instance's phase, while the models
// add it to their spin.
TEST_F(skin_effects_test, lights_pulse_and_the_clock_spins_models) {
    quillmere::skin worn;
    skin_effect lamp;
    lamp.bone = "upper";
    lamp.light_range = 0.0f;
    worn.effects.push_back(lamp);  // range 0: no light
    lamp.light_range = 3.0f;
    lamp.light_intensity = 2.0f;
    lamp.pulse = 0.5f;
    lamp.period = 2.0f;
    // push_back copies the lamp, so the first effect keeps its range of 0 while the second gets
    // the new values.
    worn.effects.push_back(lamp);
    worn.effects.push_back(gem("upper"));
    quillmere::skin_effects effects(scene);
    effects.attach(character(), &worn);
    ASSERT_EQ(3u, effects.instances().size());
    EXPECT_FALSE(effects.instances()[0].light);
    const auto light = effects.instances()[1].light;
    ASSERT_TRUE(light);
    EXPECT_EQ(1u, scene->point_lights().size());
    EXPECT_FLOAT_EQ(2.0f, light->intensity());
    effects.update(0.5f);
    // The intensity is 2 * (1 + 0.5 * sin(2 pi t / 2)). At 0.5 s the sine is 1, which gives 3; at
    // 1.5 s it is -1, which gives 1.
    EXPECT_NEAR(3.0f, light->intensity(), 1e-4f);
    EXPECT_EQ(glm::vec3(10, 1, 0), light->position());
    effects.update(1.0f);
    EXPECT_NEAR(1.0f, light->intensity(), 1e-4f);
    // 1.5 s at 90 degrees a second is 135, plus 57.3 * 3.4 = 194.82 for the phase of instance 2:
    // 329.82 in all. The angle is not wrapped.
    EXPECT_NEAR(90.0f * 1.5f + 57.3f * 1.7f * 2, effects.instances()[2].model->rotation().y, 1e-3f);
}

// A caller may attach on every frame: the same character and skin must keep their emitters, or the
// particles would start afresh each time.
TEST_F(skin_effects_test, attach_is_free_for_the_same_pair_and_enabling_rebuilds) {
    quillmere::skin worn;
    worn.effects = {particles("upper", "flame"), gem("upper")};
    quillmere::skin_effects effects(scene);
    const auto who = character();
    effects.attach(who, &worn);
    const auto emitter = effects.instances()[0].emitter;
    effects.update(0.3f);
    effects.attach(who, &worn);
    EXPECT_EQ(emitter, effects.instances()[0].emitter);

    // Disabling takes everything down but remembers the pair, which is why enabling can rebuild
    // without another attach.
    effects.set_enabled(false);
    EXPECT_TRUE(effects.instances().empty());
    EXPECT_EQ(0u, scene->drawables().size());
    effects.attach(who, &worn);  // still the same pair: stays down
    EXPECT_TRUE(effects.instances().empty());
    effects.set_enabled(true);
    ASSERT_EQ(2u, effects.instances().size());
    // Enabling makes a new emitter; the old one is not brought back.
    EXPECT_NE(emitter, effects.instances()[0].emitter);
    EXPECT_EQ(2u, scene->drawables().size());

    // Another character: taken down and built again for it; detach empties the scene.
    effects.attach(character({0, 0, 5}), &worn);
    EXPECT_EQ(glm::vec3(0, 1, 5), effects.instances()[0].emitter->position());
    effects.detach();
    EXPECT_EQ(nullptr, effects.skin());
    EXPECT_EQ(0u, scene->drawables().size());
}

// Three effects cover a good model, a missing one and a path with "..". Attaching the same skin to
// two characters shows what the second one takes from the cache.
TEST_F(skin_effects_test, two_characters_share_one_model_cache_and_bad_paths_fail_once) {
    quillmere::skin worn;
    worn.effects = {gem("upper")};
    skin_effect missing = gem("upper");
    missing.model_path = folder.str() + "/missing.glb";
    missing.style = "flame";
    worn.effects.push_back(missing);
    skin_effect climbing = gem("upper");
    climbing.model_path = folder.str() + "/../gem.glb";
    worn.effects.push_back(climbing);

    qm_test::capture_cout log;
    quillmere::skin_effects first(scene);
    quillmere::skin_effects second(scene);
    first.attach(character(), &worn);
    second.attach(character({0, 0, 0}), &worn);
    EXPECT_EQ(first.instances()[0].model->model(), second.instances()[0].model->model());
    // Failed paths get an entry as well, so the second character neither tries them again nor adds
    // to the two red lines.
    EXPECT_EQ(3u, quillmere::skin_model_cache().size());
    EXPECT_EQ(2u, log.red_lines());  // the missing and the climbing path, once each
    EXPECT_NE(std::string::npos, log.text().find("skins: could not load"));
    // The failed model's effect keeps its particles.
    EXPECT_FALSE(first.instances()[1].model);
    EXPECT_TRUE(first.instances()[1].emitter);
}

// A scale of zero makes the bone's axes zero vectors, and normalising those would give NaN. The
// offset is non-zero on every axis so that each of them goes into the position.
TEST_F(skin_effects_test, a_character_scaled_to_nothing_gives_no_nan) {
    quillmere::skin worn;
    worn.effects = {particles("upper", "flame")};
    worn.effects[0].offset = glm::vec3(0.2f, 0.3f, 0.4f);
    auto flat = character();
    flat->set_scale(glm::vec3(0.0f));
    quillmere::skin_effects effects(scene);
    effects.attach(flat, &worn);
    const glm::vec3 at = effects.instances()[0].emitter->position();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
}

// The armour's sheen and the skin's compete, and the larger amount wins together with its colour;
// the two are never mixed.
TEST(armor_sheen, rarity_level_and_a_stronger_skin) {
    ASSERT_TRUE(qm_test::use_items(R"([
  {"id": "cloth", "type": "armor"},
  {"id": "frost_mail", "type": "armor", "rarity": "rare", "element": "ice"}
])"));
    const auto target = std::make_shared<orv::particle_emitter>();  // any drawable takes a sheen
    quillmere::skin shiny;
    shiny.sheen_amount = 1.0f;
    shiny.sheen_colour = glm::vec3(1.0f, 0.2f, 0.2f);
    struct row {
        const char* id;
        int level;
        const quillmere::skin* worn;
        float amount;
        glm::vec3 colour;
    };
    const glm::vec3 ice(0.35f, 0.7f, 1.0f), cool(0.92f, 0.95f, 1.0f);
    // The skin's 1.0 beats the mail's 0.95 at level 2 but loses to its 1.35 at level 3, and the
    // ice colour returns. An unknown id is not treated like the common cloth: it gets the full
    // 1.35 in the neutral colour.
    const row rows[] = {
        {"cloth", 3, nullptr, 0.0f, cool},
        {"frost_mail", 2, nullptr, 0.95f, ice},
        {"frost_mail", 2, &shiny, 1.0f, shiny.sheen_colour},
        {"frost_mail", 3, &shiny, 1.35f, ice},
        {"cloth", 3, &shiny, 1.0f, shiny.sheen_colour},
        {"unknown", 9, nullptr, 1.35f, cool},
    };
    // One target serves all the rows, so each call must overwrite the amount and colour left by
    // the one before.
    for (const row& r : rows) {
        quillmere::apply_armor_sheen(*target, static_cast<std::uint8_t>(r.level), r.id, r.worn);
        EXPECT_FLOAT_EQ(r.amount, target->sheen_amount()) << r.id << " " << r.level;
        EXPECT_EQ(r.colour, target->sheen_colour()) << r.id << " " << r.level;
        EXPECT_FLOAT_EQ(0.0f, target->sheen_tint());
    }
    // There is no fixture here to do it, so the test empties the item table itself.
    qm_test::use_items("[]");
}

}  // namespace
