// The front screen drawn for real while the client is still reaching the world (the website has
// not yet told it where the server is): saved as screenshots/front_screen_connecting.png.
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/render/renderer_3d.hpp"
#include "game/content/wardrobe.hpp"
#include "game/net/client.hpp"
#include "game/ui/character_stage.hpp"
#include "game/ui/front_screen.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "platform/web_page.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/game/ui/sample_assets.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_fonts.hpp"
#include "tools/test_website.hpp"

namespace {

namespace net = quillmere::net;

// APPDATA points at an empty folder for the object's lifetime.
// The body of a framed button as drawn: a pixel a quarter in from its left, halfway down (away
// from its caption).
qm_test::rgba button_body(const qm_test::gl_context& gl, const quillmere::ui::item_places& places, const char* label) {
    const auto found = places.find(label);
    EXPECT_NE(found, places.end()) << label;
    if (found == places.end()) return {};
    const quillmere::ui::item_place& p = found->second;
    return gl.pixel(static_cast<int>(p.min.x + (p.max.x - p.min.x) / 4), static_cast<int>((p.min.y + p.max.y) / 2));
}

struct empty_user_folder {
    empty_user_folder() {
        if (const char* old = std::getenv("APPDATA")) saved = old;
        ::setenv("APPDATA", folder.str().c_str(), 1);
    }
    ~empty_user_folder() {
        if (saved)
            ::setenv("APPDATA", saved->c_str(), 1);
        else
            ::unsetenv("APPDATA");
    }
    qm_test::temp_folder folder;
    std::optional<std::string> saved;
};

TEST(front_screen_gl, shows_reaching_the_world_while_the_server_is_looked_up) {
    // An empty user folder: no saved token starts a sign-in of its own.
    const empty_user_folder user;

    qm_test::gl_context gl(1280, 800);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl);
    quillmere::ui::item_places places;
    quillmere::ui::set_item_places(&places);

    qm_test::test_website site;
    qm_test::website_answer never;
    never.silent = true;
    site.on("/game/server.json", never);
    net::client client;
    client.set_server_lookup_url(site.url() + "/game/server.json");
    client.connect("127.0.0.1", 1);
    {
        quillmere::front_screen screen(client, "");
        screen.set_site_url(site.url());
        ASSERT_EQ(client.state(), net::connection_state::connecting);

        // ImGui logs the texts a window draws and hands them to the clipboard when the window ends;
        // a new window shows its items from its second frame.
        static std::string drawn;
        ui.frames(2, [&] {
            drawn.clear();
            ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { drawn += text; };
            ImGui::LogToClipboard();
            screen.draw({1280.0f, 800.0f});
            ImGui::LogFinish();
        });
        EXPECT_NE(drawn.find("Reaching the world..."), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find("Cannot reach the world."), std::string::npos);
        EXPECT_FALSE(qm_test::save_screenshot(gl, "front_screen_connecting").empty());
        // Not connected yet: the browser's sign-in is off, and looks it (grey, not gold-brown).
        const qm_test::rgba body = button_body(gl, places, "Sign in with your browser");
        EXPECT_LT(std::abs(body.r - body.b), 30) << int(body.r) << " " << int(body.g) << " " << int(body.b);
    }
    client.stop();
    quillmere::ui::set_item_places(nullptr);

}

