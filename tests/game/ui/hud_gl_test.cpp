// A whole synthetic HUD drawn for real: the 2D pass through the engine's quad renderer under the
// ImGui readouts, saved as screenshots/hud.png and probed at a few pixels.
#include <gtest/gtest.h>

#include "engine/render/renderer_2d.hpp"
#include "engine/scene/camera.hpp"
#include "game/content/items.hpp"
#include "game/content/skills.hpp"
#include "game/ui/hud.hpp"
#include "game/world/monster.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "tests/game/ui/hud_fixtures.hpp"
#include "tests/game/world/test_unit.hpp"
#include "tests/game/world/unit_models.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;
using qm_test::effect;

TEST(hud_gl, full_synthetic_hud_screenshot) {
    // The context's 960 by 600 and the screen vector below must agree, because the probes at the
    // end read pixels at positions worked out from that size.
    qm_test::gl_context gl(960, 600);
    ASSERT_TRUE(gl.ok());
    const glm::vec2 screen{960.0f, 600.0f};

    qm_test::temp_folder root;
    root.write("skills/skills.json", R"({"skills": [{"id": "bolt", "name": "Lightning Bolt"},
                                                  {"id": "mend", "name": "Mend"}, {"id": "rain", "name": "Rain"}]})");
    load_skills(root.str());
    item_definition potion;
    potion.id = "potion";
    potion.name = "Red Potion";
    potion.drink.health = 0.5f;
    // The catalogue is shared by the whole program, so the test replaces its contents here and
    // empties it at the end to keep the potion out of other tests.
    item_catalogue() = {potion};

    unit_models::model_folder models;
    const character_class record = unit_models::test_class();
    std::shared_ptr<player> hero;
    std::shared_ptr<monster> boar;
    {
        unit_models::log_catcher quiet;
        hero = std::make_shared<player>(character_class_id::warrior,
                                        models.humanoid("hero.glb", unit_models::hero_clips()), faction::humans,
                                        &record);
        boar = std::make_shared<monster>("Old Boar", models.humanoid("boar.glb", unit_models::hero_clips()),
                                         glm::vec3(0, -2, -12), 100.0f, 1.0f,
                                         creature_clips{"Idle", "Hit", "Death", "Attack", "Walk"});
    }
    hero->set_max_mana(100.0f);
    hero->set_mana(40.0f);
    // Taking 30 % of the maximum aims at the 70 % fill that the health probes below rely on.
    hero->take_damage(hero->max_health() * 0.3f);
    hero->statuses().add(effect(status_kind::might, 0, 20, "might", "Battle Song"));
    hero->statuses().add(effect(status_kind::ward, 35, 12, "ward", "Ward"));
    hero->statuses().add(effect(status_kind::stunned, 0, 3, "stun"));
    boar->set_level_and_elite(7, true);
    boar->take_damage(40.0f);
    boar->statuses().add(effect(status_kind::affliction, 2, 8, "poison"));

    spell bolt;
    bolt.name = "Lightning Bolt";
    bolt.colour = {0.3f, 0.5f, 1.0f};
    spell mend = bolt;
    mend.name = "Mend";
    mend.colour = {0.3f, 0.9f, 0.4f};
    mend.effect = spell_effect::healing;
    spell rain = bolt;
    rain.name = "Rain";
    rain.targeting = spell_targeting::ground_area;
    // The hero has 40 mana, so at a cost of 90 this slot shows the state of a spell that cannot be
    // paid for.
    rain.mana_cost = 90.0f;
    hero->cast_bar().set_slot(0, bolt);
    hero->cast_bar().set_slot(1, mend);
    hero->cast_bar().set_slot(2, rain);

    world units;
    units.add(boar);
    auto camera = std::make_shared<orv::camera>();

    hud display(std::make_shared<orv::renderer_2d>("shader/ui_vert.glsl", "shader/ui_frag.glsl"));
    std::vector<std::string> bar(32);
    bar[0] = "bolt";
    bar[1] = "mend";
    bar[2] = "rain";
    bar[3] = "potion";
    display.set_bar(bar, nullptr);
    display.set_bar_key_labels({"1", "2", "3", "4", "5", "6", "7", "8"});
    display.set_cooldown_fraction(0.5f);
    display.set_display_name("Ayla");
    display.set_level_progress(5, 40, 100);
    display.set_pity(true);

    qm_test::imgui_gl_harness ui(gl, qm_test::rgba{40, 70, 60, 255});
    // The 2D pass also stores the target's name, level and band and the slot labels, which the
    // ImGui readouts then print. Passing 2 aims the ground spell in slot 2 and so brings up the
    // crosshair.
    ui.set_underlay([&] { display.draw(screen, *hero, units, camera, boar, 2); });
    // Two frames give ImGui windows that fit themselves to their content a second pass, since they
    // know that size from the frame before.
    ui.frames(2, [&] {
        display.draw_health_readout(*hero);
        display.draw_effects(*hero, nullptr);
        display.draw_level_readout(screen);
        display.draw_target_readout();
        display.draw_bar_labels();
    });
    EXPECT_FALSE(qm_test::save_screenshot(gl, "hud").empty());

    // Health bar red at 70 %, empty beyond; mana blue; the experience bar gold at 40 %.
    const auto health = gl.pixel(150, 62);
    EXPECT_GT(health.r, 2 * health.g);
    // This x lies beyond the 70 % mark, so it reads the dark background; a bar drawn full would be
    // red here.
    const auto past_health = gl.pixel(330, 66);
    EXPECT_LT(past_health.r, 60);
    const auto mana = gl.pixel(140, 84);
    EXPECT_GT(mana.b, mana.r);
    // The bar is 458 wide and centred: (960 - 458) / 2 = 251, and 60 further in is x = 311. At 40
    // % the fill is about 183 wide, so the probe lands well inside it. Its row is 15 above the
    // bottom edge.
    const auto xp = gl.pixel(static_cast<int>((960 - 458) / 2 + 60), 600 - 15);
    EXPECT_GT(xp.r, xp.b + 60);
    // The target frame sits at the top centre, the crosshair in the middle.
    const auto target_bar = gl.pixel(480 - 100, 18 + 35);
    EXPECT_GT(target_bar.r, 2 * target_bar.g);
    const auto cross = gl.pixel(480, 300);
    // The crosshair is yellow, so red and green are both high while blue is not probed.
    EXPECT_GT(cross.r, 200);
    EXPECT_GT(cross.g, 200);
    item_catalogue().clear();
}

}  // namespace
