#pragma once
// The game program with a hero in the world, typed at as a loaded machine draws it: a few frames a
// second by ImGui's clock, real X key events from a quick hand, many of them between two passes.
// The hero is a magician whose first bar slots hold spells on itself, so a bar key would cast; what
// the client sends and what a game key would change locally can be read back.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/input.hpp"
#include "game/net/message_ids.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/support/typing_hand.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_keys.hpp"

namespace app_test {

class keys_test : public program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(as_the_game_starts());
        slow_frames_of_this_test_alone(0.4f);
        enter_world("magician");
        server.send_frame(experience_with_bar("mana_shield,second_wind"));
        settle();
        ASSERT_TRUE(click_button("Off we go")) << "the release notes close first";
        for (int i = 0; i < 3; ++i) pass();
    }

    // The experience report that also carries the action bar.
    static payload experience_with_bar(const std::string& bar) {
        payload m(id_of(message_id::experience_gained));
        m.u64(0).u64(0).u8(1).u64(100).u64(0).u8(0).u8(0).str("").str("").str(bar).u64(0);
        return m;
    }
    // The server puts the hero (unit 7, a human magician) into a level: a level this client lacks
    // sends it back to the hero list.
    static payload entered_world(const std::string& level) {
        return payload(id_of(message_id::entered_world))
            .u32(hero_id).u64(99).str("Hero").str("humans").str("magician").str(level).vec3(0, 0, 0).u8(0).u8(1);
    }
    // The server's word that the hero travels to a level.
    static payload travelled_to(const std::string& level) {
        return payload(id_of(message_id::travelled)).str(level).u8(0).u8(0).u8(1);
    }
    // The server's word, received by the client and read by the next pass's update: what waits in
    // the window's queue by then waits before the change it brings.
    void server_says(const payload& m) {
        server.send_frame(m);
        ASSERT_TRUE(qm_test::wait_until([&] { return program->client.inbound_bytes() > 0; }, std::chrono::seconds(60)))
            << "the client never received the server's word";
    }
    void wait_for_level(const std::string& name) {
        ASSERT_TRUE(passes_until([&] { return program->session.level.name == name; })) << "never entered " << name;
    }

    // Every frame the client sent from now on, up to a marker: "chat TEXT" for a line, the
    // message's name for anything else; the hero's position reports left out.
    std::vector<std::string> all_sent() {
        program->client.send_guild_leave();
        std::vector<std::string> got;
        for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
            if (*f == quillmere::net::byte_vector{id_of(message_id::guild_leave)}) return got;
            if (f->at(0) == id_of(message_id::move)) continue;
            if (f->at(0) == id_of(message_id::chat)) {
                got.push_back("chat " + std::string(f->begin() + 6, f->end()));
                continue;
            }
            const auto* known = quillmere::net::find_message(f->at(0));
            got.emplace_back(known ? std::string(known->name) : "message " + std::to_string(f->at(0)));
        }
        ADD_FAILURE() << "the marker never came";
        return got;
    }

    // Once the program is made, before its first pass: what the hand does as the game starts.
    virtual void as_the_game_starts() {}

    // Real clicks from here on (the test's pointer would hold ImGui's left button up), and the
    // keyboard and mouse the display's own, as in the game: a key or button the hand holds is down
    // until X says it was let go of, or until GLFW lets go of it as another test's window takes the
    // focus (a fake device would go on holding it, and the key would be pressed anew for the screen
    // after). The account has its heroes, for the hero list the world gives way to.
    void real_hands_and_a_hero_list() {
        hands_off_the_mouse();
        program->window->input()->set_device(orv::input_device::glfw());
        keys_of_this_test_alone();
        server.send_frame(hero_list("Hero"));
        ASSERT_NO_FATAL_FAILURE(settle());
    }

    // The hand's own time passes: `seconds` by GLFW's clock.
    static void wait_seconds(double seconds) {
        const double until = glfwGetTime() + seconds;
        while (glfwGetTime() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Passes until one whose frame is to be drawn slowly, as `slow` says as it begins to draw: it
    // takes `seconds`, as on a loaded machine, and the hand does `midway` (if anything) that far
    // through it (a fraction), before the frame shows. False when none came.
    bool slow_frame_when(const std::function<bool()>& slow, double seconds, const std::function<void()>& midway = {},
                         double at = 0.6) {
        auto& render = program->window->on_render;
        const std::function<void()> draw = render;
        bool drawn = false;
        render = [&] {
            if (!drawn && slow()) {
                drawn = true;
                wait_seconds(at * seconds);
                if (midway) midway();
                wait_seconds((1.0 - at) * seconds);
            }
            if (draw) draw();
        };
        const bool came = passes_until([&] { return drawn; });
        render = draw;
        return came;
    }
    // The next pass's frame drawn slowly.
    void slow_pass(double seconds, const std::function<void()>& midway = {}, double at = 0.6) {
        ASSERT_TRUE(slow_frame_when([] { return true; }, seconds, midway, at));
    }

    // What a game key would change, apart from what reaches the server.
    struct acted {
        bool bag, skills, whole_map, guild, market, menu, lights, travelling, autorun;
        std::uint32_t bar_page;
        bool operator==(const acted&) const = default;
    };
    acted what_keys_acted_on() {
        auto& w = program->seams.windows;
        const auto& s = program->state;
        return {w.bag.is_open(), w.skills.is_open(), w.whole_map.is_open(), w.guild.is_open(), w.market.is_open(),
                w.game_menu.is_open(), s.lights_on, s.travelling, s.autorun, s.bar_page};
    }

    // A hand typing `keys` as real X key events, three keys between two passes (about ten keys a
    // second against three frames a second), going on without a pause however slowly the passes
    // come; then passes until all is taken.
    void type_slowly(const char* keys) {
        const std::vector<qm_test::hand_event> hand = qm_test::typing_hand(keys, qm_test::hand_style::taps);
        const std::span<const qm_test::hand_event> all(hand);
        for (std::size_t from = 0; from < all.size(); from += 6) {
            if (from > 0) qm_test::x_hand_goes_on();
            ASSERT_TRUE(qm_test::as_x_keys(program->window->handle(), all.subspan(from, std::min<std::size_t>(6, all.size() - from))))
                << "no X display to send keys through";
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // The hand's keys between two passes, as real X key events; the pass after this one reads them.
    void keys(const std::vector<qm_test::hand_event>& hand) {
        ASSERT_TRUE(qm_test::as_x_keys(program->window->handle(), hand)) << "no X display to send keys through";
    }
    void keys(const char* typed) { keys(qm_test::typing_hand(typed, qm_test::hand_style::taps)); }
};

}  // namespace app_test