// Signed in on the scripted server, its two heroes coming a few frames later, the chosen one on
// the character stage (dressed from the sample content); then the new-hero form. Saved as
// screenshots.
TEST(front_screen_gl, the_hero_screen_shows_the_chosen_hero_on_its_stage_and_the_new_hero_form) {
    const empty_user_folder user;

    qm_test::gl_context gl(1280, 800);
    ASSERT_TRUE(gl.ok());
    const qm_test::sample_assets sample;
    const std::string& assets = sample.assets;
    quillmere::wardrobe clothes(assets);
    const auto shader = sample.default_shader();
    {
        quillmere::character_stage stage(std::make_shared<orv::renderer_3d>(nullptr), shader, &clothes, assets);
        qm_test::imgui_gl_harness ui(gl, {12, 12, 16, 255});
        qm_test::scripted_game_server server;
        net::client client;
        quillmere::front_screen screen(client, "");
        screen.set_stage(&stage);
        screen.set_server(server.host(), server.port());
        client.connect(server.host(), server.port());
        ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == net::connection_state::connected; }));
        const auto feed = [&](const qm_test::payload& p) {
            client.push_inbound(p.b);
            client.update_from_server();
        };
        const auto draw = [&] { screen.draw({1280.0f, 800.0f}); };
        // Signed in, the heroes not come yet: the form for a first hero is open meanwhile, and gives
        // way to the list when it comes.
        feed(qm_test::payload(66).u64(1).str("acct").u8(0));
        ui.frames(2, draw);
        EXPECT_TRUE(screen.creating());
        qm_test::payload list(67);
        list.u16(2);
        list.u64(10).str("Ann").str("humans").str("frost_peak-east").u16(10).u64(0).str("warrior").str("").u8(0).str("").u8(0).str("");
        list.u64(11).str("Grub").str("smorcs").str("meadow").u16(3).u64(0).str("rogue").str("").u8(0).str("").u8(0)
            .str("");
        feed(list);
        ui.frames(3, draw);
        EXPECT_FALSE(screen.creating()) << "the form stayed over the list";
        ASSERT_NE(stage.avatar(), nullptr) << "the chosen hero stands on the stage";
        EXPECT_EQ(stage.class_name(), "warrior");
        EXPECT_FALSE(qm_test::save_screenshot(gl, "front_screen_heroes").empty());
        // The stage (centred, from 15% of the height) shows more than the dark background.
        int lit = 0;
        for (int y = 140; y < 520; y += 2)
            for (int x = 400; x < 880; x += 2) {
                const auto p = gl.pixel(x, y);
                if (p.r + p.g + p.b > 150) ++lit;
            }
        EXPECT_GT(lit, 100);

        screen.select_hero(1);
        ui.frames(2, draw);
        EXPECT_EQ(stage.class_name(), "rogue");
        EXPECT_EQ(stage.side_name(), "smorcs");

        // An empty list opens the form; the stage shows the form's hero.
        qm_test::payload empty(67);
        empty.u16(0);
        feed(empty);
        ui.frames(3, draw);
        EXPECT_TRUE(screen.creating());
        EXPECT_EQ(stage.class_name(), "magician");
        EXPECT_FALSE(qm_test::save_screenshot(gl, "front_screen_new_hero").empty());
        client.stop();
    }
    quillmere::release_skin_models();
}

// A minimised window hands the screen a size of 0 x 0: the credentials, the hero screen and the
// new-hero form each draw that frame without a preview or a widget of no size, and whole again
// once the window is back. The hero has a long name, cut under the stage (in the UI's font
// set, stood in by DejaVu): saved as screenshots/front_screen_long_name.png.
TEST(front_screen_gl, each_screen_draws_a_frame_at_no_size_and_a_long_name_is_cut) {
    const empty_user_folder user;

    qm_test::gl_context gl(1280, 800);
    ASSERT_TRUE(gl.ok());
    const qm_test::sample_assets sample;
    quillmere::wardrobe clothes(sample.assets);
    const auto shader = sample.default_shader();
    qm_test::temp_folder fonts;
    qm_test::write_test_ui_fonts(fonts);
    {
        quillmere::character_stage stage(std::make_shared<orv::renderer_3d>(nullptr), shader, &clothes, sample.assets);
        qm_test::imgui_gl_harness ui(gl, {12, 12, 16, 255});
        quillmere::ui::fonts() = {};
        quillmere::ui::load_fonts(fonts.str());
        quillmere::ui::apply_theme();
        qm_test::scripted_game_server server;
        net::client client;
        quillmere::front_screen screen(client, "");
        screen.set_stage(&stage);
        client.connect(server.host(), server.port());
        ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == net::connection_state::connected; }));
        const auto serve = [&](const qm_test::payload& p, const std::function<bool()>& done) {
            server.send_frame(p.b);
            return qm_test::wait_until([&] {
                client.update_from_server();
                return done();
            });
        };
        const auto draw = [&] { screen.draw({1280.0f, 800.0f}); };
        const auto minimised_frame = [&] {
            ui.io().DisplaySize = ImVec2(0, 0);
            ui.frame([&] { screen.draw({0.0f, 0.0f}); });
            ui.io().DisplaySize = ImVec2(1280, 800);
        };

        minimised_frame();
        ui.frames(2, draw);

        ASSERT_TRUE(serve(qm_test::payload(66).u64(1).str("acct").u8(0),
                          [&] { return client.state() == net::connection_state::logged_in; }));
        qm_test::payload list(67);
        list.u16(2);
        list.u64(10).str("Bartholomew Quillfeather the Unreasonably Long-Named, Warden of the Western Marches")
            .str("humans").str("the_grand_halls_of_the_sunken_kings_beyond_the_river").u16(10).u64(0).str("warrior")
            .str("").u8(0).str("").u8(0).str("");
        list.u64(11).str("Grub").str("smorcs").str("meadow").u16(3).u64(0).str("rogue").str("").u8(0).str("").u8(0).str("");
        ASSERT_TRUE(serve(list, [&] { return client.characters().size() == 2; }));
        minimised_frame();
        EXPECT_EQ(stage.avatar(), nullptr) << "no room, no preview";
        ui.frames(3, draw);
        EXPECT_NE(stage.avatar(), nullptr) << "the preview is back with the window";
        EXPECT_FALSE(qm_test::save_screenshot(gl, "front_screen_long_name").empty());

        ASSERT_TRUE(serve(qm_test::payload(67).u16(0), [&] { return client.characters().empty(); }));
        minimised_frame();
        ui.frames(2, draw);
        EXPECT_TRUE(screen.creating());
        client.stop();
    }
    quillmere::ui::fonts() = {};
    quillmere::release_skin_models();
}

