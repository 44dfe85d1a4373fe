/*
 * Dresses characters through a wardrobe against a temporary data root of small generated glTF
 * models, and checks the body, clips, grips and console lines that come out. Each test writes a
 * looks.json, loads it into the shared class_looks(), builds a wardrobe on the same root and calls
 * dress, which captures the log of that one call. The looks must be loaded before dressing, and
 * they are cleared after each test because they outlive it. Comparing model pointers shows whether
 * the cache was used. The fixture needs a working GL context, so the tests are skipped when its
 * base says so.
 */
#include "game/content/wardrobe.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "game/content/looks.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/rig_maker.hpp"

namespace {

using namespace quillmere;
namespace tools = quillmere::tools;

// Accepts just w = +1. The quaternion with w = -1 stands for the same rotation but does not pass,
// so the code under test has to hand back a plain identity when nothing is corrected.
bool is_identity(const glm::quat& q) {
    return std::abs(q.x) < 1e-6f && std::abs(q.y) < 1e-6f && std::abs(q.z) < 1e-6f && std::abs(q.w - 1.0f) < 1e-6f;
}

// Keeps the lines that begin with start; rfind from position 0 cannot match further along. The log
// lines open with a colour code, "\033[33m" for yellow notices and "\033[31m" for red errors, so
// the caller has to include that code in start.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(start, 0) == 0) out.push_back(line);
    }
    return out;
}

// Names in the model's own order. The tests compare this order as well, since borrowed clips are
// expected after the body's own.
std::vector<std::string> clip_names(const orv::model_gltf& model) {
    std::vector<std::string> names;
    for (const auto& clip : model.clips()) names.push_back(clip->name);
    return names;
}

// A data root with rigged bodies: "bodies/short.gltf" (clip "walk"), "bodies/tall.gltf" ("wave",
// "walk") and "anims/extra.gltf" (a tall rig with "dance" and "walk").
class wardrobe_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be asked for
        // here before any model is made.
        if (IsSkipped()) return;
        const tools::humanoid_pair pair = tools::make_humanoid_pair();
        write_model("bodies", "short", pair.short_, {"walk"});
        write_model("bodies", "tall", pair.tall, {"wave", "walk"});
        write_model("anims", "extra", pair.tall, {"dance", "walk"});
        // Stands in the place where the rogue's built-in model is looked for; the other classes
        // have no such file in this root.
        write_model("characters", "Rogue", pair.short_, {"Idle"});
        // A body without clips, so whatever clips it shows in a test must have been borrowed.
        write_model("skins", "gold", pair.tall, {});
    }
    void TearDown() override {
        // The looks are global. Left in place, they would dress characters in the next test that
        // loads none of its own. The base goes last, as the reverse of SetUp.
        class_looks().clear();
        qm_test::gl_test::TearDown();
    }

    // Writes root/folder/name.gltf with one swing clip per given name. Two models made from the
    // same rig share their bone names, which is what lets one lend its clips to the other here.
    void write_model(const std::string& folder, const std::string& name, const tools::made_rig& rig,
                     const std::vector<std::string>& clips) {
        std::vector<std::shared_ptr<orv::animation_clip>> made;
        for (const auto& clip : clips) made.push_back(tools::make_swing_clip(rig, clip));
        const tools::gltf_builder model = tools::make_humanoid_model(rig, made);
        tools::write_files(root.str() + "/" + folder, tools::as_gltf_files(model, name));
    }

    void use_looks(const std::string& json) {
        root.write("characters/looks.json", json);
        load_looks(root.str());
        // A mistake in the JSON would leave no looks and quietly send the tests down the built-in
        // path. The assertion marks the test as failed but returns from this helper only.
        ASSERT_FALSE(class_looks().empty()) << json;
    }

    // Dresses while the console is captured into `out`.
    outfit dress(wardrobe& w, character_class_id id, faction side, std::uint8_t tier, const std::string& skin,
                 std::string& out) {
        // googletest allows one stdout capture at a time, so it is closed before returning. Each
        // call overwrites out, and a line found there belongs to that call alone.
        testing::internal::CaptureStdout();
        outfit dressed = w.dress(id, side, tier, skin);
        out = testing::internal::GetCapturedStdout();
        return dressed;
    }

    // Lives for one test, so each test starts with fresh files, while wardrobes made in the test
    // body are gone before it.
    qm_test::temp_folder root;
};

