/*
 * Checks what one call of update_avatars, or of update_hero_looks for the hero, makes of the state
 * a test has set up by hand. The tests edit the client's player records, unit statuses or the
 * inventory, run a step, then read the outcome from the avatar map, the scene's children, the
 * world, the animator or the captured console. An avatar is there to be read only after the first
 * frame following its join, so every test runs a frame before it looks one up.
 */
#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/app/avatars.hpp"
#include "game/app/startup.hpp"
#include "game/app/world_presentation.hpp"
#include "game/content/wardrobe.hpp"
#include "game/world/world.hpp"
#include "tests/game/app/control_fixture.hpp"
#include "tools/gltf_maker.hpp"
#include "tests/support/item_fixtures.hpp"
#include "tools/unit_fixtures.hpp"

namespace {

using namespace quillmere;

class avatars_gl : public app_test::control_test {
protected:
    // A skip in the base SetUp returns only from that function, so it is asked about again here
    // before anything touches objects. The body files go to disk before the wardrobe is built over
    // the same root, and the makers come last because they are built from the wardrobe.
    void SetUp() override {
        control_test::SetUp();
        if (IsSkipped()) return;
        // The built-in bodies, where the wardrobe looks for them.
        const auto rig = tools::make_unit_rig("mixamorig:Spine");
        // Both callings get the same body, so a change of calling can't be told by shape: the
        // tests compare model pointers and console lines instead.
        const auto body = tools::make_unit_model(rig, unit_models::hero_clips(), false);
        tools::write_files(objects->assets_root + "/characters", tools::as_gltf_files(body, "Rogue"));
        tools::write_files(objects->assets_root + "/characters", tools::as_gltf_files(body, "Warrior"));
        wardrobe = std::make_unique<quillmere::wardrobe>(objects->assets_root);
        makers = std::make_unique<avatar_makers>(avatar_makers{*wardrobe, materials});
    }

    // The reference points into the client's own player list. Don't keep it across another join or
    // an erase, which may move the records; the test that joins two players goes through players()
    // by index instead.
    net::player_record& join(std::uint32_t id, const std::string& name, const std::string& side = "humans") {
        net::player_record r;
        r.unit_id = id;
        r.name = name;
        r.side = side;
        r.calling = "rogue";
        r.max_health = 120.0f;
        r.health = 120.0f;
        objects->client.players().push_back(r);
        return objects->client.players().back();
    }
    void frame(float dt = 0.016f) { update_avatars(objects->game, avatars, *makers, dt); }
    // Looks for the very same instance, not an equal one, so a model made anew does not count as
    // the old one.
    bool in_scene(const std::shared_ptr<orv::gltf_instance_3d>& model) const {
        for (const auto& child : objects->scene->children()) {
            if (child == model) return true;
        }
        return false;
    }
    // Needs a frame after the join, since avatars.at throws for an id without an avatar. The 30
    // seconds far outlast the few 0.016 second frames a test runs, so a status ends only when the
    // test clears it.
    void give_status(net::player_record& r, status_kind kind) {
        status_effect e;
        e.kind = kind;
        e.time_left = 30.0f;
        e.id = status_kind_name(kind);
        r.statuses.add(e);
        avatars.at(r.unit_id).unit->statuses() = r.statuses;  // the server-report step's copy
    }

