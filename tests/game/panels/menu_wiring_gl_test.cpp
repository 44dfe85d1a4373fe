// The menu group wired into the game's frame on a real engine window: options rebound through
// the key capture and saved, read back from the file; the release notes loaded on the first
// world frame; the quest dialog opened and closed by distance; leaving the world sent to the
// scripted game server on loopback.
#include <filesystem>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "game/app/settings.hpp"
#include "game/app/wire_menu.hpp"
#include "game/content/quests.hpp"
#include "game/net/message_ids.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/scripted_game_server.hpp"

namespace {

using app_test::frame_test;
using quillmere::game_menu;
using quillmere::panel_step;

class menu_wiring : public frame_test {
protected:
    void SetUp() override {
        frame_test::SetUp();
        if (!objects) return;
        quillmere::wire_menu(objects->game, windows, nullptr);
    }
    void run(panel_step which) {
        objects->imgui->begin_frame();
        quillmere::step(objects->seams.panels, which)();
        objects->imgui->end_frame();
    }
    quillmere::menu_windows windows;
};

TEST_F(menu_wiring, a_rebound_key_is_saved_and_read_back) {
    auto& controls = objects->seams.windows;
    // Nothing waits for a key: the key handler keeps it.
    EXPECT_FALSE(controls.capturing_key());

    controls.game_menu.toggle();
    windows.menu.show_options(true);
    windows.menu.press_key_row(0);
    ASSERT_TRUE(controls.capturing_key());
    controls.rebind_key('Q');
    EXPECT_FALSE(controls.capturing_key());  // bound: the capture is over
    objects->settings.music_volume = 0.25f;
    run(panel_step::saving);

    const quillmere::settings saved = quillmere::read_settings(objects->settings_path);
    EXPECT_EQ(saved.keys.at("slot_1"), 'Q');
    EXPECT_EQ(saved.music_volume, 0.25f);

    // Escape closes the open menu through its switch.
    ASSERT_TRUE(controls.game_menu.is_open());
    controls.game_menu.set_open(false);
    EXPECT_FALSE(windows.menu.is_open());
}

TEST_F(menu_wiring, menu_choices_close_the_window_or_show_the_notes_again) {
    windows.notes.set_notes({{"r2", "Two", {}}, {"r1", "One", {}}});
    windows.menu.set_open(true);
    quillmere::act_on_menu_choice(objects->game, windows, game_menu::read_notes);
    EXPECT_TRUE(windows.notes.is_open());
    EXPECT_EQ(windows.notes.shown(), 2u);
    EXPECT_FALSE(windows.menu.is_open());

    // Offline, disconnecting ends the program as Exit does.
    EXPECT_FALSE(glfwWindowShouldClose(objects->engine->window()->handle()));
    quillmere::act_on_menu_choice(objects->game, windows, game_menu::disconnect);
    EXPECT_TRUE(glfwWindowShouldClose(objects->engine->window()->handle()));
}

TEST_F(menu_wiring, the_release_notes_load_once_on_the_first_world_frame) {
    objects->folder.write("release_notes.json", R"({"notes": [{"id": "r3"}, {"id": "r2"}, {"id": "r1"}]})");
    objects->settings.notes_seen = "r2";
    run(panel_step::release_notes);
    EXPECT_TRUE(objects->state.notes_loaded);
    EXPECT_TRUE(windows.notes.is_open());
    EXPECT_EQ(windows.notes.shown(), 1u);

    // A later frame does not read the file again.
    objects->folder.write("release_notes.json", "broken");
    run(panel_step::release_notes);
    EXPECT_EQ(windows.notes.notes().size(), 3u);
}

TEST_F(menu_wiring, the_quest_dialog_opens_for_known_quests_and_closes_when_the_hero_walks_off) {
    objects->folder.write("quests/quests.json",
                          R"({"quests": [{"id": "wolves", "title": "Wolves", "text": "Drive them off."}]})");
    quillmere::load_quests(objects->folder.str());
    enter_level();
    auto& seam = objects->seams.menu;
    seam.open_quest("Bran", "no_such_quest", glm::vec3(0.0f), 2.0f);
    EXPECT_FALSE(windows.quest.is_open());

    objects->player->place_at(glm::vec3(0.0f));
    seam.open_quest("Bran", "wolves", glm::vec3(3.0f, 50.0f, 0.0f), 2.0f);
    ASSERT_TRUE(windows.quest.is_open());
    run(panel_step::quest_dialog);
    EXPECT_TRUE(windows.quest.is_open());  // 3 away, reach 2: within twice the reach

    objects->player->place_at(glm::vec3(-1.5f, 0.0f, 0.0f));
    run(panel_step::quest_dialog);
    EXPECT_FALSE(windows.quest.is_open());

    // The choices act on the quest log only for quests the catalogue still has.
    quillmere::act_on_quest_choice(windows.quests, "wolves", quillmere::quest_dialog::accept);
    EXPECT_EQ(windows.quests.state(*quillmere::find_quest("wolves")), 1);
    quillmere::act_on_quest_choice(windows.quests, "gone", quillmere::quest_dialog::accept);
    EXPECT_EQ(windows.quests.states().size(), 1u);
    quillmere::quests().clear();
}

TEST_F(menu_wiring, the_sheet_follows_the_client_the_bar_page_and_the_mentor) {
    objects->state.bar_page = 2;
    bool mentor = false;
    objects->seams.menu.mentor_near = [&mentor] { return mentor; };
    quillmere::hero_sheet sheet;
    quillmere::fill_hero_sheet(objects->game, sheet);
    EXPECT_EQ(sheet.bar_page, 2u);
    EXPECT_EQ(sheet.bar.size(), 32u);
    EXPECT_FALSE(sheet.may_reset);
    mentor = true;
    quillmere::fill_hero_sheet(objects->game, sheet);
    EXPECT_TRUE(sheet.may_reset);
}

TEST_F(menu_wiring, disconnecting_sends_the_leave_world_message_to_the_server) {
    qm_test::scripted_game_server server;
    auto& client = objects->client;
    client.connect(server.host(), server.port());
    ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == quillmere::net::connection_state::connected; }));
    ASSERT_TRUE(server.next_frame().has_value());  // the hello
    client.push_inbound(qm_test::payload(66).u64(1).str("acct").u8(0));
    client.push_inbound(
        qm_test::payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("town").vec3(0, 0, 0).u8(0).u8(1));
    client.update_from_server();
    ASSERT_EQ(client.state(), quillmere::net::connection_state::playing);

    windows.menu.set_open(true);
    qm_test::capture_cout console;
    quillmere::act_on_menu_choice(objects->game, windows, game_menu::disconnect);
    const auto sent = server.next_frame();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->at(0), static_cast<std::uint8_t>(quillmere::net::message_id::leave_world));
    EXPECT_EQ(client.state(), quillmere::net::connection_state::logged_in);
    EXPECT_NE(console.text().find("\033[32mquillmere-online: leaving the world\033[0m\n"), std::string::npos)
        << console.text();
    EXPECT_FALSE(glfwWindowShouldClose(objects->engine->window()->handle()));
}

}  // namespace
