// A defaults file beside the program points this run at its server; an option the player then
// changes in the game is saved with the player's own addresses, never the defaults file's.
#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/settings.hpp"
#include "tests/game/app/wired_windows.hpp"

namespace {

using namespace quillmere;

using app_test::wired_windows;

TEST_F(wired_windows, an_option_changed_in_game_saves_the_players_addresses_not_the_defaults_files) {
    // The player's file and a packager's (or the demo's) defaults file, read as main reads them.
    objects->folder.write("user/settings.json",
                          R"({"server_host": "play.example", "server_port": 9100, "site_url": "https://mine.example",)"
                          R"( "max_fps": 30})");
    const auto defaults = objects->folder.write(
        "settings.default.json",
        R"({"server_host": "127.0.0.1", "server_port": 40123, "site_url": "http://127.0.0.1:40124", "find_server": true})");
    objects->settings = read_settings(objects->settings_path);
    ASSERT_TRUE(overlay_default_settings(objects->settings, defaults.string()));
    // This run goes where the defaults file says.
    EXPECT_EQ(objects->settings.server_host, "127.0.0.1");
    EXPECT_EQ(objects->settings.server_port, 40123);
    EXPECT_EQ(objects->settings.site_url, "http://127.0.0.1:40124");
    EXPECT_TRUE(objects->settings.find_server);

    // In the world, Options, Keys: the first bar slot waits for a key and the key chain hands it Q;
    // the next frame's UI saves the change.
    use_front_screen();
    playing = true;
    enter_level();
    menus.menu.set_open(true);
    menus.menu.show_options(true);
    menus.menu.press_key_row(0);
    ASSERT_TRUE(objects->seams.windows.capturing_key());
    objects->seams.windows.rebind_key('Q');
    objects->seams.menu.mentor_near = [] { return false; };
    draw_frame_ui(objects->game);

    const settings saved = read_settings(objects->settings_path);
    EXPECT_EQ(saved.keys.count("slot_1"), 1u) << "the change was not saved";
    EXPECT_EQ(saved.max_fps, 30);
    EXPECT_EQ(saved.server_host, "play.example");
    EXPECT_EQ(saved.server_port, 9100);
    EXPECT_EQ(saved.site_url, "https://mine.example");
    // The run still goes where it went.
    EXPECT_EQ(objects->settings.server_port, 40123);
}

}  // namespace