    // The type is written with its namespace because the member of the same name hides it inside
    // the class. Members are destroyed from the last to the first, so the avatars and makers go
    // before the materials and the wardrobe; keep that order.
    std::unique_ptr<quillmere::wardrobe> wardrobe;
    const status_materials materials = make_status_materials();
    std::unique_ptr<avatar_makers> makers;
    avatar_map avatars;
};

// Bo's record carries three bad values at once: a terminal escape in the name, an empty side and,
// set below, a maximum health of 0, which the unit must show as 1.
TEST_F(avatars_gl, players_arrive_and_leave_with_a_line_and_a_calling_change_makes_anew_without_one) {
    unit_models::log_catcher console;
    join(21, "Ann");
    join(22, "Bo\x1b[2J", "");
    objects->client.players()[1].max_health = 0.0f;
    frame();
    ASSERT_EQ(avatars.size(), 2u);
    EXPECT_EQ(console.count("\033[32m", "quillmere-online: Ann ( humans Rogue ) is here"), 1) << console.text();
    // An empty side is told as "(nothing)" and drawn human; control characters never reach the console.
    EXPECT_EQ(console.red("is on a side this build has never heard of: (nothing)"), 1) << console.text();
    EXPECT_EQ(console.text().find("\x1b[2J"), std::string::npos);
    const auto bo = avatars.at(22).unit;
    EXPECT_EQ(bo->faction(), faction::humans);
    EXPECT_FLOAT_EQ(bo->max_health(), 1.0f);
    EXPECT_EQ(objects->world.find(avatars.at(21).unit->id()), avatars.at(21).unit);
    EXPECT_TRUE(in_scene(avatars.at(21).model));

    // Holding the old model keeps its address in use, so the new one can't land there and pass for
    // it in the comparison below.
    const auto old_model = avatars.at(21).model;
    objects->client.players()[0].calling = "warrior";
    // Emptied so that the counts below cover the change of calling alone: an arrival line, but no
    // leaving line.
    console.clear();
    frame();
    EXPECT_NE(avatars.at(21).model, old_model);
    EXPECT_FALSE(in_scene(old_model));
    EXPECT_EQ(console.count("\033[32m", "somebody left"), 0);
    EXPECT_EQ(console.count("\033[32m", "Ann ( humans Warrior ) is here"), 1) << console.text();

    // Copies are taken because the map drops its entry when the player leaves, and the unit's id
    // and the model are still needed for the checks after that.
    const auto ann = avatars.at(21).unit;
    const auto ann_model = avatars.at(21).model;
    objects->client.players().erase(objects->client.players().begin());
    frame();
    EXPECT_EQ(avatars.count(21), 0u);
    EXPECT_EQ(objects->world.find(ann->id()), nullptr);
    EXPECT_FALSE(in_scene(ann_model));
    EXPECT_EQ(console.count("\033[32m", "quillmere-online: somebody left"), 1);
}

// The animator is fetched once and read throughout, so the test also relies on motion and status
// changes keeping the same model instance.
TEST_F(avatars_gl, hit_and_death_play_once_other_motions_loop_and_a_stun_takes_over_until_it_ends) {
    net::player_record& r = join(30, "Cy");
    frame();
    const auto animator = avatars.at(30).model->animator();
    struct row {
        std::uint8_t motion;
        const char* clip;
        bool loop;
    };
    // Rogue has no rest clip of its own: resting plays idle.
    for (const row& expect : {row{1, "Walk", true}, row{2, "Run", true}, row{3, "RecieveHit", false},
                              row{5, "Idle", true}, row{4, "Death", false}, row{9, "Idle", true}}) {
        // The rows run on one avatar, so each starts from the clip before it. Motion 9 comes right
        // after Death and must still give a looping Idle, which shows that Death does not hold
        // once the motion changes.
        r.movement = expect.motion;
        frame();
        ASSERT_TRUE(animator->current_clip());
        EXPECT_EQ(animator->current_clip()->name, expect.clip) << int(expect.motion);
        EXPECT_EQ(animator->loop(), expect.loop) << int(expect.motion);
    }
    r.movement = 1;
    frame();
    give_status(r, status_kind::stunned);
    frame();
    EXPECT_EQ(animator->current_clip()->name, "Stunned2");
    EXPECT_TRUE(animator->loop());
    // give_status wrote to both the record and the unit, so both are cleared. The motion is still
    // 1, hence the return to Walk.
    r.statuses = status_list{};
    avatars.at(30).unit->statuses() = r.statuses;
    frame();
    EXPECT_EQ(animator->current_clip()->name, "Walk");
    // A dead avatar never switches to the stun.
    r.movement = 4;
    // The death motion and the stun reach the same frame, so this checks which of them wins, not
    // merely which came first.
    give_status(r, status_kind::stunned);
    frame();
    EXPECT_EQ(animator->current_clip()->name, "Death");
}

// The avatar's hidden flag means kept out of sight, not that the status is on: with a seeing hero
// it is false while the status lasts. The map keeps the entry and its unit all the while, so the
// same unit can return to the world.
TEST_F(avatars_gl, a_hidden_stranger_leaves_the_scene_and_the_target_until_the_hero_sees_it) {
    net::player_record& r = join(40, "Sly");
    frame();
    const auto unit = avatars.at(40).unit;
    objects->player->set_target(unit);
    give_status(r, status_kind::hidden);
    frame();
    EXPECT_TRUE(avatars.at(40).hidden);
    EXPECT_FALSE(in_scene(avatars.at(40).model));
    EXPECT_EQ(objects->world.find(unit->id()), nullptr);
    EXPECT_EQ(objects->player->target(), nullptr);

    // The hero gains sight: the stranger is back, drawn with the hidden look.
    status_effect seeing;
    seeing.kind = status_kind::seeing;
    seeing.time_left = 30.0f;
    objects->player->statuses().add(seeing);
    frame();
    EXPECT_FALSE(avatars.at(40).hidden);
    EXPECT_TRUE(in_scene(avatars.at(40).model));
    EXPECT_EQ(objects->world.find(unit->id()), unit);
    EXPECT_EQ(avatars.at(40).model->material(), materials.hidden);

    // Unseen again, then the stranger's own hidden status ends while out of the world: the
    // server-report step still reaches its unit.
    objects->player->statuses() = status_list{};
    frame();
    ASSERT_TRUE(avatars.at(40).hidden);
    r.statuses = status_list{};
    avatars.at(40).unit->statuses() = r.statuses;
    frame();
    EXPECT_FALSE(avatars.at(40).hidden);
    EXPECT_EQ(objects->world.find(unit->id()), unit);
}

// The same armour takes two routes, the look fields of a player record for others and worn slot 3
// of the inventory for the hero, and both must end in the same amount.
TEST_F(avatars_gl, worn_armour_upgrades_shine_on_other_players_and_on_the_hero) {
    ASSERT_TRUE(qm_test::use_items(R"([
  {"id": "cloth", "type": "armor"},
  {"id": "frost_mail", "type": "armor", "rarity": "rare", "element": "ice"}
])"));
    // Amounts by upgrade level for armour above common: 0, 0.45, 0.95, then 1.35 from 3 on.
    struct row {
        const char* armour;
        int level;
        float amount;
    };
    // The order matters, as models and dressing carry over from row to row: level 0 after 2 and
    // cloth after 1.35 prove that an earlier sheen is taken off again. Level 5 gives 1.35, the
    // amount for 3, and cloth stays at 0 even at level 3 because it has no rarity above common.
    const row rows[] = {{"frost_mail", 2, 0.95f}, {"frost_mail", 0, 0.0f}, {"frost_mail", 5, 1.35f}, {"cloth", 3, 0.0f}};

    join(21, "Ann");
    world_looks looks(objects->scene);
    hero_dressing dressing;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.armour) + " +" + std::to_string(r.level));
        net::player_record& ann = objects->client.players().front();
        ann.look_armour = r.armour;
        ann.look_armour_level = static_cast<std::uint8_t>(r.level);
        frame();
        EXPECT_FLOAT_EQ(avatars.at(21).model->sheen_amount(), r.amount);

        objects->inventory.set_worn_slot(3, qm_test::stack(r.armour, 1, r.level));
        update_hero_looks(objects->game, looks, materials, dressing, 0.016f);
        EXPECT_FLOAT_EQ(objects->player->model_instance()->sheen_amount(), r.amount);
    }
    // Nothing worn: no sheen, whatever level the empty slot keeps.
    objects->inventory.set_worn_slot(3, qm_test::stack("frost_mail", 0, 3));
    update_hero_looks(objects->game, looks, materials, dressing, 0.016f);
    EXPECT_FLOAT_EQ(objects->player->model_instance()->sheen_amount(), 0.0f);
    // The item catalogue outlives the test, so it is left empty for the next one.
    qm_test::use_items("[]");
}

}  // namespace
