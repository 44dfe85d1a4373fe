// The per-frame update on a real engine window: screen choice, menu music, side stages and the
// world's steps in order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/frame_update.hpp"
#include "tests/game/app/game_objects.hpp"

namespace {

using app_test::frame_test;
using quillmere::world_step;

TEST_F(frame_test, the_side_stage_shows_once_signed_in_and_ready_and_the_world_colour_comes_back) {
    use_front_screen();
    auto& game = objects->game;
    const auto renderer = objects->engine->renderer();

    quillmere::update_frame(game, 0.5f);
    EXPECT_EQ(renderer_scene(), objects->scene);
    EXPECT_EQ(slices, 0);  // the title screen shows first
    quillmere::update_frame(game, 0.2f);
    EXPECT_EQ(slices, 1);
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(slices, 2);  // then one slice every frame

    signed_in = true;  // but the stage is not ready: the world stays behind the hero screen
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(renderer_scene(), objects->scene);
    EXPECT_EQ(releases, 0);  // on the front screen nothing is released

    stages_ready = true;
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(renderer_scene(), stage_scene);
    EXPECT_EQ(renderer->clear_colour(), glm::vec3(0.9f, 0.1f, 0.1f));
    EXPECT_EQ(objects->state.saved_clear_colour, objects->world_colour);
    EXPECT_EQ(stage_updates, 1);

    playing = true;
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(renderer_scene(), objects->scene);
    EXPECT_EQ(renderer->clear_colour(), objects->world_colour);
    EXPECT_EQ(objects->state.stage_slice_timer, 0.0f);
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(releases, 2);  // every frame in the world

    // Back on the hero screen: the pause starts again.
    playing = false;
    const int before = slices;
    quillmere::update_frame(game, 0.3f);
    EXPECT_EQ(slices, before);
    EXPECT_EQ(renderer_scene(), stage_scene);
}

TEST_F(frame_test, menu_music_is_chosen_once_and_asked_for_every_front_screen_frame) {
    use_front_screen();
    auto& game = objects->game;
    objects->folder.write("audio/MainMenu.ogg", "ogg");
    objects->folder.write("audio/Redodaz.mp3", "mp3");
    std::vector<std::string> calls;
    auto& music = objects->seams.music;
    music.set_volume = [&](float v) { calls.push_back("volume " + std::to_string(v)); };
    music.play = [&](const std::string& track, float fade) {
        calls.push_back("play " + track.substr(objects->assets_root.size()) + " " + std::to_string(fade));
    };
    music.forget_zone_track = [&] { calls.push_back("forget"); };
    music.update = [&](float) { calls.push_back("update"); };
    music.update_zones = [&](const glm::vec3&, float, float, float) { calls.push_back("zones"); };

    objects->settings.music_volume = 1.0f;
    quillmere::update_frame(game, 0.01f);
    const std::vector<std::string> first{"volume 0.600000", "play /audio/MainMenu.ogg 2.000000", "forget", "update"};
    EXPECT_EQ(calls, first);

    // Looked for once: a file that appears later changes nothing; silence still asks for the track.
    objects->folder.write("audio/MainMenu.mp3", "mp3");
    objects->settings.music_volume = 0.0f;
    calls.clear();
    quillmere::update_frame(game, 0.01f);
    const std::vector<std::string> second{"volume 0.000000", "play /audio/MainMenu.ogg 2.000000", "forget", "update"};
    EXPECT_EQ(calls, second);

    // In the world without a hero: no menu music, no zones.
    playing = true;
    calls.clear();
    quillmere::update_frame(game, 0.01f);
    EXPECT_TRUE(calls.empty());

    // With a hero in the world the zones play; behind the hero screen they do not.
    enter_level();
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(calls, (std::vector<std::string>{"zones", "update"}));
    playing = false;
    calls.clear();
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(calls, second);
}

TEST_F(frame_test, world_steps_run_in_order_only_with_a_hero_and_a_terrain) {
    use_front_screen();
    playing = true;
    auto& game = objects->game;
    std::vector<std::string> done;
    for (std::size_t i = 0; i < objects->seams.world.size(); ++i) {
        objects->seams.world[i] = [&done, i](float) { done.push_back(std::to_string(i)); };
    }
    objects->events.add_listener([&](const quillmere::world_event&) { done.push_back("event"); });
    objects->seams.apply_server_reports = [&](float) { done.push_back("reports"); };
    objects->seams.update_avatars = [&](float) { done.push_back("avatars"); };

    objects->events.publish_kind(quillmere::world_event_kind::died, 1, 2);
    quillmere::update_frame(game, 0.01f);
    EXPECT_EQ(done, (std::vector<std::string>{"reports", "avatars"}));  // no hero: nothing of the world runs

    enter_level();
    done.clear();
    quillmere::update_frame(game, 0.01f);
    std::vector<std::string> want{"reports", "avatars"};
    for (std::size_t i = 0; i < objects->seams.world.size(); ++i) {
        want.push_back(std::to_string(i));
        // Events reach the listeners once, after the target step.
        if (i == static_cast<std::size_t>(world_step::target)) want.push_back("event");
    }
    EXPECT_EQ(done, want);
}

}  // namespace
