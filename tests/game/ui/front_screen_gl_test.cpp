// The front screen drawn for real while the client is still reaching the world (the website has
// not yet told it where the server is): saved as screenshots/front_screen_connecting.png.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "game/net/client.hpp"
#include "game/ui/front_screen.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace {

namespace net = quillmere::net;

TEST(front_screen_gl, shows_reaching_the_world_while_the_server_is_looked_up) {
    // An empty user folder: no saved token starts a sign-in of its own.
    qm_test::temp_folder folder;
    std::optional<std::string> saved;
    if (const char* old = std::getenv("APPDATA")) saved = old;
    ::setenv("APPDATA", folder.str().c_str(), 1);

    qm_test::gl_context gl(1280, 800);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl);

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
    }
    client.stop();

    if (saved)
        ::setenv("APPDATA", saved->c_str(), 1);
    else
        ::unsetenv("APPDATA");
}

}  // namespace