TEST_F(wardrobe_gl, shares_bodies_and_lends_clips_once) {
    use_looks(R"({"classes": {"warrior": {
        "animations": ["bodies/tall.gltf", "anims/extra.gltf"],
        "models": {"humans": {"common": "bodies/short.gltf"}, "smorcs": {"common": "bodies/tall.gltf"}},
        "weapon_bone": "short_right_hand", "offhand_bone": "short_left_hand",
        "weapon_grip": {"rotation": [0, 90, 0]},
        "grips": {"weapon": {"sword": {"bone": "no_such_bone"}, "bow": {}}, "offhand": {"shield": {"scale": 2}}}}}})");
    wardrobe w(root.str());
    std::string out;
    const outfit first = dress(w, character_class_id::warrior, faction::humans, 0, "", out);
    // Stops before the model is read below; an outfit can come back without one.
    ASSERT_TRUE(first.model);
    const std::vector<std::string> notices = lines_starting(out, "\033[33mwardrobe:");
    ASSERT_EQ(notices.size(), 2u) << out;
    // The tall body offers "wave" and "walk", but the short one already has a "walk", so one clip
    // is lent. The extra file then offers "dance" and "walk" and again lends one. Lenders are used
    // in the order of the look's list, which gives walk, wave, dance.
    EXPECT_EQ(notices[0], "\033[33mwardrobe: bodies/short.gltf borrowed 1 clips from bodies/tall.gltf\033[0m");
    EXPECT_EQ(notices[1], "\033[33mwardrobe: bodies/short.gltf borrowed 1 clips from anims/extra.gltf\033[0m");
    EXPECT_EQ(clip_names(*first.model), (std::vector<std::string>{"walk", "wave", "dance"}));
    EXPECT_EQ(first.character.model, "bodies/short.gltf");
    EXPECT_EQ(first.armour_tier, 0);

    // A second character in the same body reads no file and lends nothing more.
    const auto walk = first.model->clips().front();
    const outfit second = dress(w, character_class_id::warrior, faction::humans, 0, "", out);
    EXPECT_EQ(second.model, first.model);
    EXPECT_TRUE(lines_starting(out, "\033[33m").empty()) << out;
    EXPECT_EQ(first.model->clips().size(), 3u);
    EXPECT_EQ(first.model->clips().front(), walk);
    // The body and its two lenders. Lenders stay in the cache as models in their own right.
    EXPECT_EQ(w.model_cache().size(), 3u);
    EXPECT_EQ(w.borrowed_paths(), (std::set<std::string>{"bodies/short.gltf"}));

    // Grips from the look, normalised, each rotation corrected from the tall rig to the short body.
    EXPECT_EQ(first.weapon_grip.bone, "short_right_hand");
    EXPECT_EQ(first.weapon_grip.node, "");
    EXPECT_TRUE(first.weapon_grip.normalise);
    EXPECT_EQ(first.weapon_grip.transform.rotation, (std::array<float, 3>{0, 90, 0}));
    EXPECT_FALSE(is_identity(first.weapon_grip.correction));
    // The rig holds its arms 40 degrees down, the body straight out: the hands turn about the
    // body's front axis, each the other way.
    const glm::quat right = first.weapon_grip.correction;
    const glm::quat left = first.offhand_grip.correction;
    EXPECT_NEAR(glm::degrees(glm::angle(right)), 40.0f, 0.5f);
    // The sign is dropped because the same turn can be written about the opposite axis.
    EXPECT_NEAR(std::abs(glm::axis(right).z), 1.0f, 1e-3f);
    EXPECT_NEAR(glm::degrees(glm::angle(left)), 40.0f, 0.5f);
    // Opposite signs of z show that the two hands turn in opposite directions about the shared
    // axis.
    EXPECT_LT(right.z * left.z, 0.0f);
    // A correction must stay a unit quaternion, otherwise it would scale what it turns.
    EXPECT_NEAR(glm::length(first.weapon_grip.correction), 1.0f, 1e-4f);
    EXPECT_FALSE(is_identity(first.offhand_grip.correction));
    EXPECT_TRUE(first.offhand_grip.normalise);
    ASSERT_EQ(first.weapon_grips.size(), 2u);
    EXPECT_TRUE(is_identity(first.weapon_grips.at("sword").correction));  // the body has no such bone
    // The "bow" entry is empty in the look, so it takes the bone of the general weapon grip.
    EXPECT_EQ(first.weapon_grips.at("bow").bone, "short_right_hand");
    EXPECT_FALSE(is_identity(first.weapon_grips.at("bow").correction));
    EXPECT_TRUE(first.weapon_grips.at("bow").normalise);
    EXPECT_EQ(first.offhand_grips.at("shield").transform.scale, 2.0f);

    // The smorc body is the rig itself: no clips to lend from it, no corrections.
    const outfit orc = dress(w, character_class_id::warrior, faction::smorcs, 0, "", out);
    ASSERT_TRUE(orc.model);
    EXPECT_NE(orc.model, first.model);
    const std::vector<std::string> orc_notices = lines_starting(out, "\033[33mwardrobe:");
    // The tall body is first in its own list of lenders and is passed over; one clip, "dance",
    // comes from the other file.
    ASSERT_EQ(orc_notices.size(), 1u) << out;
    EXPECT_EQ(orc_notices[0], "\033[33mwardrobe: bodies/tall.gltf borrowed 1 clips from anims/extra.gltf\033[0m");
    EXPECT_TRUE(is_identity(orc.weapon_grip.correction));
    EXPECT_TRUE(is_identity(orc.weapon_grips.at("bow").correction));
    // The count does not grow: the tall model was already loaded as a lender, and the same entry
    // now serves as a body.
    EXPECT_EQ(w.model_cache().size(), 3u);
}

