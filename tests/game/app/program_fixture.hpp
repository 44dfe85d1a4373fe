#pragma once
// The game program itself, as `main` builds and wires it, on the test display: the build's sample
// content, its client talking to the scripted game server on loopback, and a fake keyboard and
// mouse behind its window's input handler. A pass is one pass of the window's loop: the update,
// the render, the UI, then the key and mouse polling that reaches the program's handlers.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/game_program.hpp"
#include "game/net/message_ids.hpp"
#include "game/ui/widgets.hpp"
#include "tests/game/app/fake_input.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/temp_folder.hpp"

namespace app_test {

namespace net = quillmere::net;
using net::id_of;
using net::message_id;
using qm_test::payload;

class program_test : public ::testing::Test {
protected:
    // The hero of these tests: unit 7 of the server.
    static constexpr std::uint32_t hero_id = 7;

    void SetUp() override {
        fake_input::now() = {};
        // The program's user folder (saved sign-in token) is this test's own.
        keep_env("XDG_CONFIG_HOME", (folder.path() / "config").string());
        keep_env("APPDATA", (folder.path() / "config").string());
        keep_env("QM_TEST_INPUT", "");
        // The build's levels, and one more where players may fight each other, with a market
        // trader at its spawn.
        const std::filesystem::path levels = folder.path() / "levels";
        std::filesystem::create_directories(levels);
        for (const auto& entry : std::filesystem::directory_iterator("levels")) {
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), levels / entry.path().filename());
        }
        std::filesystem::create_directory_symlink(std::filesystem::absolute("levels/stages"), levels / "stages");
        make_pvp_copy(levels / "meadow.json", levels / "arena.json");

