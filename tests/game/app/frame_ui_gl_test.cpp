// The per-frame UI on a real engine window: the front screen's ImGui frame, the HUD feed and the
// panels' order in the world, and settings saved from the game.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/world_queries.hpp"
#include "game/content/game_rules.hpp"
#include "game/net/wire.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

using app_test::frame_test;
using quillmere::panel_step;

// The server's experience report: the hero's level, its experience figures and the action bar.
quillmere::net::byte_vector experience_report(std::uint32_t level, const std::string& bar) {
    auto m = quillmere::net::start_message(85);
    quillmere::net::put_u64(m, 10);   // gained
    quillmere::net::put_u64(m, 900);  // total
    quillmere::net::put_u8(m, level);
    quillmere::net::put_u64(m, 500);  // needed for the next level
    quillmere::net::put_u64(m, 120);  // within this level
    quillmere::net::put_u8(m, 0);
    quillmere::net::put_u8(m, 0);
    quillmere::net::put_string(m, "");
    quillmere::net::put_string(m, "");
    quillmere::net::put_string(m, bar);
    quillmere::net::put_u64(m, 0);
    return m;
}

TEST_F(frame_test, the_front_screen_draws_in_an_imgui_frame_and_may_close_the_window) {
    use_front_screen();
    auto& game = objects->game;
    glm::vec2 drawn_size{-1.0f};
    bool exit = false;
    objects->seams.front.draw = [&](glm::vec2 size) {
        EXPECT_TRUE(objects->imgui->in_frame());
        drawn_size = size;
    };
    objects->seams.front.take_exit_request = [&] { return exit; };
    quillmere::draw_frame_ui(game);
    EXPECT_EQ(drawn_size, quillmere::window_size(game.engine));
    EXPECT_FALSE(objects->imgui->in_frame());
    EXPECT_FALSE(glfwWindowShouldClose(objects->engine->window()->handle()));
    exit = true;
    quillmere::draw_frame_ui(game);
    EXPECT_TRUE(glfwWindowShouldClose(objects->engine->window()->handle()));
}

TEST_F(frame_test, the_world_ui_feeds_the_hud_and_draws_panels_in_order_once_the_level_is_built) {
    use_front_screen();
    playing = true;
    auto& game = objects->game;
    std::vector<std::string> done;
    bool front_drawn = false;
    objects->seams.front.draw = [&](glm::vec2) { front_drawn = true; };
    for (std::size_t i = 0; i < objects->seams.panels.size(); ++i) {
        objects->seams.panels[i] = [&done, i] { done.push_back(std::to_string(i)); };
    }
    quillmere::hud_feed fed;
    objects->seams.hud.draw = [&](const quillmere::hud_feed& feed) {
        EXPECT_FALSE(objects->imgui->in_frame());
        fed = feed;
        done.push_back("hud");
    };

    // Playing, but not yet in a level: nothing at all, not even an ImGui frame.
    quillmere::draw_frame_ui(game);
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(front_drawn);

    enter_level();
    objects->settings.keys = {{"slot_1", 'Q'}, {"slot_8", 'A'}};  // 'A' is the game's own
    objects->settings.monster_distance = 33.0f;
    objects->state.drink_cooldown = 0.5f;
    objects->state.armed_slot = 3;
    quillmere::draw_frame_ui(game);
    std::vector<std::string> want{"hud"};
    for (std::size_t i = 0; i < objects->seams.panels.size(); ++i) {
        if (i != static_cast<std::size_t>(panel_step::game_master)) want.push_back(std::to_string(i));
    }
    EXPECT_EQ(done, want);  // the game-master panel only for game masters
    EXPECT_EQ(fed.bar_key_labels[0], "Q");
    EXPECT_EQ(fed.bar_key_labels[1], "2");
    EXPECT_EQ(fed.bar_key_labels[7], "8");
    EXPECT_EQ(fed.monster_distance, 33.0f);
    EXPECT_EQ(fed.cooldown, 0.5f);
    EXPECT_EQ(fed.armed_slot, 3);
    EXPECT_EQ(fed.bar, &objects->state.shown_bar);
    EXPECT_EQ(fed.items, &objects->inventory);
    EXPECT_EQ(fed.window_size, quillmere::window_size(game.engine));
    EXPECT_FALSE(objects->imgui->in_frame());
    // The first frame in the world writes no level line, but remembers the level.
    EXPECT_EQ(objects->state.last_level_seen, objects->client.level());
}

