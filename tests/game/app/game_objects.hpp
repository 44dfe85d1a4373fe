#pragma once
// main's objects for one test on a real engine window, gathered in the context the frame's
// callbacks get; the parts of other subsystems are stood in by seams answering from flags.
#include <GLFW/glfw3.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/orv.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/game_context.hpp"
#include "game/net/client.hpp"
#include "game/net/steam_session.hpp"
#include "game/world/inventory.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"
#include "tests/game/world/unit_models.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/on_display.hpp"
#include "tests/support/temp_folder.hpp"

namespace app_test {

// main's locals for one test, and the context the callbacks get.
struct game_objects {
    explicit game_objects(std::unique_ptr<orv::orv> made) : engine(std::move(made)) {
        engine->renderer()->set_scene(scene);
        engine->renderer()->set_clear_colour(world_colour);
        state.saved_clear_colour = engine->renderer()->clear_colour();
    }

    glm::vec3 world_colour{0.2f, 0.3f, 0.4f};
    qm_test::temp_folder folder;
    std::string assets_root = folder.str();
    quillmere::settings settings;
    std::string settings_path = (folder.path() / "user" / "settings.json").string();
    quillmere::steam_session steam;
    std::unique_ptr<orv::orv> engine;
    std::shared_ptr<orv::scene_3d> scene = std::make_shared<orv::scene_3d>();
    std::shared_ptr<orv::terrain_3d> terrain;
    quillmere::world_events events;
    quillmere::world world;
    quillmere::loot_drops loot{scene, assets_root};
    quillmere::inventory inventory;
    std::shared_ptr<quillmere::player> player;
    quillmere::net::client client;
    std::shared_ptr<orv::third_person_camera> camera = std::make_shared<orv::third_person_camera>();
    std::shared_ptr<orv::imgui_layer> imgui = std::make_shared<orv::imgui_layer>(engine->window(), 330);
    quillmere::frame_state state;
    quillmere::game_seams seams;
    quillmere::game_context game{assets_root, settings, settings_path, steam,  *engine, scene, terrain, events, world,
                                 loot,        inventory, player,       client, camera,  imgui, state,   seams};
};

class frame_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::unique_ptr<orv::orv> engine;
        try {
            engine = qm_test::on_display([] { return std::make_unique<orv::orv>(320, 240, "frame test"); });
        } catch (const std::exception& e) {
            FAIL() << "no GL window: " << e.what();
        }
        objects = std::make_unique<game_objects>(std::move(engine));
    }

    // Stand-ins for the front screen and side stages, answering from plain flags.
    void use_front_screen() {
        auto& s = objects->seams;
        s.front.playing = [this] { return playing; };
        s.front.signed_in = [this] { return signed_in; };
        s.side_stages.ready = [this] { return stages_ready; };
        s.side_stages.scene = [this] { return stage_scene; };
        s.side_stages.clear_color = [] { return glm::vec3(0.9f, 0.1f, 0.1f); };
        s.side_stages.load_next_slice = [this] { ++slices; };
        s.side_stages.release = [this] { ++releases; };
        s.side_stages.update = [this](float) { ++stage_updates; };
    }

    // A hero and a terrain: the level has been entered.
    void enter_level() {
        unit_models::log_catcher quiet;
        hero_model = models.humanoid("hero.glb", unit_models::hero_clips());
        objects->player = std::make_shared<quillmere::player>(quillmere::character_class_id::warrior, hero_model,
                                                              quillmere::faction::humans, &hero_class);
        objects->terrain = std::make_shared<orv::terrain_3d>(64.0f, 8);
        objects->state.world_entered = true;
    }

    // No terrain (points keep their own height), the camera 14 units off looking down a little
    // on the origin, and the hero standing in front of it.
    void overlook_origin() {
        objects->terrain.reset();
        objects->camera->set_target({0.0f, 1.0f, 0.0f});
        objects->camera->set_distance(14.0f);
        objects->camera->set_pitch(15.0f);
        objects->camera->snap();
        objects->player->set_position({0.0f, 0.0f, 4.0f});
    }

    std::shared_ptr<orv::scene_3d> renderer_scene() const { return objects->engine->renderer()->scene(); }

    std::unique_ptr<game_objects> objects;
    bool playing = false;
    bool signed_in = false;
    bool stages_ready = false;
    std::shared_ptr<orv::scene_3d> stage_scene = std::make_shared<orv::scene_3d>();
    int slices = 0;
    int releases = 0;
    int stage_updates = 0;
    unit_models::model_folder models;
    std::shared_ptr<orv::model_gltf> hero_model;
    quillmere::character_class hero_class = unit_models::test_class();
};

}  // namespace app_test