TEST_F(wardrobe_gl, the_body_as_its_only_rig_gets_no_corrections) {
    // The look names no models, so the body comes from its animations entry, which may be a plain
    // string as well as a list.
    use_looks(R"({"classes": {"priest": {"animations": "bodies/tall.gltf", "weapon_bone": "tall_right_hand",
        "grips": {"offhand": {"book": {"bone": "tall_left_hand"}}}}}})");
    wardrobe w(root.str());
    std::string out;
    const outfit priest = dress(w, character_class_id::priest, faction::smorcs, 2, "", out);
    ASSERT_TRUE(priest.model);
    EXPECT_TRUE(lines_starting(out, "\033[33mwardrobe:").empty()) << out;
    EXPECT_EQ(clip_names(*priest.model), (std::vector<std::string>{"wave", "walk"}));
    EXPECT_TRUE(is_identity(priest.weapon_grip.correction));
    EXPECT_TRUE(is_identity(priest.offhand_grip.correction));
    EXPECT_TRUE(is_identity(priest.offhand_grips.at("book").correction));
    // The tier that was asked for is kept in the outfit even though this look has no table of
    // tiers.
    EXPECT_EQ(priest.armour_tier, 2);
}

TEST_F(wardrobe_gl, failed_paths_are_logged_once) {
    use_looks(R"({"classes": {
        "warrior": {"animations": ["bodies/tall.gltf", "anims/missing.gltf"],
                    "models": {"humans": {"common": "bodies/missing.gltf", "rare": "../outside.gltf"}}},
        "magician": {"animations": ["bodies/broken.gltf"]}}})");
    root.write("bodies/broken.gltf", "{ not a gltf");
    wardrobe w(root.str());
    std::string out;
    // Tier 0 picks "common" for the humans. The record still names the chosen file although it
    // could not be loaded.
    const outfit missing = dress(w, character_class_id::warrior, faction::humans, 0, "", out);
    EXPECT_FALSE(missing.model);
    EXPECT_EQ(missing.character.model, "bodies/missing.gltf");
    EXPECT_EQ(missing.weapon_grip.bone, "");
    EXPECT_TRUE(missing.weapon_grips.empty());
    std::vector<std::string> errors = lines_starting(out, "\033[31m");
    // One error, though the look also lists a missing animation file: once the body fails, the
    // lenders are not tried.
    ASSERT_EQ(errors.size(), 1u) << out;
    // Just the start is compared, because the rest of the message depends on the folder and the
    // loader.
    EXPECT_EQ(errors[0].rfind("\033[31mwardrobe: could not load bodies/missing.gltf - model_gltf: failed to load '", 0),
              0u)
        << errors[0];
    EXPECT_EQ(w.failed().count("bodies/missing.gltf"), 1u);

    // The path is now in failed(), so the same request gives no second line.
    dress(w, character_class_id::warrior, faction::humans, 0, "", out);
    EXPECT_TRUE(lines_starting(out, "\033[31m").empty()) << out;

    // A path that climbs out of the data root is not followed.
    root.write("outside.gltf", "{}");
    // Tier 1 picks "rare", whose path has not been tried yet and so may log its own error.
    dress(w, character_class_id::warrior, faction::humans, 1, "", out);
    errors = lines_starting(out, "\033[31m");
    ASSERT_EQ(errors.size(), 1u) << out;
    EXPECT_EQ(errors[0].rfind("\033[31mwardrobe: could not load ../outside.gltf - ", 0), 0u) << errors[0];

    // A body that is not glTF fails the same way.
    const outfit broken = dress(w, character_class_id::magician, faction::humans, 0, "", out);
    EXPECT_FALSE(broken.model);
    errors = lines_starting(out, "\033[31m");
    ASSERT_EQ(errors.size(), 1u) << out;
    EXPECT_EQ(errors[0].rfind("\033[31mwardrobe: could not load bodies/broken.gltf - model_gltf: failed to load '", 0),
              0u)
        << errors[0];
    // Holds after four calls. "bodies/tall.gltf" is a good file named as a lender, yet it was
    // never read because no body loaded.
    EXPECT_TRUE(w.model_cache().empty());
}

