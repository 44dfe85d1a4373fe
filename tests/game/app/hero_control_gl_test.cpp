/*
 * Checks what one frame does with the hero: moving by keys and mouse, zooming, stepping through
 * portals, recalling and the camera's follow. The fixture wires the hero's controls into the
 * game's world steps, with a stub in place of the level builder. A test sets the faked keys,
 * buttons and cursor, then runs frames; each polls the input before the steps, so a change counts
 * from the next frame on. Results are read from the shared state, the session's level, the hero
 * and camera, and the messages sent to the server after connecting.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/scene/light.hpp"
#include "game/app/hero_control.hpp"
#include "game/app/key_codes.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/wire_level.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/app/world_overlays.hpp"
#include "game/world/level/level_writer.hpp"
#include "tests/game/app/control_fixture.hpp"
#include "tests/support/drawn_text.hpp"

namespace {

using namespace quillmere;
using app_test::fake_input;

class hero_control_gl : public app_test::control_test {
protected:
    // The base may skip the test, and then nothing below may touch its objects. Levels go to a
    // folder under the test's own, so portals can load real level files.
    void SetUp() override {
        control_test::SetUp();
        if (IsSkipped()) return;
        session.levels_folder = objects->folder.str() + "/levels";
        std::filesystem::create_directories(session.levels_folder);
        wire_hero_control(objects->game, session, controls);
        // Entering a level calls this hook for its ground. A bare terrain is enough here, so no
        // test depends on the real builder unless it wires one itself.
        objects->seams.level.build = [](const level&, const std::function<void(float, const std::string&)>&) {
            return std::make_shared<orv::terrain_3d>(64.0f, 8);
        };
        objects->seams.level.animate = [](float) {};
    }

    // One turn of the world without drawing. The same dt goes to each step, so a test can pass 0.6
    // to let more than half a portal's second go by at once.
    void frame(float dt) {
        poll();
        // The order matters: the hero moves before portals and recall look at where he stands, and
        // the position report comes last, after they may have placed him elsewhere.
        for (world_step s : {world_step::hero_control, world_step::hero_motion, world_step::portals,
                             world_step::recall_timer, world_step::camera_follow, world_step::position_report}) {
            // A step that nobody wired is an empty function and is passed over, since calling it
            // would throw.
            if (const auto& f = step(objects->seams.world, s)) f(dt);
        }
    }

    // The file is named after the level, which is how a portal's target finds it. The call inside
    // needs its namespace, because this method hides the free function of the same name.
    void write_level(const std::string& name, std::int32_t min_level) {
        level lv;
        lv.name = name;
        lv.min_level = min_level;
        lv.terrain.size = 64.0f;
        lv.terrain.resolution = 8;
        quillmere::write_level(lv, session.levels_folder + "/" + name + ".json");
    }

    // Goes straight into the running level, with no file written. The origin and radius 2 take in
    // the place where the hero starts, so a test need not walk him there.
    void add_portal(const std::string& id, const std::string& target, const std::string& label = "") {
        level_portal portal;
        portal.id = id;
        portal.label = label;
        portal.position = glm::vec3(0.0f);
        portal.radius = 2.0f;
        portal.target_level = target;
        session.level.portals.push_back(portal);
    }

    // Counts whole lines equal to the text, not lines that contain it.
    int lines(const std::string& text) const { return static_cast<int>(std::count(log.begin(), log.end(), text)); }

    // The wired steps keep their pressed directions, motion and level gates here, so a test can
    // read them after a frame.
    hero_controls controls;
};

// Needs no window: both functions work on plain numbers. The wanted distance starts at its far
// end, 15.8, and one step nearer gives 15.8 / 1.15, about 13.74. The scroll is set back to 0, or
// the next frame would apply it again.
TEST(hero_zoom, a_wheel_step_is_a_factor_of_1_15_within_the_range_and_easing_takes_12_per_second) {
    frame_state s;
    s.camera_scroll = 1.0f;
    apply_zoom(s);
    EXPECT_FLOAT_EQ(s.wanted_distance, 15.8f / 1.15f);
    EXPECT_EQ(s.camera_scroll, 0.0f);
    // Three steps away would give 13.74 x 1.15^3, about 20.9, which is held at 15.8.
    s.camera_scroll = -3.0f;  // away, past the far end
    apply_zoom(s);
    EXPECT_FLOAT_EQ(s.wanted_distance, 15.8f);
    s.wanted_distance = s.min_distance;
    s.camera_scroll = 1.0f;
    apply_zoom(s);
    EXPECT_FLOAT_EQ(s.wanted_distance, 3.0f);

    // The share covered is 12 x 0.05 = 0.6, so 10 goes to 7. At 0.5 s it would be 6 and overshoot,
    // so it is held at 1.
    EXPECT_FLOAT_EQ(eased_distance(10.0f, 5.0f, 0.05f), 10.0f - 5.0f * 0.6f);
    EXPECT_FLOAT_EQ(eased_distance(10.0f, 5.0f, 0.5f), 5.0f);  // a long frame arrives at once
}

TEST_F(hero_control_gl, keys_move_the_hero_relative_to_the_view_and_the_server_hears_the_motion) {
    connect();
    const glm::vec3 start = objects->player->position();
    fake_input::now().keys = {key_w};
    for (int i = 0; i < 10; ++i) frame(0.05f);
    EXPECT_GT(glm::distance(objects->player->position(), start), 0.5f);
    EXPECT_EQ(controls.motion, hero_motion::running);
    // Running forward turns the hero to the camera's yaw, so forward means away from the viewer.
    EXPECT_EQ(objects->player->heading(), objects->camera->yaw());
    EXPECT_FALSE(next_of_type(7).empty());  // the position report

    fake_input::now().keys = {key_w, key_shift_left};
    frame(0.05f);
    EXPECT_EQ(controls.motion, hero_motion::walking);
    fake_input::now().keys = {};
    frame(0.05f);
    EXPECT_EQ(controls.motion, hero_motion::standing);

    // Both buttons while turning the camera run forward without a key.
    objects->state.mouse_look = true;
    // Buttons 0 and 1 are left and right. No key is down here, so the forward flag can come from
    // the buttons alone.
    fake_input::now().buttons = {0, 1};
    frame(0.05f);
    EXPECT_TRUE(controls.keys.forward);
    EXPECT_EQ(controls.motion, hero_motion::running);
    // Autorun has to keep the flag set with keys, buttons and mouse look all gone.
    objects->state.autorun = true;
    fake_input::now().buttons = {};
    objects->state.mouse_look = false;
    frame(0.05f);
    EXPECT_TRUE(controls.keys.forward);
}

// A skipped frame still takes the cursor's place as the new starting point. After 300 and 320 the
// next move to 323 therefore counts as 3 pixels, not 323.
TEST_F(hero_control_gl, a_cursor_jump_in_the_skipped_frames_does_not_turn_the_camera_but_a_drag_does) {
    objects->state.mouse_look = true;
    objects->state.skip_mouse_frames = 2;
    const float yaw = objects->camera->yaw();
    fake_input::now().x = 300.0;
    frame(0.016f);
    fake_input::now().x = 320.0;
    frame(0.016f);
    EXPECT_EQ(objects->camera->yaw(), yaw);
    EXPECT_EQ(objects->state.skip_mouse_frames, 0);
    EXPECT_FALSE(objects->state.dragged);

    fake_input::now().x = 323.0;  // 3 pixels: not yet a drag
    frame(0.016f);
    EXPECT_FALSE(objects->state.dragged);
    // Ten pixels more are past the threshold that tells a drag from a click.
    fake_input::now().x = 333.0;
    frame(0.016f);
    EXPECT_TRUE(objects->state.dragged);
    EXPECT_NE(objects->camera->yaw(), yaw);
}

TEST_F(hero_control_gl, standing_one_second_in_a_portal_enters_its_level_and_tells_the_server) {
    connect();
    write_level("cave", 1);
    add_portal("to_cave", "cave");
    // The timer gathers 0.6 s, short of the second needed; the next frame brings 1.2 s and enters.
    frame(0.6f);
    EXPECT_EQ(objects->state.portal_target, "to_cave");
    EXPECT_FLOAT_EQ(objects->state.portal_timer, 0.6f);
    frame(0.6f);
    EXPECT_FALSE(objects->state.portal_armed);
    EXPECT_EQ(session.level.name, "cave");
    // The travel message must carry the level's name, which is looked for among its raw bytes.
    const auto travel = next_of_type(15);
    ASSERT_FALSE(travel.empty());
    EXPECT_NE(std::string(travel.begin(), travel.end()).find("cave"), std::string::npos);

    // Disarmed until the hero stands in no portal at all.
    add_portal("back", "town");
    // Two seconds would be ample for an armed portal. The timer staying at 0 shows that time does
    // not gather while disarmed, so a hero is not sent back on arrival.
    frame(2.0f);
    EXPECT_EQ(objects->state.portal_timer, 0.0f);
    session.level.portals.clear();
    frame(0.1f);
    EXPECT_TRUE(objects->state.portal_armed);
}

TEST_F(hero_control_gl, a_missing_level_is_tried_every_second_and_travel_off_stops_portals) {
    add_portal("nowhere", "lost");
    unit_models::log_catcher console;
    // The level has no file, so loading fails. The portal stays armed and its timer starts over,
    // which is why the next try comes after another full second, here two halves.
    frame(1.0f);
    EXPECT_TRUE(objects->state.portal_armed);
    EXPECT_EQ(objects->state.portal_timer, 0.0f);
    EXPECT_EQ(console.red("could not load the level"), 1) << console.text();
    frame(0.5f);
    frame(0.5f);
    EXPECT_EQ(console.red("could not load the level"), 2);

    objects->state.travelling = false;
    frame(1.5f);
    EXPECT_EQ(objects->state.portal_timer, 0.0f);
    EXPECT_EQ(console.red("could not load the level"), 2);
}

TEST_F(hero_control_gl, a_refusing_portal_tells_once_per_stay) {
    connect();  // the hero is level 1
    write_level("keep", 5);
    add_portal("to_keep", "keep", "The Keep");
    // 2.5 s inside would be time for two tries, yet the refusal is told once.
    for (int i = 0; i < 5; ++i) frame(0.5f);
    EXPECT_EQ(lines("The Keep is for level 5 and above"), 1);
    EXPECT_EQ(session.level.portals.size(), 1u);  // never entered

    const level_portal inside = session.level.portals[0];
    // Moving the portal away and back stands for the hero leaving and returning. The line comes
    // again within 0.1 s of the return.
    session.level.portals[0].position = glm::vec3(50.0f, 0.0f, 50.0f);
    frame(0.1f);
    session.level.portals[0] = inside;
    frame(0.1f);
    EXPECT_EQ(lines("The Keep is for level 5 and above"), 2);
    EXPECT_EQ(portal_refusal(objects->game, controls.gates, "keep"), "level 5");
    // No target and a level without a readable file both give an empty reason: neither counts as a
    // refusal.
    EXPECT_EQ(portal_refusal(objects->game, controls.gates, ""), "");
    EXPECT_EQ(portal_refusal(objects->game, controls.gates, "no_file"), "");
}

TEST_F(hero_control_gl, a_refused_portal_says_why_on_its_label_until_the_refusal_is_gone) {
    connect();  // the hero is level 1
    write_level("keep", 5);
    add_portal("to_keep", "keep", "The Keep");
    add_portal("to_mill", "mill", "The Mill");
    session.level.portals[1].position = glm::vec3(0.0f, 0.0f, -14.0f);  // apart: no stacking
    session.level.portals[1].color = glm::vec3(0.0f, 1.0f, 0.0f);
    objects->camera->set_target({0.0f, 1.0f, -7.0f});
    objects->camera->set_distance(30.0f);
    objects->camera->set_pitch(15.0f);
    objects->camera->snap();
    // Draws one frame of overlays and gives the colour of the text's last drawing. Text that was
    // not drawn gives transparent black, which equals none of the colours expected below.
    auto label_colour = [&](const std::string& text) {
        objects->imgui->begin_frame();
        draw_world_overlays(objects->game, session);
        objects->imgui->end_frame();
        // The text comes last, after its dark outline.
        const auto drawn = qm_test::find_all_drawn(text);
        return drawn.empty() ? IM_COL32(0, 0, 0, 0) : drawn.back().colour;
    };
    // At the hero's feet the label is fully opaque; the open one 14 units off is lighter.
    EXPECT_EQ(label_colour("The Keep -- level 5"), IM_COL32(255, 90, 75, 255)) << qm_test::drawn_text_dump();
    // The label fades with distance: (1 - 14 / 70) x 70 + 185 is about 241, cut to a whole number.
    const int a = static_cast<int>((1.0f - 14.0f / 70.0f) * 70.0f + 185.0f);
    // The portal's pure green is lightened towards white for its label.
    EXPECT_EQ(label_colour("The Mill"), IM_COL32(158, 255, 158, a));
    EXPECT_FALSE(qm_test::was_drawn("The Mill --"));

    // The server closes the mill, then opens it again.
    objects->client.push_inbound(qm_test::payload(103).u16(1).str("mill"));
    objects->client.update_from_server();
    EXPECT_EQ(label_colour("The Mill -- closed"), IM_COL32(255, 90, 75, a));
    // A list of zero closed levels replaces the one before, so the mill is open again.
    objects->client.push_inbound(qm_test::payload(103).u16(0));
    objects->client.update_from_server();
    EXPECT_EQ(label_colour("The Mill"), IM_COL32(158, 255, 158, a));
    EXPECT_FALSE(qm_test::was_drawn("The Mill -- closed"));
}

// A level lists more portals than the world builder makes: the game looks at the ones it made
// only. Standing where the 65th is takes the hero nowhere, and it has no label or map marker;
// the 64th, the last one made, still leads on.
TEST_F(hero_control_gl, a_portal_past_the_bound_is_neither_shown_nor_walked_into) {
    connect();
    write_level("cave", 1);
    level crowded;
    crowded.name = "crowded";
    crowded.terrain.size = 64.0f;
    crowded.terrain.resolution = 8;
    // One more than the bound: index 63 is the last portal made and index 64 the first left out.
    crowded.portals.resize(max_level_portals + 1);
    for (std::size_t i = 0; i < crowded.portals.size(); ++i) {
        level_portal& portal = crowded.portals[i];
        portal.id = "gate_" + std::to_string(i);
        portal.label = "Gate " + std::to_string(i);
        portal.position = glm::vec3(100.0f + 10.0f * static_cast<float>(i), 0.0f, 100.0f);  // far off
        portal.radius = 2.0f;
        portal.target_level = "cave";
    }
    // The two that matter are moved near the origin, 10 units apart on each axis, so that their
    // circles of radius 2 do not overlap.
    crowded.portals[max_level_portals - 1].position = glm::vec3(10.0f, 0.0f, -10.0f);
    crowded.portals[max_level_portals].position = glm::vec3(0.0f);
    quillmere::write_level(crowded, session.levels_folder + "/crowded.json");
    ASSERT_TRUE(quillmere::enter_level(objects->game, session, "crowded", ""));
    EXPECT_EQ(session.level.portals.size(), max_level_portals + 1) << "the record keeps what the file lists";
    EXPECT_EQ(level_map_markers(session.level).size(), max_level_portals);

    objects->player->place_at(glm::vec3(0.0f));
    // Two seconds, twice what an active portal needs.
    for (int i = 0; i < 4; ++i) frame(0.5f);
    EXPECT_EQ(session.level.name, "crowded");
    EXPECT_EQ(objects->state.portal_target, "");
    objects->camera->set_target({0.0f, 1.0f, 0.0f});
    objects->camera->set_distance(14.0f);
    objects->camera->set_pitch(15.0f);
    objects->camera->snap();
    objects->imgui->begin_frame();
    draw_world_overlays(objects->game, session);
    objects->imgui->end_frame();
    EXPECT_FALSE(qm_test::was_drawn("Gate 64")) << qm_test::drawn_text_dump();
    // Gate 63 stands in the same view, so its label shows that a missing Gate 64 is not due to the
    // camera.
    EXPECT_TRUE(qm_test::was_drawn("Gate 63")) << qm_test::drawn_text_dump();

    objects->player->place_at(glm::vec3(10.0f, 0.0f, -10.0f));
    for (int i = 0; i < 3; ++i) frame(0.5f);
    EXPECT_EQ(session.level.name, "cave");
    const auto travel = next_of_type(15);
    EXPECT_FALSE(travel.empty());
}

TEST_F(hero_control_gl, the_recall_places_the_hero_after_a_second_still_and_moving_cancels_it) {
    session.level.spawns = {{"home", glm::vec3(10.0f, 0.0f, -4.0f), 90.0f, ""}};
    // The timer runs down from 1, and -1 means that no recall is running. After 0.6 s there is 0.4
    // left; the second frame passes zero and places the hero at the spawn, facing its yaw.
    objects->state.recall_timer = 1.0f;
    frame(0.6f);
    EXPECT_NEAR(objects->state.recall_timer, 0.4f, 1e-5f);
    frame(0.6f);
    EXPECT_EQ(objects->state.recall_timer, -1.0f);
    EXPECT_NEAR(objects->player->position().x, 10.0f, 1e-4f);
    EXPECT_NEAR(objects->player->position().z, -4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(objects->player->facing(), 90.0f);

    objects->state.recall_timer = 1.0f;
    fake_input::now().keys = {key_w};
    frame(0.1f);
    frame(0.1f);
    EXPECT_EQ(objects->state.recall_timer, -1.0f);
    // The hero's own height is used on both sides, so the distance is level ground covered: he
    // walked on and was not put back at the spawn.
    EXPECT_GT(glm::distance(objects->player->position(), glm::vec3(10.0f, objects->player->position().y, -4.0f)), 0.1f);
}

TEST_F(hero_control_gl, the_camera_step_follows_the_hero_then_the_level_flickers) {
    level_scene builder(objects->scene, objects->assets_root);
    // Replaces the fixture's empty animate hook with this builder's, so that the camera step also
    // moves the level's time on.
    wire_level(objects->seams, builder);
    level_light torch;
    torch.id = "torch";
    torch.range = 20.0f;
    builder.add_lights({torch});
    // The builder holds the light; the test reads its range after each step to see the flicker.
    const orv::point_light& light = *builder.light_objects().front().light;

    objects->player->place_at(glm::vec3(6.0f, 0.0f, -3.0f));
    std::vector<float> ranges;
    for (int i = 0; i < 5; ++i) {
        // Runs this one step alone, so the level's time is exactly five times 0.05 s.
        step(objects->seams.world, world_step::camera_follow)(0.05f);
        ranges.push_back(light.range());
    }
    EXPECT_NEAR(builder.time(), 0.25f, 1e-5f);
    EXPECT_NE(ranges.front(), ranges.back());
    for (const float r : ranges) EXPECT_NEAR(r, 17.0f, 3.01f);  // 0.85 x 20, wavering by up to 0.15
    EXPECT_EQ(objects->camera->target(), objects->player->position());
}

}  // namespace