// No browser would open: the sign-in address, and the sign-up page, show as one line the player
// can select and copy, not as a warning broken inside the host name. Saved as
// screenshots/front_screen_no_browser_sign_in.png and screenshots/front_screen_no_browser.png.
TEST(front_screen_gl, without_a_browser_the_addresses_show_as_lines_to_copy) {
    const empty_user_folder user;
    qm_test::gl_context gl(1280, 800);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl, {12, 12, 16, 255});
    if (std::filesystem::exists("assets/ui/fonts")) {
        quillmere::ui::load_fonts_within("assets", 4096);
        quillmere::ui::apply_theme();
        ui.rebuild_fonts();
    }
    quillmere::ui::item_places places;
    quillmere::ui::set_item_places(&places);
    bool opens = false;
    std::vector<std::string> asked;
    auto previous = quillmere::platform::set_web_page_opener([&](const std::string& address) {
        asked.push_back(address);
        return opens;
    });

    qm_test::scripted_game_server server;
    net::client client;
    {
        quillmere::front_screen screen(client, "");
        screen.set_site_url("https://q.example/");
        client.connect(server.host(), server.port());
        ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == net::connection_state::connected; }));
        const auto draw = [&] { screen.draw({1280.0f, 800.0f}); };
        const auto centre = [&](const char* label) {
            const auto found = places.find(label);
            EXPECT_NE(found, places.end()) << label;
            return found == places.end() ? ImVec2(-1, -1)
                                         : ImVec2((found->second.min.x + found->second.max.x) / 2,
                                                  (found->second.min.y + found->second.max.y) / 2);
        };
        ui.frames(3, draw);
        const qm_test::rgba body = button_body(gl, places, "Sign in with your browser");  // connected: on
        EXPECT_GT(body.r - body.b, 60) << int(body.r) << " " << int(body.g) << " " << int(body.b);
        ui.click(centre("Sign in with your browser"), draw);
        ASSERT_EQ(asked.size(), 1u);
        const std::string address = asked[0];
        ui.frames(3, draw);
        EXPECT_TRUE(qm_test::was_drawn("No browser would open. Open this address in one:"));
        // Its start on one line, in the body colour, not as a warning.
        const auto shown = qm_test::find_drawn(address.substr(0, 24));
        ASSERT_TRUE(shown) << qm_test::drawn_text_dump();
        EXPECT_LT(shown->max.y - shown->min.y, 30.0f);
        EXPECT_NE(shown->colour, quillmere::ui::warning_color(1.0f));

        ui.click(centre("Copy##sign_in_address"), draw);
        EXPECT_EQ(ImGui::GetClipboardText(), address);
        EXPECT_FALSE(qm_test::save_screenshot(gl, "front_screen_no_browser_sign_in").empty());
        // The line itself: a click selects it all, and Ctrl+C copies it.
        ImGui::SetClipboardText("");
        ui.click(centre("##sign_in_address"), draw);
        ui.key_down(GLFW_KEY_LEFT_CONTROL);
        ui.key_down(GLFW_KEY_C);
        ui.frame(draw);
        ui.key_up(GLFW_KEY_C);
        ui.key_up(GLFW_KEY_LEFT_CONTROL);
        ui.frame(draw);
        EXPECT_EQ(ImGui::GetClipboardText(), address);

        // "I need an account" opens the sign-up page, or shows it to copy when it cannot.
        ui.click(centre("Cancel"), draw);
        ui.frames(2, draw);
        ui.click(centre("I need an account"), draw);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1], "https://q.example/accounts/signup/");
        ui.frames(2, draw);
        EXPECT_TRUE(qm_test::was_drawn("No browser would open. The sign-up page is at:"));
        ui.click(centre("Copy##signup_address"), draw);
        EXPECT_EQ(ImGui::GetClipboardText(), asked[1]);
        EXPECT_FALSE(qm_test::save_screenshot(gl, "front_screen_no_browser").empty());
        opens = true;
        ui.click(centre("I need an account"), draw);
        ui.frames(2, draw);
        EXPECT_EQ(asked.size(), 3u);
        EXPECT_FALSE(qm_test::was_drawn("The sign-up page is at:")) << "opened: nothing to copy";
        client.stop();
    }
    quillmere::platform::set_web_page_opener(std::move(previous));
    quillmere::ui::set_item_places(nullptr);
}

}  // namespace
