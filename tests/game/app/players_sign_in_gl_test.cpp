// The player's own sign-in outranks the saved token's refresh the game starts for them, in the game
// program as main wires it, with real X keys and clicks: a token saved by an earlier remembered
// sign-in, the world down at the start and the website slow to refresh the token, and the player
// typing a name and password, clearing "Remember me", trying again and signing in at once. Whichever answer comes first, the server gets the player's sign-in
// alone and the token file is gone, so the next start signs nobody in by itself.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/input.hpp"
#include "game/net/sign_in_token.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/support/typing_hand.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_keys.hpp"
#include "tools/base64.hpp"
#include "tools/test_website.hpp"

namespace {

using namespace std::chrono_literals;
using quillmere::net::id_of;
using quillmere::net::message_id;

// A sign-in token of `subject` that lives an hour from now.
std::string token_of(const std::string& subject) {
    using quillmere::tools::base64url;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return base64url(R"({"alg":"HS256"})") + "." + base64url(R"({"sub":")" + subject + R"(","exp":)" + std::to_string(now + 3600) + "}") +
           ".sig";
}

class players_sign_in : public app_test::program_test {
protected:
    void SetUp() override {
        const auto held = [](std::atomic<bool>& gate, const std::string& token) {
            return [&gate, token](const qm_test::recorded_request&) {
                qm_test::wait_until([&] { return gate.load(); }, 60s, 5ms);
                return qm_test::website_answer::json(R"({"token":")" + token + R"("})");
            };
        };
        site.on("POST", "/game/token/refresh", held(refresh_gate, refreshed));
        site.on("POST", "/game/password-sign-in", held(password_gate, by_password));
        more_settings = R"(, "site_url": ")" + site.url() + R"(")";
        program_test::SetUp();
        if (HasFatalFailure()) return;
        // Saved by an earlier start, where the player was remembered.
        quillmere::net::save_token(token_of("saved"));
        hands_off_the_mouse();
        program->window->input()->set_device(orv::input_device::glfw());
        keys_of_this_test_alone();
    }
    void TearDown() override {
        refresh_gate = true;
        password_gate = true;
        program_test::TearDown();
    }

    // A click at a point of the window, from the hand's time on.
    void click_at(ImVec2 at) {
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        const unsigned long t = qm_test::x_hand_time();
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, t}, {x, y, false, t + 40}}))
            << "no X display to click through";
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // Keys at 150 ms a key, each read by the pass after it.
    void typed(const char* keys) {
        for (const qm_test::x_key& k : qm_test::paced_strokes(keys, qm_test::x_hand_time(), 150)) {
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {k})) << "no X display to send keys through";
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // The texts of the login-token messages the server got, up to a marker the client sends after
    // them.
    std::vector<std::string> tokens_sent() {
        program->client.send_guild_leave();
        std::vector<std::string> got;
        for (auto f = server.next_frame(60s); f; f = server.next_frame(60s)) {
            if (*f == quillmere::net::byte_vector{id_of(message_id::guild_leave)}) return got;
            if (f->at(0) != id_of(message_id::login_token)) continue;
            quillmere::net::message_reader in(*f);
            got.push_back(in.get_string());
        }
        ADD_FAILURE() << "the marker never came";
        return got;
    }

    // The world is down as the game starts; the player types a name and password, clears "Remember
    // me", presses "Try again" (the saved token's refresh starts as the connection comes) and then
    // "Sign in" at once; `first` answers, then the other.
    void sign_in_with_the_refresh_under_way(std::atomic<bool>& first, std::atomic<bool>& then) {
        // Down before the game's first frame, so the saved token is first looked at once "Try again"
        // has connected.
        server.close_client();
        ASSERT_TRUE(qm_test::wait_until([&] {
            const auto s = program->client.state();
            return s == quillmere::net::connection_state::offline || s == quillmere::net::connection_state::failed;
        }, 60s)) << "the connection never dropped";
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_FALSE(program->front.refresh_task_running());
        const std::optional<ImVec2> name = steady_place_of("##name");
        ASSERT_TRUE(name) << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(click_at(*name));
        ASSERT_NO_FATAL_FAILURE(typed("demo\tdemo"));
        ASSERT_TRUE(qm_test::find_drawn("****")) << "the password typed after Tab is not in its field" << last_frame_drew();
        const std::optional<ImVec2> remember = steady_text("Remember me");
        ASSERT_TRUE(remember) << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(click_at(*remember));
        ASSERT_FALSE(program->front.remember_me()) << "the click did not clear Remember me";
        const std::optional<ImVec2> try_again = steady_place_of("Try again");
        ASSERT_TRUE(try_again) << last_frame_drew();
        const std::size_t connections = server.connection_count();
        ASSERT_NO_FATAL_FAILURE(click_at(*try_again));
        ASSERT_TRUE(server.wait_for_client(connections + 1, 60s)) << "Try again did not reconnect";
        ASSERT_TRUE(server.next_frame(60s).has_value()) << "no hello";
        // The refresh is held for as long as the website takes: well within its own time-out of six
        // seconds, the player's click comes.
        ASSERT_TRUE(passes_until([&] { return program->front.refresh_task_running(); })) << "the saved token was not refreshed";
        const std::optional<ImVec2> sign_in = steady_place_of("Sign in");
        ASSERT_TRUE(sign_in) << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(click_at(*sign_in));
        ASSERT_TRUE(program->front.password_task_running()) << "the click on Sign in started nothing" << last_frame_drew();

        first = true;
        ASSERT_TRUE(passes_until([&] { return program->front.sign_in_sent() || program->front.dropped_tasks() == 0; }));
        then = true;
        ASSERT_TRUE(passes_until([&] {
            return program->front.sign_in_sent() && !program->front.refresh_task_running() &&
                   !program->front.password_task_running() && program->front.dropped_tasks() == 0;
        })) << "the answers never came";
        for (int i = 0; i < 3; ++i) pass();
        EXPECT_EQ(tokens_sent(), std::vector<std::string>{by_password}) << "signed in with another than the player's sign-in";
        EXPECT_EQ(quillmere::net::load_token(), "") << "the player asked not to be remembered";
        EXPECT_FALSE(std::filesystem::exists(quillmere::net::token_path()));
    }

    const std::string refreshed = token_of("refreshed");
    const std::string by_password = token_of("by-password");
    // Outlive the website's threads that look at them.
    std::atomic<bool> refresh_gate{false};
    std::atomic<bool> password_gate{false};
    qm_test::test_website site;
};

TEST_F(players_sign_in, the_players_sign_in_outranks_the_saved_tokens_refresh_that_answers_first) {
    ASSERT_NO_FATAL_FAILURE(sign_in_with_the_refresh_under_way(refresh_gate, password_gate));
}

TEST_F(players_sign_in, the_players_sign_in_outranks_the_saved_tokens_refresh_that_answers_later) {
    ASSERT_NO_FATAL_FAILURE(sign_in_with_the_refresh_under_way(password_gate, refresh_gate));
    // The server signs the player in, the hero list shows; then the connection drops, and the
    // sign-in screen is back: nothing signs in by itself, nor puts the token back.
    sign_in_with_hero("Hero");
    ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    server.close_client();
    ASSERT_TRUE(passes_until([&] {
        const auto s = program->client.state();
        return s == quillmere::net::connection_state::offline || s == quillmere::net::connection_state::failed;
    })) << "the connection never dropped";
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(quillmere::net::load_token(), "");
}

}  // namespace