TEST_F(wardrobe_gl, skins_replace_the_body_or_fall_back_to_it) {
    use_looks(R"({"classes": {"rogue": {"animations": "bodies/tall.gltf",
                                        "models": {"humans": {"common": "bodies/short.gltf"}}}}})");
    wardrobe w(root.str());
    std::string out;
    const outfit missing_skin = dress(w, character_class_id::rogue, faction::humans, 0, "skins/nope.gltf", out);
    ASSERT_TRUE(missing_skin.model);
    // load_model hands back the cached pointer, so equality means the skin gave way to the very
    // body the look chose.
    EXPECT_EQ(missing_skin.model, w.load_model("bodies/short.gltf"));
    std::vector<std::string> errors = lines_starting(out, "\033[31m");
    ASSERT_EQ(errors.size(), 1u) << out;
    EXPECT_EQ(errors[0].rfind("\033[31mwardrobe: could not load skins/nope.gltf - ", 0), 0u);
    // A failed skin is remembered like a failed body and falls back silently the second time.
    dress(w, character_class_id::rogue, faction::humans, 0, "skins/nope.gltf", out);
    EXPECT_TRUE(lines_starting(out, "\033[31m").empty()) << out;

    const outfit gold = dress(w, character_class_id::rogue, faction::humans, 0, "skins/gold.gltf", out);
    ASSERT_TRUE(gold.model);
    EXPECT_EQ(gold.model, w.load_model("skins/gold.gltf"));
    EXPECT_EQ(gold.character.model, "bodies/short.gltf");  // the record keeps the look's choice
    const std::vector<std::string> notices = lines_starting(out, "\033[33mwardrobe:");
    ASSERT_EQ(notices.size(), 1u) << out;
    // The skin has no clips of its own, so both clips of the lender are taken.
    EXPECT_EQ(notices[0], "\033[33mwardrobe: skins/gold.gltf borrowed 2 clips from bodies/tall.gltf\033[0m");
    EXPECT_EQ(clip_names(*gold.model), (std::vector<std::string>{"wave", "walk"}));
}