        quillmere::program_folders where;
        where.levels_folder = levels.string();
        where.data_pack = (folder.path() / "no-data.pak").string();
        where.assets_root = assets_root;
        where.settings_path = folder.write("user/settings.json", R"({"server_host": "127.0.0.1", "server_port": )" +
                                                                     std::to_string(server.port()) + more_settings + "}")
                                  .string();
        where.defaults_path = (folder.path() / "no-defaults.json").string();
        try {
            program = std::make_unique<quillmere::game_program>(where);
        } catch (const std::exception& e) {
            FAIL() << "the program did not start: " << e.what();
        }
        program->window->input()->set_device(fake_input::device());
        program->imgui->before_new_frame = [this] { feed_mouse(); };
        quillmere::ui::set_item_places(&places_);
        // Generous: a loaded two-core machine starts the program's threads late.
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(120)).has_value()) << "no hello";
    }

    void TearDown() override {
        quillmere::ui::set_item_places(nullptr);
        program.reset();
        for (const auto& [name, value] : saved_env_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    // One pass of the window loop.
    void pass(float dt = 1.0f / 30.0f) { program->window->pass(dt); }
    // Passes until `done`: at most `most` of them where a count matters, else for as long as a
    // loaded two-core machine may need (a count alone runs out early when passes are quick).
    bool passes_until(const std::function<bool()>& done, std::optional<int> most = std::nullopt) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (int i = 0; most ? i < *most : std::chrono::steady_clock::now() < until; ++i) {
            if (done()) return true;
            pass();
        }
        return done();
    }
    // Passes until the window's input queue has been taken whole, then two more: what the last
    // pass took has acted (a key, a click, a line sent) by the end of the pass after it. Events
    // given to the window reach the queue at the end of a pass.
    void passes_until_taken() {
        pass();
        ASSERT_TRUE(passes_until([&] { return program->window->input()->queued() == 0; }, 3000)) << "input left untaken";
        pass();
        pass();
    }
    // Passes until the client has decoded a marker sent after everything before it.
    void settle() {
        static std::uint32_t markers = 0;
        const std::string name = "marker " + std::to_string(++markers);
        server.send_frame(payload(id_of(message_id::guild_info)).str(name).u8(0).u16(0));
        ASSERT_TRUE(passes_until([&] { return program->client.guild().name == name; })) << "the marker never came";
        pass();
    }

    // Signed in, with one hero on the list: unit 5, a level 3 human warrior last in the meadow.
    void sign_in_with_hero(const std::string& hero_name) {
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        server.send_frame(hero_list(hero_name));
    }
    // The account's list of heroes: one, a level 3 human warrior last in the meadow, unit 5.
    static payload hero_list(const std::string& hero_name) {
        return payload(id_of(message_id::character_list))
            .u16(1)
            .u64(5)
            .str(hero_name)
            .str("humans")
            .str("meadow")
            .u16(3)
            .u64(0)
            .str("warrior")
            .str("")
            .u8(0)
            .str("")
            .u8(0)
            .str("");
    }

    // The line under the hero's name on the list of `hero_list`'s heroes; the chosen hero's lines
    // under the stage say it too.
    static constexpr const char* hero_card_line = "Level 3 Warrior of the Humans";
    static bool hero_list_shown() { return qm_test::find_all_drawn(hero_card_line).size() == 2; }
    // What the last frame drew, for a failure's message.
    static std::string last_frame_drew() { return "; drawn " + qm_test::drawn_text_dump().substr(0, 3000); }
    // Where the hero's card is drawn in the list, at the screen's left (the chosen hero's lines are
    // drawn further right); none when it is not.
    static std::optional<ImVec2> hero_card() {
        std::optional<ImVec2> at;
        for (const qm_test::drawn_text& line : qm_test::find_all_drawn(hero_card_line)) {
            if (!at || line.centre().x < at->x) at = line.centre();
        }
        return at;
    }

    // The keys are this test's alone, sent to its window whoever has the display's focus: a window
    // of a test beside it taking the focus would have ImGui let go of every key it holds (a Tab, a
    // Ctrl), and what follows would be typed on into another field. GLFW still lets go of the keys
    // the window holds, as it does for the display's own keyboard.
    void keys_of_this_test_alone() { glfwSetWindowFocusCallback(program->window->handle(), nullptr); }

    // Frames as a loaded machine draws them in software GL: ImGui's clock (its key repeats and
    // double clicks) moves `seconds` a frame. The keys and clicks are this test's alone: the
    // display is shared with the tests beside this one, whose windows take its focus, and ImGui
    // lets go of every key it holds when its window loses the focus.
    void slow_frames_of_this_test_alone(float seconds) {
        keys_of_this_test_alone();
        program->imgui->before_new_frame = [seconds, mouse = std::move(program->imgui->before_new_frame)] {
            if (mouse) mouse();
            ImGui::GetIO().DeltaTime = seconds;
        };
    }

    // Signed in (a game master, where asked), and the hero (a human of the calling) standing in the level.
    void enter_world(const std::string& calling = "warrior", const std::string& level = "meadow",
                     bool server_clock = false, bool game_master = false) {
        if (server_clock) {
            // A welcome naming the server's clock: 00:00 of the epoch shifted by 13:07.
            server.send_frame(payload(id_of(message_id::welcome)).u32(44).u64(0).u64(13 * 60 + 7));
        }
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(game_master ? 1 : 0));
        server.send_frame(payload(id_of(message_id::entered_world))
                              .u32(hero_id)
                              .u64(99)
                              .str("Hero")
                              .str("humans")
                              .str(calling)
                              .str(level)
                              .vec3(0, 0, 0)
                              .u8(0)
                              .u8(1));
        ASSERT_TRUE(passes_until([&] { return program->player && program->terrain && program->state.world_entered; }))
            << "the hero never entered " << level;
        pass();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }
    // As a player looks at a screen that came before acting on it: passes until the keys typed now
    // are taken as typed for it (a change of screen sets aside what the hand typed on without a pause).
    void look_at_the_screen() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (program->window->input()->setting_aside()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "keys are set aside for ever";
            pass();
        }
    }

    // Another player joining `distance` in front of the spawn (+z is behind the camera).
    void join(std::uint32_t id, const std::string& name, const std::string& calling, glm::vec3 at,
              const std::string& skin = "") {
        server.send_frame(payload(id_of(message_id::player_joined))
                              .u32(id)
                              .str(name)
                              .str("humans")
                              .vec3(at.x, at.y, at.z)
                              .f32(0.0f)
                              .f32(100.0f)
                              .f32(100.0f)
                              .str(calling)
                              .str("")
                              .u8(0)
                              .str("")
                              .u8(0)
                              .str("")
                              .u8(0)
                              .str(skin)
                              .u8(0)
                              .str(""));
    }
    // The player's statuses: each (kind, id) for a minute.
    void statuses(std::uint32_t id, const std::vector<std::pair<quillmere::status_kind, std::string>>& list) {
        payload m(id_of(message_id::player_statuses));
        m.u32(id).u8(static_cast<std::uint32_t>(list.size()));
        for (const auto& [kind, name] : list) {
            m.u8(static_cast<std::uint32_t>(kind)).f32(1.0f).f32(60.0f).u32(0).str(name).str(name).str("");
        }
        server.send_frame(m);
    }
    // A world event the server reports (kind 1 damage, 3 cast start or cancel, 4 level reached ...).
    void report_event(std::uint8_t kind, std::uint32_t source, std::uint32_t target, float amount,
                     const std::string& text) {
        server.send_frame(payload(id_of(message_id::world_event))
                              .u8(kind)
                              .u32(source)
                              .u32(target)
                              .f32(amount)
                              .str(text)
                              .vec3(0, 0, 0)
                              .f32(0.0f));
    }

    // A key pressed and let go, each seen by one poll.
    void tap(int key) {
        fake_input::now().keys.insert(key);
        pass();
        fake_input::now().keys.erase(key);
        pass();
    }
    // A left click at a point of the window, as the ImGui back end would report it: the pointer
    // comes to rest there, the button goes down, then up.
    void click(ImVec2 at) {
        mouse_at_ = at;
        mouse_down_ = false;
        pass();
        mouse_down_ = true;
        pass();
        mouse_down_ = false;
        pass();
    }
    // The middle of the toolkit's widget of that label where it was last drawn; none when it never was.
    std::optional<ImVec2> place_of(const std::string& label) const {
        const auto found = places_.find(label);
        if (found == places_.end()) return std::nullopt;
        return ImVec2(0.5f * (found->second.min.x + found->second.max.x), 0.5f * (found->second.min.y + found->second.max.y));
    }
    // Where the toolkit last drew each widget it names.
    const quillmere::ui::item_places& places() const { return places_; }
    // The mouse is the window's own again (real X events): the test's pointer no longer stands in
    // for it in ImGui's frames.
    void hands_off_the_mouse() { mouse_at_.reset(); }
    // The pointer comes to rest at a point of the window, no button down, for two passes (a
    // tooltip shows once its item has been hovered a frame).
    void hover(ImVec2 at) {
        mouse_at_ = at;
        mouse_down_ = false;
        pass();
        pass();
    }
    // The pointer over a point of the window, the wheel turned by `notches` (negative: down) in one pass.
    void scroll(ImVec2 at, float notches) {
        mouse_at_ = at;
        mouse_down_ = false;
        wheel_ = notches;
        pass();
    }
    // Where the caption is drawn once it stands still for a pass; none when it does not within a
    // few passes (a window shows from its second frame, once it knows its size).
    std::optional<ImVec2> steady_text(const std::string& caption) {
        std::optional<ImVec2> last;
        for (int i = 0; i < 10; ++i) {
            const auto found = qm_test::find_drawn(caption);
            if (found && last && found->centre().x == last->x && found->centre().y == last->y) return last;
            last = found ? std::optional<ImVec2>(found->centre()) : std::nullopt;
            pass();
        }
        return std::nullopt;
    }
    // Clicks the caption once it stands still; false when it is not drawn.
    bool click_text(const std::string& caption) {
        const auto at = steady_text(caption);
        if (!at) return false;
        click(*at);
        return true;
    }
    // The middle of the toolkit's widget of that label once it stands still; none when it is not
    // drawn within a few passes.
    // A panel that changes height moves its widgets a frame later (a line under them that came or
    // went): the place is the same in two frames running.
    std::optional<ImVec2> steady_place_of(const std::string& label) {
        std::optional<ImVec2> last;
        for (int i = 0; i < 10; ++i) {
            const auto found = places_.find(label);
            const bool drawn = found != places_.end() && found->second.frame >= ImGui::GetFrameCount() - 1;
            const std::optional<ImVec2> at = drawn ? place_of(label) : std::nullopt;
            if (at && last && at->x == last->x && at->y == last->y) return at;
            last = at;
            pass();
        }
        return std::nullopt;
    }
    // Clicks the toolkit's button of that label once it stands still (the buttons' font is not
    // read back as text); false when it is not drawn within a few passes.
    bool click_button(const std::string& label) {
        const auto at = steady_place_of(label);
        if (!at) return false;
        click(*at);
        return true;
    }

    // The next frame as drawn, before it is shown, written to screenshots/<name>.png.
    void screenshot(const std::string& name) {
        auto draw = program->window->on_frame;
        program->window->on_frame = [&] {
            if (draw) draw();
            const int width = program->window->width(), height = program->window->height();
            std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
            std::filesystem::create_directories("screenshots");
            stbi_flip_vertically_on_write(1);
            const std::string path = "screenshots/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4));
            stbi_flip_vertically_on_write(0);
        };
        pass();
        program->window->on_frame = std::move(draw);
    }

    qm_test::temp_folder folder;
    // Set before SetUp by a test that needs its own: the assets folder, and members added to the
    // player's settings file (each starting with a comma).
    std::string assets_root = "assets";
    std::string more_settings;
    qm_test::scripted_game_server server;
    std::unique_ptr<quillmere::game_program> program;

private:
    void keep_env(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    static void make_pvp_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::string text;
        {
            std::ifstream in(from);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const auto brace = text.find('{');
        ASSERT_NE(brace, std::string::npos);
        text.insert(brace + 1, R"("pvp": true,)");
        const auto name = text.find("\"name\": \"meadow\"");
        ASSERT_NE(name, std::string::npos);
        text.replace(name, 16, "\"name\": \"arena\"");
        const auto npcs = text.find("\"npcs\": [");
        ASSERT_NE(npcs, std::string::npos);
        text.insert(npcs + 9, R"({"id": "broker", "name": "Broker", "kind": "villager_rogue", "role": "market",
                                  "position": [0.0, 0.0, 4.0], "reach": 4.0},)");
        std::ofstream(to) << text;
    }
    void feed_mouse() {
        if (!mouse_at_) return;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = *mouse_at_;
        io.MouseDown[0] = mouse_down_;
        io.MouseWheel += wheel_;
        wheel_ = 0.0f;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    quillmere::ui::item_places places_;
    std::optional<ImVec2> mouse_at_;
    float wheel_ = 0.0f;
    bool mouse_down_ = false;
};

}  // namespace app_test