TEST_F(frame_test, settings_changed_in_game_are_applied_and_saved_and_a_failed_save_is_said) {
    auto& game = objects->game;
    objects->settings.npc_distance = 42.0f;
    objects->settings.max_fps = 0;
    quillmere::apply_and_save_settings(game);
    EXPECT_EQ(objects->engine->renderer()->layer(3).max_distance, 42.0f);
    EXPECT_EQ(objects->engine->window()->max_fps(), 0);
    EXPECT_EQ(quillmere::read_settings(objects->settings_path).npc_distance, 42.0f);

    EXPECT_FALSE(quillmere::remember_notes_seen(game, ""));
    EXPECT_TRUE(quillmere::remember_notes_seen(game, "Spring"));
    EXPECT_EQ(quillmere::read_settings(objects->settings_path).notes_seen, "Spring");
    EXPECT_FALSE(quillmere::remember_notes_seen(game, "Spring"));

    // The settings path is taken by a folder: one red line and one in the log panel, and the game
    // goes on.
    std::vector<std::string> lines;
    objects->seams.add_log_line = [&](const std::string& text, const glm::vec4&) { lines.push_back(text); };
    std::filesystem::remove(objects->settings_path);
    std::filesystem::create_directories(std::filesystem::path(objects->settings_path) / "x");
    qm_test::capture_cout out;
    quillmere::apply_and_save_settings(game);
    const std::string said = "could not replace settings " + objects->settings_path + ": Is a directory";
    EXPECT_EQ(out.text(), "\033[31mquillmere-online: could not save settings: " + said + "\033[0m\n");
    EXPECT_EQ(lines, std::vector<std::string>{said});
}

TEST_F(frame_test, a_level_up_is_logged_once_and_the_hud_shows_the_bar_page_of_the_client) {
    use_front_screen();
    playing = true;
    enter_level();
    auto& game = objects->game;
    std::vector<std::pair<std::string, glm::vec4>> lines;
    objects->seams.add_log_line = [&](const std::string& text, const glm::vec4& colour) { lines.emplace_back(text, colour); };
    quillmere::hud_feed fed;
    quillmere::bar_slots seen_bar;
    objects->seams.hud.draw = [&](const quillmere::hud_feed& feed) {
        fed = feed;
        seen_bar = *feed.bar;
    };
    std::string bar;
    for (int i = 0; i < 32; ++i) bar += (i ? "," : "") + std::string("e") + std::to_string(i);

    objects->client.push_inbound(experience_report(9, bar));
    objects->client.update_from_server();
    quillmere::draw_frame_ui(game);
    EXPECT_TRUE(lines.empty());  // the first level seen is no level-up
    EXPECT_EQ(fed.level, 9);
    EXPECT_EQ(fed.experience_next, 500u);
    EXPECT_EQ(fed.experience_floor, 120u);
    EXPECT_EQ(objects->state.shown_bar[0], "e0");  // taken by the HUD on the next frame

    objects->state.bar_page = 1;
    quillmere::draw_frame_ui(game);
    EXPECT_EQ(seen_bar[0], "e0");
    EXPECT_EQ(objects->state.shown_bar[0], "e8");
    EXPECT_EQ(objects->state.shown_bar[8], "");
    EXPECT_EQ(objects->state.built_level, "1|" + bar);

    objects->client.push_inbound(experience_report(10, bar));
    objects->client.update_from_server();
    quillmere::draw_frame_ui(game);
    quillmere::draw_frame_ui(game);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "level 10");
    EXPECT_EQ(lines[0].second, glm::vec4(0.55f, 0.9f, 0.5f, 1.0f));
}

TEST_F(frame_test, a_new_maximum_mana_keeps_the_heros_mana_fraction) {
    enter_level();
    auto& hero = *objects->player;
    hero.set_max_mana(100.0f);
    hero.set_mana(50.0f);
    const float wanted = quillmere::max_mana("priest", objects->inventory.total_attributes());
    ASSERT_GT(std::fabs(wanted - 100.0f), 0.01f);
    objects->state.class_id = quillmere::character_class_id::priest;
    quillmere::update_hero_figures(objects->game);
    EXPECT_FLOAT_EQ(hero.max_mana(), wanted);
    EXPECT_FLOAT_EQ(hero.mana(), wanted * 0.5f);

    hero.set_mana(wanted * 0.25f);  // no change of maximum: the mana stays as it is
    quillmere::update_hero_figures(objects->game);
    EXPECT_FLOAT_EQ(hero.mana(), wanted * 0.25f);
}

}  // namespace