TEST_F(wardrobe_gl, built_in_model_without_a_look) {
    // There is a look for the warrior only, which leaves the rogue and the magician to the
    // built-in class table.
    use_looks(R"({"classes": {"warrior": {"animations": "bodies/tall.gltf"}}})");
    wardrobe w(root.str());
    std::string out;
    const outfit rogue = dress(w, character_class_id::rogue, faction::humans, 3, "skins/gold.gltf", out);
    const character_class& builtin = character_class_of(character_class_id::rogue);
    EXPECT_EQ(rogue.model, w.load_model(builtin.model));
    // Two empty pointers would compare equal as well, so this shows that the model was really
    // loaded.
    ASSERT_TRUE(rogue.model);
    EXPECT_EQ(w.model_cache().count("skins/gold.gltf"), 0u);  // no skin without a look
    EXPECT_EQ(rogue.weapon_grip.node, builtin.weapon_node);
    EXPECT_EQ(rogue.weapon_grip.bone, builtin.weapon_bone);
    // Built-in grips are used as they stand: the weapon has the default transform, the offhand a
    // fixed offset and rotation, and neither is corrected for another rig.
    EXPECT_EQ(rogue.weapon_grip.transform, grip_transform{});
    EXPECT_FALSE(rogue.weapon_grip.normalise);
    EXPECT_EQ(rogue.offhand_grip.bone, builtin.offhand_bone);
    EXPECT_EQ(rogue.offhand_grip.transform,
              (grip_transform{{-0.021f, 0.1089f, 0.0015f}, {-7.19f, -2.14f, -0.27f}, 1.0f}));
    EXPECT_TRUE(is_identity(rogue.offhand_grip.correction));
    // Without a look there is no list of lenders, so nothing is borrowed.
    EXPECT_TRUE(lines_starting(out, "\033[33mwardrobe:").empty());

    // The mage's built-in model is not in this root: no model, grips still filled.
    const outfit mage = dress(w, character_class_id::magician, faction::humans, 0, "", out);
    EXPECT_FALSE(mage.model);
    EXPECT_EQ(mage.weapon_grip.node, character_class_of(character_class_id::magician).weapon_node);
    EXPECT_EQ(lines_starting(out, "\033[31mwardrobe: could not load characters/Wizard.gltf - ").size(), 1u) << out;
}

TEST_F(wardrobe_gl, tiers_past_the_table_dress_as_tier_zero) {
    use_looks(R"({"classes": {"warrior": {"models": {"humans": {"common": "bodies/short.gltf",
                                                                "legendary": "bodies/tall.gltf"}}}}})");
    wardrobe w(root.str());
    std::string out;
    // The highest tier with an entry of its own, shown first so that the rows below can be told
    // from it.
    EXPECT_EQ(dress(w, character_class_id::warrior, faction::humans, 3, "", out).model,
              w.load_model("bodies/tall.gltf"));
    // 4 is the first tier past the table and 255 the largest the type holds. They go to "common"
    // and are not held at the top tier: 4 gives the short body, not the tall one of tier 3.
    for (int tier : {4, 9, 255}) {
        const auto past = static_cast<std::uint8_t>(tier);
        const outfit dressed = dress(w, character_class_id::warrior, faction::humans, past, "", out);
        EXPECT_EQ(dressed.model, w.load_model("bodies/short.gltf")) << tier;
        EXPECT_EQ(dressed.character.model, "bodies/short.gltf") << tier;
    }
}

}  // namespace
