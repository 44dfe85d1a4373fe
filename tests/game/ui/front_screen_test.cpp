// The front screen's sign-in and hero rules against a real client on the scripted game server,
// with website calls answered by the test website.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <imgui_internal.h>

#include "game/net/client.hpp"
#include "game/net/message_ids.hpp"
#include "game/net/sign_in_token.hpp"
#include "game/net/steam_session.hpp"
#include "game/ui/front_screen.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/fake_steam_api.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/immutable_folder.hpp"
#include "tests/support/refusing_folder.hpp"
#include "tests/support/signing_browser.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/test_website.hpp"

namespace {

using namespace std::chrono_literals;
namespace net = quillmere::net;
using qm_test::payload;
using qm_test::wait_until;

std::string base64url(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : in) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            out += abc[(value >> (bits - 6)) & 63];
            bits -= 6;
        }
    }
    if (bits > 0) out += abc[(value << (6 - bits)) & 63];
    return out;
}

// A token that expires `seconds` from now. One whose life is near the minute the screen asks
// for is made at the start of a second: expiry is counted in whole seconds, so a second ending
// between making the token and the screen's look at it would take one off its life.
std::string token_expiring_in(std::int64_t seconds, const std::string& subject = "ann") {
    using clock = std::chrono::system_clock;
    while (seconds < 120 && clock::now().time_since_epoch() % std::chrono::seconds{1} > 50ms)
        std::this_thread::sleep_for(5ms);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
    return base64url(R"({"alg":"HS256"})") + "." +
           base64url(R"({"sub":")" + subject + R"(","exp":)" + std::to_string(now + seconds) + "}") + ".sig";
}

// The row's file (if it names one) made immutable until `undo` goes; false, said as the row
// skipped, where the file system or user cannot.
template <class Row>
bool made_immutable(const std::filesystem::path& folder, const Row& r, std::optional<qm_test::mutable_again>& undo) {
    if (!r.immutable) return true;
    const std::filesystem::path fixed = folder / r.immutable;
    if (const int error = qm_test::set_immutable(fixed, true); error != 0) {
        std::cout << "skipped " << r.what << ": " << std::error_code(error, std::generic_category()).message() << "\n";
        return false;
    }
    undo.emplace(fixed);
    return true;
}

class front_screen_rules : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("APPDATA")) saved_ = old;
        ::setenv("APPDATA", folder_.str().c_str(), 1);
    }
    void TearDown() override {
        screen_.reset();
        if (saved_)
            ::setenv("APPDATA", saved_->c_str(), 1);
        else
            ::unsetenv("APPDATA");
    }

    // Makes the screen (after any token is saved) and connects.
    void start() {
        screen_.emplace(client, "");
        screen_->set_site_url(site.url());
        screen_->set_server(server.host(), server.port());
        client.connect(server.host(), server.port());
        ASSERT_TRUE(wait_until([&] { return client.state() == net::connection_state::connected; }));
        ASSERT_TRUE(server.next_frame().has_value());  // hello
    }
    void frame() {
        client.update_from_server();
        ui.frame([&] { screen_->draw({1280, 800}); });
    }
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        return wait_until([&] {
            frame();
            return done();
        }, timeout);
    }
    void feed(const net::byte_vector& message) {
        client.push_inbound(message);
        client.update_from_server();
    }
    // The server sends a message over the connection; frames run until `done` holds.
    bool serve(const payload& message, const std::function<bool()>& done) {
        server.send_frame(message.b);
        return frames_until(done);
    }
    void draw() { screen_->draw({1280, 800}); }
    // The server accepts the login and sends the account's heroes, as it does, in one go. The
    // screen is drawn only once both are in (a frame between them, which a loaded machine's
    // socket thread leaves room for, finds an account without heroes and opens the new-hero
    // form), and then twice: its windows have their places from their second frame.
    bool log_in_with(const payload& heroes, std::size_t count) {
        server.send_frame(payload(66).u64(1).str("acct").u8(0).b);
        server.send_frame(heroes.b);
        if (!wait_until([&] {
                client.update_from_server();
                return client.state() == net::connection_state::logged_in && client.characters().size() == count;
            }))
            return false;
        frame();
        frame();
        return true;
    }
    // The credentials form as the player fills it: a name (unless null), the password, then a
    // click on "Sign in".
    void sign_in_through_the_form(const char* login, const char* password) {
        const auto body = [&] { draw(); };
        frame();
        frame();  // the window has its place from its second frame
        if (login) {
            ui.click(find_item("##credentials", "##name"), body);
            ui.type(login);
            frame();
        }
        ui.click(find_item("##credentials", "##password"), body);
        ui.type(password);
        frame();
        ui.click(find_item("##credentials", "Sign in"), body);
    }
    bool lost() const {
        return client.state() == net::connection_state::offline || client.state() == net::connection_state::failed;
    }
    // The connection drops; the player presses "Try again", and the server hears the game's hello.
    void lose_the_connection_and_try_again() {
        const auto body = [&] { draw(); };
        const std::size_t connections = server.connection_count();
        server.close_client();
        ASSERT_TRUE(frames_until([&] { return lost(); }));
        frame();
        ui.click(find_item("##credentials", "Try again"), body);
        ASSERT_TRUE(server.wait_for_client(connections + 1));
        ASSERT_TRUE(frames_until([&] { return client.state() == net::connection_state::connected; }));
        ASSERT_TRUE(server.next_frame().has_value());  // hello
    }
    // The text of a login-token frame (type 29), or nothing when another or no frame came.
    std::optional<std::string> next_login_token(std::chrono::milliseconds timeout = 5s) {
        const auto f = server.next_frame(timeout);
        if (!f || f->empty() || f->at(0) != 29) return std::nullopt;
        net::message_reader in(*f);
        return in.get_string();
    }
    // The website's answer to a sign-in through the browser, posted to the game's listener by the
    // browser that opened `page`, from the website's origin; false when nothing listens.
    bool browser_posts(const std::string& page, const std::string& token) {
        const std::uint16_t port = qm_test::port_of(page);
        const std::string origin = site.url().substr(0, site.url().find('/', site.url().find("//") + 2));
        return qm_test::exchange(port, {qm_test::post(port, "token=" + token + "&state=" + qm_test::query_field(page, "state"),
                                                      origin)})
            .has_value();
    }
    void log_in() {
        feed(payload(66).u64(1).str("acct").u8(0));
        ASSERT_EQ(client.state(), net::connection_state::logged_in);
    }
    static payload hero(payload p, std::uint64_t id, const std::string& name, const std::string& side = "humans") {
        return std::move(p.u64(id).str(name).str(side).str("frost_peak-east").u16(10).u64(0).str("rogue").str("")
                             .u8(0).str("").u8(0).str(""));
    }

    // A point on an enabled widget of a screen window, found by hovering over the window (ImGui
    // 1.86 keeps no item's place); the window's top left when not found.
    ImVec2 find_item(const char* window_name, const char* label) {
        const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        if (!window) return ImVec2(0, 0);
        const ImGuiID id = ImHashStr(label, 0, window->ID);
        const ImVec2 top = window->Pos;
        for (float y = top.y; y < top.y + window->Size.y; y += 4.0f)
            for (const float share : {0.25f, 0.5f, 0.75f}) {
                const ImVec2 at(top.x + share * window->Size.x, y);
                ui.mouse_move(at);
                frame();
                if (GImGui->HoveredId == id) return ImVec2(at.x, y + 4.0f);
            }
        return top;
    }
    // The next frame of the server's traffic of one type, waited for as long as a loaded machine
    // may take to send it; the others are passed over.
    std::optional<net::byte_vector> next_frame_of_type(std::uint8_t type, std::chrono::milliseconds timeout = 10s) {
        while (auto f = server.next_frame(timeout))
            if (!f->empty() && f->at(0) == type) return f;
        return std::nullopt;
    }
    // Frames of one type the server gets: the first waited for, then any more that follow it
    // within a short wait.
    int frames_of_type(std::uint8_t type) {
        if (!next_frame_of_type(type)) return 0;
        int n = 1;
        while (const auto f = server.next_frame(300ms))
            if (!f->empty() && f->at(0) == type) ++n;
        return n;
    }

    qm_test::temp_folder folder_;
    std::optional<std::string> saved_;
    qm_test::scripted_game_server server;
    qm_test::test_website site;
    net::client client;
    qm_test::imgui_harness ui{ImVec2(1280, 800)};
    std::optional<quillmere::front_screen> screen_;
};

TEST_F(front_screen_rules, a_token_is_used_only_when_it_lives_more_than_a_minute) {
    site.on("/game/token/refresh", qm_test::website_answer::json(R"({"token":")" + token_expiring_in(3600, "fresh") + R"("})"));
    net::save_token(token_expiring_in(60));
    start();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(site.request_count(), 0u) << "a token expiring within 60 s is not refreshed";
    EXPECT_FALSE(screen_->sign_in_sent());
    EXPECT_FALSE(net::load_token().empty()) << "nor deleted";

    screen_.reset();
    // A second more than a minute, and a second more for a slow start.
    net::save_token(token_expiring_in(62));
    start();
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    const auto sent = next_login_token();
    ASSERT_TRUE(sent);
    EXPECT_EQ(net::token_subject(*sent), "fresh") << "the refreshed token is sent";
    EXPECT_EQ(net::load_token(), *sent) << "and saved";
}

TEST_F(front_screen_rules, a_failed_refresh_signs_in_with_the_kept_token_and_a_refusal_deletes_it) {
    site.on("/game/token/refresh", qm_test::website_answer::with_status(500));
    const std::string kept = token_expiring_in(3600);
    net::save_token(kept);
    start();
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    EXPECT_EQ(next_login_token(), kept);
    EXPECT_FALSE(screen_->refresh_task_running());

    feed(payload(65).u8(1).str("That token is no longer good."));
    frame();
    EXPECT_FALSE(screen_->sign_in_sent()) << "the buttons come back";
    EXPECT_EQ(net::load_token(), "") << "the refused token is deleted";
}

TEST_F(front_screen_rules, one_password_task_at_a_time_and_remember_me_decides_the_token_file) {
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in",
            qm_test::website_answer::json(R"({"token":")" + issued + R"("})").after(300ms));
    start();
    screen_->set_credentials("ann", "");
    screen_->sign_in_with_password();
    EXPECT_FALSE(screen_->password_task_running()) << "an empty password starts nothing";

    screen_->set_credentials("ann", "secret");
    screen_->sign_in_with_password();
    screen_->sign_in_with_password();
    EXPECT_TRUE(screen_->password_task_running());
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    EXPECT_EQ(site.request_count(), 1u) << "a second press while the task runs starts no second task";
    EXPECT_EQ(next_login_token(), issued);
    EXPECT_EQ(net::load_token(), issued) << "remembered";

    // Refused by the server, then signed in again with Remember me cleared: the file goes.
    feed(payload(65).u8(1).str("no"));
    frame();
    screen_->set_remember_me(false);
    screen_->set_credentials("ann", "secret");
    screen_->sign_in_with_password();
    net::save_token("left.over.token");
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    EXPECT_EQ(net::load_token(), "") << "without Remember me a successful sign-in deletes the saved token";
}

// "Remember me" ticked, and the folder refuses the token file: the sign-in goes on, and the
// console and the screen say which file and why at once (under the form, and on the hero screen
// once signed in), not at the next start. The old token stays whole.
TEST_F(front_screen_rules, a_token_the_folder_refuses_is_said_at_once_and_the_old_one_stays) {
    namespace fs = std::filesystem;
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"token":")" + issued + R"("})"));
    const fs::path token = folder_.path() / "quillmere" / "token";
    start();
    for (const auto way : qm_test::refusals) {
        SCOPED_TRACE(qm_test::refusal_name(way));
        fs::remove_all(token.parent_path());
        qm_test::refusing_folder refusing(token.parent_path(), "token", way);
        if (!refusing.made()) {
            std::cout << "skipped " << qm_test::refusal_name(way) << ": " << refusing.why_not() << "\n";
            continue;
        }
        net::save_token("old.saved.token");
        refusing.arm();
        qm_test::capture_cout console;
        screen_->set_credentials("ann", "secret");
        screen_->sign_in_with_password();
        const bool sent = frames_until([&] { return screen_->sign_in_sent(); });
        frame();
        refusing.disarm();
        ASSERT_TRUE(sent);
        ASSERT_EQ(next_login_token(), issued) << "signed in all the same";
        const std::string said = "could not save the sign-in token " + token.string() + ": " + refusing.reason();
        EXPECT_EQ(console.text(), "\033[31mquillmere-online: " + said + "\033[0m\n");
        EXPECT_EQ(screen_->token_notice(), "Remember me: " + said);
        EXPECT_TRUE(qm_test::was_drawn(screen_->token_notice())) << qm_test::drawn_text_dump();
        EXPECT_EQ(qm_test::file_text(token), "old.saved.token");
        EXPECT_EQ(fs::exists(fs::symlink_status(token.string() + ".tmp")), way == qm_test::refusal::folder_at_temporary)
            << "no temporary left";

        if (way != std::end(qm_test::refusals)[-1]) {
            // Refused by the server: the token goes, and so does what was said of it.
            feed(payload(65).u8(1).str("no"));
            frame();
            EXPECT_EQ(screen_->token_notice(), "");
            continue;
        }
        ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
        EXPECT_TRUE(qm_test::was_drawn(screen_->token_notice())) << "on the hero screen too: " << qm_test::drawn_text_dump();
    }
}

// A save that failed is said until one holds: the connection lost before the server answered,
// "Try again", and a sign-in that can save its token ends the notice, on the screen too.
TEST_F(front_screen_rules, the_remember_me_notice_ends_when_a_later_save_holds) {
    namespace fs = std::filesystem;
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"token":")" + issued + R"("})"));
    const fs::path token = folder_.path() / "quillmere" / "token";
    fs::create_directories(token.string() + ".tmp/inside");
    start();
    qm_test::capture_cout console;
    sign_in_through_the_form("ann", "secret");
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    ASSERT_EQ(next_login_token(), issued);
    frame();
    const std::string notice = screen_->token_notice();
    ASSERT_EQ(notice, "Remember me: could not save the sign-in token " + token.string() + ": a folder named token.tmp lies beside it");
    EXPECT_EQ(console.red_lines(), 1u);

    ASSERT_NO_FATAL_FAILURE(lose_the_connection_and_try_again());
    frame();
    EXPECT_TRUE(qm_test::was_drawn(notice)) << "said until a save holds: " << qm_test::drawn_text_dump();

    fs::remove_all(token.string() + ".tmp");
    sign_in_through_the_form(nullptr, "secret");
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    ASSERT_EQ(next_login_token(), issued);
    frame();
    EXPECT_EQ(net::load_token(), issued);
    EXPECT_EQ(screen_->token_notice(), "");
    EXPECT_FALSE(qm_test::was_drawn(notice)) << qm_test::drawn_text_dump();
}

// The token stays where it should go (Log out, a sign-in without "Remember me", a token the
// server refused) because the folder or the file will not let it: said at once on the console and
// the screen (the file, why, and that the next start signs in with it), said for as long as the
// file is there, and gone with the file once the folder lets it go.
TEST_F(front_screen_rules, a_token_that_cannot_be_removed_is_said_until_it_is_gone) {
    namespace fs = std::filesystem;
    enum class leaving { log_out, not_remembered, refused };
    struct row {
        const char* what;
        std::optional<qm_test::refusal> way;
        const char* immutable;  // relative to the user folder
        leaving how;
    };
    const row rows[] = {
        {"Log out, the folder read-only", qm_test::refusal::read_only, nullptr, leaving::log_out},
        {"a sign-in without Remember me, the token immutable", std::nullopt, "quillmere/token", leaving::not_remembered},
        {"a refused token, the folder another user's", qm_test::refusal::another_users, nullptr, leaving::refused},
        {"Log out, the folder immutable", std::nullopt, "quillmere", leaving::log_out},
    };
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"token":")" + issued + R"("})"));
    const fs::path token = folder_.path() / "quillmere" / "token";
    const auto body = [&] { draw(); };
    start();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(token.parent_path());
        std::optional<qm_test::refusing_folder> refusing;
        if (r.way) {
            refusing.emplace(token.parent_path(), "token", *r.way);
            if (!refusing->made()) {
                std::cout << "skipped " << r.what << ": " << refusing->why_not() << "\n";
                continue;
            }
        }
        net::save_token("old.saved.token");
        // Signed in and remembered, as one who leaves was.
        screen_->set_remember_me(r.how != leaving::not_remembered);
        if (r.how != leaving::not_remembered) {
            screen_->set_credentials("ann", "secret");
            screen_->sign_in_with_password();
            ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
            ASSERT_EQ(next_login_token(), issued);
            ASSERT_EQ(net::load_token(), issued);
        }
        if (r.how == leaving::log_out) {
            ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
        }
        const std::string kept = net::load_token();

        std::optional<qm_test::mutable_again> undo;
        if (!made_immutable(folder_.path(), r, undo)) continue;
        if (refusing) refusing->arm();
        qm_test::capture_cout console;
        switch (r.how) {
            case leaving::log_out: {
                const std::size_t connections = server.connection_count();
                ui.click(find_item("##leave", "Log out"), body);
                ASSERT_TRUE(server.wait_for_client(connections + 1));
                ASSERT_TRUE(frames_until([&] { return client.state() == net::connection_state::connected; }));
                ASSERT_TRUE(server.next_frame().has_value());  // hello
                break;
            }
            case leaving::not_remembered:
                screen_->set_credentials("ann", "secret");
                screen_->sign_in_with_password();
                ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
                ASSERT_EQ(next_login_token(), issued);
                break;
            case leaving::refused:
                feed(payload(65).u8(1).str("no"));
                break;
        }
        const std::string reason = refusing ? refusing->reason() : std::error_code(EPERM, std::generic_category()).message();
        const std::string said = "could not remove the sign-in token " + token.string() + ": " + reason + "; the next start will sign in with it";
        // Frames past the screen's next tries: still said, on the console once.
        const auto past_tries = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < past_tries) frame();
        if (refusing) refusing->disarm();
        EXPECT_EQ(screen_->removal_notice(), said);
        EXPECT_TRUE(qm_test::was_drawn(said)) << qm_test::drawn_text_dump();
        EXPECT_EQ(console.text(), "\033[31mquillmere-online: " + said + "\033[0m\n");
        EXPECT_EQ(qm_test::file_text(token), kept);

        // The folder lets it go again: the file goes, and so does what was said of it.
        undo.reset();
        refusing.reset();
        EXPECT_TRUE(frames_until([&] { return screen_->removal_notice().empty(); }));
        EXPECT_FALSE(fs::exists(fs::symlink_status(token)));
        frame();
        EXPECT_FALSE(qm_test::was_drawn(said));
        if (screen_->sign_in_sent()) {
            feed(payload(65).u8(1).str("no"));  // ready for the next row's sign-in
            frame();
        }
    }
}

// A player who logged out signs in again, remembered, once the file may go: the new token is
// saved and kept (the screen's tries to remove the old one end), and nothing more is said.
TEST_F(front_screen_rules, a_token_saved_after_one_that_could_not_go_is_kept) {
    namespace fs = std::filesystem;
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"token":")" + issued + R"("})"));
    const fs::path token = folder_.path() / "quillmere" / "token";
    const auto body = [&] { draw(); };
    start();
    screen_->set_credentials("ann", "secret");
    screen_->sign_in_with_password();
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    ASSERT_EQ(next_login_token(), issued);
    ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
    if (const int error = qm_test::set_immutable(token, true); error != 0) {
        GTEST_SKIP() << "no immutable files here: " << std::error_code(error, std::generic_category()).message();
    }
    std::optional<qm_test::mutable_again> undo(std::in_place, token);
    qm_test::capture_cout console;
    const std::size_t connections = server.connection_count();
    ui.click(find_item("##leave", "Log out"), body);
    ASSERT_TRUE(server.wait_for_client(connections + 1));
    ASSERT_TRUE(frames_until([&] { return client.state() == net::connection_state::connected; }));
    ASSERT_TRUE(server.next_frame().has_value());  // hello
    ASSERT_NE(screen_->removal_notice(), "");

    // At once, so the save comes before the screen's next try.
    undo.reset();
    screen_->set_credentials("ann", "secret");
    screen_->sign_in_with_password();
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    ASSERT_EQ(next_login_token(), issued);
    const auto past_tries = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < past_tries) frame();
    EXPECT_EQ(net::load_token(), issued) << "kept";
    EXPECT_EQ(screen_->removal_notice(), "");
    EXPECT_EQ(console.red_lines(), 1u);
}

// A remembered token found at the start that could not be removed (Log out cannot forget it) is
// said at once, and the refreshed token that cannot be saved over it is said too; the sign-in goes
// on with the fresh token, and the hero screen says both.
TEST_F(front_screen_rules, a_saved_token_that_cannot_go_is_said_at_the_start_and_its_refresh_too) {
    namespace fs = std::filesystem;
    struct row {
        const char* what;
        std::optional<qm_test::refusal> way;
        const char* immutable;  // relative to the user folder
        bool sticky = false;    // the folder sticky and a third user's, the token a second's
    };
    const row rows[] = {
        {"the token immutable", std::nullopt, "quillmere/token"},
        {"the folder read-only", qm_test::refusal::read_only, nullptr},
        {"another user's token in a sticky folder", std::nullopt, nullptr, true},
    };
    const std::string fresh = token_expiring_in(3600, "fresh");
    site.on("/game/token/refresh", qm_test::website_answer::json(R"({"token":")" + fresh + R"("})"));
    const fs::path token = folder_.path() / "quillmere" / "token";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        screen_.reset();
        client.stop();
        fs::remove_all(token.parent_path());
        std::optional<qm_test::refusing_folder> refusing;
        if (r.way) {
            refusing.emplace(token.parent_path(), "token", *r.way);
            if (!refusing->made()) {
                std::cout << "skipped " << r.what << ": " << refusing->why_not() << "\n";
                continue;
            }
        }
        const std::string old = token_expiring_in(3600, "old");
        net::save_token(old);
        std::optional<qm_test::mutable_again> undo;
        if (!made_immutable(folder_.path(), r, undo)) continue;
        // Sticky: the player may write the folder, yet only the token's or the folder's owner may
        // take the token out of it. The thread acts as the player (root may take any).
        constexpr uid_t folder_owner = 65534, token_owner = 65533, player = 65532;
        if (r.sticky && ::geteuid() != 0) {
            std::cout << "skipped " << r.what << ": it needs root, to hand the files to other users\n";
            continue;
        }
        if (r.sticky) {
            ASSERT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
            ASSERT_EQ(::chown(token.c_str(), token_owner, token_owner), 0);
            ASSERT_EQ(::chmod(token.c_str(), 0644), 0);
            ASSERT_EQ(::chown(token.parent_path().c_str(), folder_owner, folder_owner), 0);
            ASSERT_EQ(::chmod(token.parent_path().c_str(), 01777), 0);
            ::setfsuid(player);
        }
        if (refusing) refusing->arm();
        qm_test::capture_cout console;
        start();
        ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
        EXPECT_EQ(next_login_token(), fresh) << "signed in with the refreshed token";
        ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
        if (refusing) refusing->disarm();
        if (r.sticky) ::setfsuid(0);

        const std::string reason = refusing ? refusing->reason() : std::error_code(EPERM, std::generic_category()).message();
        const std::string stays = "the sign-in token " + token.string() + " cannot be removed: " + reason +
                                  "; every start signs in with it until it is gone";
        const std::string unsaved = "could not save the sign-in token " + token.string() + ": " + reason;
        EXPECT_EQ(console.text(), "\033[31mquillmere-online: " + stays + "\033[0m\n\033[31mquillmere-online: " + unsaved + "\033[0m\n");
        EXPECT_EQ(screen_->removal_notice(), stays);
        EXPECT_EQ(screen_->token_notice(), "Remember me: " + unsaved);
        EXPECT_TRUE(qm_test::was_drawn(stays)) << qm_test::drawn_text_dump();
        EXPECT_TRUE(qm_test::was_drawn(screen_->token_notice())) << qm_test::drawn_text_dump();
        EXPECT_EQ(qm_test::file_text(token), old);

        // The cause goes (the file mutable, the folder writable, the folder the player's): so does
        // what the start said, the token still there.
        undo.reset();
        refusing.reset();
        if (r.sticky) {
            ASSERT_EQ(::chown(token.parent_path().c_str(), ::geteuid(), ::getegid()), 0);
        }
        EXPECT_TRUE(frames_until([&] { return screen_->removal_notice().empty(); }));
        frame();
        EXPECT_FALSE(qm_test::was_drawn(stays));
        EXPECT_EQ(qm_test::file_text(token), old);
    }
}

TEST_F(front_screen_rules, a_later_sign_in_outlives_an_older_refusal_and_leaves_no_password_behind) {
    // The remembered token is sent and refused.
    site.on("/game/token/refresh", qm_test::website_answer::with_status(500));
    const std::string old_token = token_expiring_in(3600, "old");
    net::save_token(old_token);
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"token":")" + issued + R"("})"));
    start();
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    ASSERT_EQ(next_login_token(), old_token);
    const payload refusal = payload(65).u8(1).str("That token is no longer good.");
    ASSERT_TRUE(serve(refusal, [&] { return !screen_->sign_in_sent(); }));
    EXPECT_EQ(net::load_token(), "");

    // Then the player signs in with a password, Remember me ticked.
    sign_in_through_the_form("ann", "secret");
    EXPECT_TRUE(qm_test::was_drawn("******")) << "the typed password shows as stars";
    ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
    ASSERT_EQ(next_login_token(), issued);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(screen_->sign_in_sent()) << "the older refusal does not bring the buttons back mid-request";
    EXPECT_EQ(net::load_token(), issued) << "nor delete the token just remembered";
    EXPECT_FALSE(qm_test::was_drawn("*")) << "the password field is emptied once the website signed in";

    // A new refusal with the very same text is this sign-in's answer.
    ASSERT_TRUE(serve(refusal, [&] { return !screen_->sign_in_sent(); }));
    EXPECT_EQ(net::load_token(), "");
}

TEST_F(front_screen_rules, a_connection_lost_during_a_sign_in_leaves_the_screen_usable_after_try_again) {
    const std::string issued = token_expiring_in(3600, "pw");
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"token":")" + issued + R"("})"));
    site.on("/game/token/refresh", qm_test::website_answer::with_status(500));  // the saved token goes as it is
    const auto body = [&] { draw(); };
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        screen_.reset();
        net::forget_token();
        start();
        if (!remember) {
            frame();
            frame();
            ui.click(find_item("##credentials", "Remember me"), body);
            ASSERT_FALSE(screen_->remember_me());
        }
        sign_in_through_the_form("ann", "secret");
        ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
        ASSERT_EQ(next_login_token(), issued);

        // The connection drops before the server answers; the player presses "Try again".
        ASSERT_NO_FATAL_FAILURE(lose_the_connection_and_try_again());

        if (remember) {
            ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); })) << "the saved token is tried again";
            EXPECT_EQ(next_login_token(), issued);
        } else {
            for (int i = 0; i < 3; ++i) frame();
            EXPECT_FALSE(screen_->sign_in_sent());
            // Nothing was saved, and the form works again.
            const std::size_t asked = site.request_count();
            sign_in_through_the_form(nullptr, "secret");
            ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
            EXPECT_EQ(site.request_count(), asked + 1);
            EXPECT_EQ(next_login_token(), issued);
        }
        screen_.reset();
        client.stop();
    }
}

// A website answer held until its gate opens; the gates outlive the website's threads that look
// at them.
std::function<qm_test::website_answer(const qm_test::recorded_request&)> held_answer(std::atomic<bool>& gate,
                                                                                    const std::string& token) {
    return [&gate, token](const qm_test::recorded_request&) {
        qm_test::wait_until([&] { return gate.load(); }, 60s, 5ms);
        return qm_test::website_answer::json(R"({"token":")" + token + R"("})");
    };
}

// The player's own sign-in outranks the saved token's refresh, which the game started for them:
// whichever answers first, the server gets the player's token alone, the token file holds it only
// when they asked to be remembered, and the refresh's answer is neither sent nor saved, nor left to
// act once the hero list has come and the connection dropped.
TEST_F(front_screen_rules, a_sign_in_the_player_starts_outranks_the_saved_tokens_refresh) {
    enum class route { password, browser };
    struct row {
        const char* what;
        route way;
        bool refresh_first;
        bool remember;
    };
    const row rows[] = {
        {"by password, the refresh answering first, Remember me cleared", route::password, true, false},
        {"by password, the password answering first, Remember me cleared", route::password, false, false},
        {"by password, the refresh answering first, remembered", route::password, true, true},
        {"through the browser, the refresh answering first, Remember me cleared", route::browser, true, false},
        {"through the browser, the browser answering first, remembered", route::browser, false, true},
    };
    std::atomic<bool> refresh_gate{false};
    std::atomic<bool> password_gate{false};
    qm_test::opener_recorder opener;
    const auto body = [&] { draw(); };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        screen_.reset();
        client.stop();
        const std::string refreshed = token_expiring_in(3600, "refreshed");
        const std::string chosen = token_expiring_in(3600, "chosen");
        net::save_token(token_expiring_in(3600, "saved"));
        refresh_gate = false;
        password_gate = false;
        site.on("POST", "/game/token/refresh", held_answer(refresh_gate, refreshed));
        site.on("POST", "/game/password-sign-in", held_answer(password_gate, chosen));

        // The start's refresh is under way as the player signs in, with "Remember me" as they want it.
        start();
        ASSERT_TRUE(frames_until([&] { return screen_->refresh_task_running(); }));
        screen_->set_remember_me(r.remember);
        const std::size_t pages = opener.opened().size();
        if (r.way == route::password) {
            sign_in_through_the_form("ann", "secret");
            ASSERT_TRUE(screen_->password_task_running());
        } else {
            frame();
            frame();
            ui.click(find_item("##credentials", "Sign in with your browser"), body);
            ASSERT_EQ(opener.opened().size(), pages + 1) << "no sign-in page opened";
        }
        const auto the_players_answer = [&] {
            if (r.way == route::password) {
                password_gate = true;
                return;
            }
            ASSERT_TRUE(browser_posts(opener.last(), chosen));
        };
        if (r.refresh_first) {
            refresh_gate = true;
            ASSERT_TRUE(frames_until([&] { return !screen_->refresh_task_running() && screen_->dropped_tasks() == 0; }, 15s));
            ASSERT_NO_FATAL_FAILURE(the_players_answer());
        } else {
            ASSERT_NO_FATAL_FAILURE(the_players_answer());
        }
        ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }, 15s));
        EXPECT_EQ(next_login_token(), chosen) << "signed in with the player's own sign-in";
        refresh_gate = true;
        ASSERT_TRUE(frames_until([&] { return !screen_->refresh_task_running() && screen_->dropped_tasks() == 0; }, 15s));
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(next_frame_of_type(29, 1s).has_value()) << "the refresh's token went too";
        EXPECT_EQ(net::load_token(), r.remember ? chosen : "");

        // The server takes it; later the connection drops, and the sign-in screen is back.
        ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
        ASSERT_NO_FATAL_FAILURE(lose_the_connection_and_try_again());
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(net::load_token(), r.remember ? chosen : "") << "the next start signs in as the player chose";
        EXPECT_FALSE(next_frame_of_type(29, 1s).has_value()) << "signed in by itself";
    }
    screen_.reset();
    client.stop();
}

// "Remember me" cleared while the saved token is refreshed, and nothing else done: the refresh's
// answer (or, where it failed, the kept token) signs in this once, and the file goes.
TEST_F(front_screen_rules, remember_me_cleared_while_the_saved_token_refreshes_keeps_no_token) {
    struct row {
        const char* what;
        bool refreshed;
    };
    const row rows[] = {{"the refresh answering a new token", true}, {"the refresh failing", false}};
    std::atomic<bool> gate{false};
    const auto body = [&] { draw(); };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        screen_.reset();
        client.stop();
        const std::string kept = token_expiring_in(3600, "kept");
        const std::string fresh = token_expiring_in(3600, "fresh");
        net::save_token(kept);
        gate = false;
        site.on("POST", "/game/token/refresh", [&gate, fresh, ok = r.refreshed](const qm_test::recorded_request&) {
            qm_test::wait_until([&] { return gate.load(); }, 60s, 5ms);
            return ok ? qm_test::website_answer::json(R"({"token":")" + fresh + R"("})") : qm_test::website_answer::with_status(500);
        });
        start();
        ASSERT_TRUE(frames_until([&] { return screen_->refresh_task_running(); }));
        frame();
        ui.click(find_item("##credentials", "Remember me"), body);
        ASSERT_FALSE(screen_->remember_me()) << "the click did not clear Remember me";
        gate = true;
        ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }, 15s));
        EXPECT_EQ(next_login_token(), r.refreshed ? fresh : kept);
        EXPECT_EQ(net::load_token(), "");
    }
    screen_.reset();
    client.stop();
}

// Two sign-ins of the player's own at once: the first answer signs in, and the other's, whenever it
// comes (while the server has yet to answer the first, or with the hero list up), is dropped: not
// sent, not saved over the token of the account the player is in, and not left to sign in once the
// player logs out.
TEST_F(front_screen_rules, a_sign_in_overtaken_by_another_is_dropped_whenever_it_answers) {
    struct row {
        const char* what;
        bool browser_late;  // the browser's token comes after the password's; else the other way
        bool heroes_first;  // the server has signed the player in before the late answer comes
    };
    const row rows[] = {{"the password late, while the server has yet to answer", false, false},
                        {"the password late, with the hero list up", false, true},
                        {"the browser late, while the server has yet to answer", true, false},
                        {"the browser late, with the hero list up", true, true}};
    std::atomic<bool> password_gate{false};
    qm_test::opener_recorder opener;
    const auto body = [&] { draw(); };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        screen_.reset();
        client.stop();
        const std::string by_browser = token_expiring_in(3600, "browser");
        const std::string by_password = token_expiring_in(3600, "password");
        password_gate = false;
        site.on("POST", "/game/password-sign-in", held_answer(password_gate, by_password));
        net::forget_token();  // the last row's: nothing signs in by itself
        start();
        sign_in_through_the_form("ann", "secret");
        ASSERT_TRUE(screen_->password_task_running());
        ui.click(find_item("##credentials", "Sign in with your browser"), body);
        const std::string page = opener.last();
        ASSERT_FALSE(page.empty()) << "no sign-in page opened";
        const auto browser_answers = [&] { ASSERT_TRUE(browser_posts(page, by_browser)); };
        const std::string first = r.browser_late ? by_password : by_browser;
        if (r.browser_late) {
            password_gate = true;
        } else {
            ASSERT_NO_FATAL_FAILURE(browser_answers());
        }
        ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }, 15s));
        EXPECT_EQ(next_login_token(), first);
        if (r.heroes_first && r.browser_late) {
            // The browser's token comes as the server's word does, before a frame of the hero list.
            server.send_frame(payload(66).u64(1).str("acct").u8(0).b);
            server.send_frame(hero(payload(67).u16(1), 10, "Ann").b);
            ASSERT_TRUE(wait_until([&] {
                client.update_from_server();
                return client.state() == net::connection_state::logged_in && client.characters().size() == 1;
            }));
            ASSERT_NO_FATAL_FAILURE(browser_answers());
            frame();
            frame();
        } else if (r.heroes_first) {
            ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
        }

        if (r.browser_late && !r.heroes_first) {
            ASSERT_NO_FATAL_FAILURE(browser_answers());
        } else if (!r.browser_late) {
            password_gate = true;
        }
        ASSERT_TRUE(frames_until([&] {
            return !screen_->password_task_running() && screen_->dropped_tasks() == 0 &&
                   screen_->browser().state() == net::browser_sign_in::idle;
        }, 15s));
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(next_frame_of_type(29, 1s).has_value()) << "the late answer's token went too";
        EXPECT_EQ(net::load_token(), first);
        if (!r.heroes_first) {
            ASSERT_TRUE(log_in_with(hero(payload(67).u16(1), 10, "Ann"), 1));
            EXPECT_EQ(net::load_token(), first);
        }
        // Logged out: nothing of it signs anybody in.
        const std::size_t connections = server.connection_count();
        ui.click(find_item("##leave", "Log out"), body);
        ASSERT_TRUE(server.wait_for_client(connections + 1));
        ASSERT_TRUE(frames_until([&] { return client.state() == net::connection_state::connected; }));
        ASSERT_TRUE(server.next_frame().has_value());  // hello
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(next_frame_of_type(29, 1s).has_value()) << "signed in again after the log out";
    }
    screen_.reset();
    client.stop();
}

TEST_F(front_screen_rules, the_sign_in_panel_takes_its_new_place_the_frame_after_its_text_changes) {
    // The panel is raised when its height would take it past the screen's bottom, and a refusal
    // longer than the room left scrolls in what there is. A click aimed at a field that has stood
    // still for a frame must find it there on the next.
    quillmere::ui::item_places places;
    quillmere::ui::set_item_places(&places);
    start();
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "A line of the server's refusal, one of many.\n";
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a refusal of many lines grows the panel", [&] { feed(payload(65).u8(1).str(lines)); }},
        {"the lost connection's one line shrinks it", [&] {
             server.close_client();
             ASSERT_TRUE(wait_until([&] { return lost(); }));
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 3; ++i) frame();
        change();
        std::vector<float> tops;
        for (int i = 0; i < 8; ++i) {
            frame();
            tops.push_back(places["##name"].min.y);
        }
        std::size_t still = 1;
        while (still < tops.size() && tops[still] != tops[still - 1]) ++still;
        ASSERT_LT(still, tops.size()) << "the field never stood still";
        for (std::size_t i = still; i < tops.size(); ++i)
            EXPECT_EQ(tops[i], tops[still]) << "frame " << i << " after the change, having stood still at frame " << still;
        const ImGuiWindow* panel = ImGui::FindWindowByName("##credentials");
        ASSERT_NE(panel, nullptr);
        EXPECT_LE(panel->Pos.y + panel->Size.y, 800.0f) << "the panel runs past the screen's bottom";
    }
    quillmere::ui::set_item_places(nullptr);
}

TEST_F(front_screen_rules, enter_after_a_refusal_works_again_and_shows_why) {
    start();
    ASSERT_TRUE(log_in_with(hero(hero(payload(67).u16(2), 42, "Ann"), 43, "Bo"), 2));
    const auto body = [&] { draw(); };
    // The first card holds the selected hero's name in the list on the left.
    const auto first_card = [&] {
        for (const qm_test::drawn_text& at : qm_test::find_all_drawn("Ann"))
            if (at.max.x < 0.35f * 1280) return at.centre();
        return ImVec2(-1, -1);
    };
    const std::string why = "Ann is still in the world.";
    struct way {
        const char* name;
        std::function<void()> enter;
    };
    const way ways[] = {
        {"the button", [&] { ui.click(find_item("##enter", "Enter the World"), body); }},
        {"the Enter key",
         [&] {
             ui.key_down(GLFW_KEY_ENTER);
             frame();
             ui.key_up(GLFW_KEY_ENTER);
             frame();
         }},
        {"a double click on the card",
         [&] {
             const ImVec2 card = first_card();
             ui.click(card, body);
             ui.click(card, body);
         }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        w.enter();
        EXPECT_EQ(frames_of_type(6), 1);
        // Refused each time with the same text: the reason shows under the button.
        ASSERT_TRUE(serve(payload(65).u8(3).str(why), [&] { return qm_test::was_drawn(why); }));
    }
}

TEST_F(front_screen_rules, long_names_from_the_server_are_cut_with_an_ellipsis) {
    start();
    const std::string name = "Bartholomew Quillfeather the Unreasonably Long-Named, Warden of the Western Marches";
    payload list(67);
    list.u16(1).u64(42).str(name).str("humans").str("the_grand_halls_of_the_sunken_kings_beyond_the_river").u16(10)
        .u64(0).str("rogue").str("").u8(0).str("").u8(0).str("");
    ASSERT_TRUE(log_in_with(list, 1));
    EXPECT_FALSE(qm_test::was_drawn(name)) << "nowhere whole: " << qm_test::drawn_text_dump();

    // Heading and subtitle lie on the background, under the stage, no wider than it.
    const float stage_width = 1.25f * 0.52f * 800.0f;
    const auto line_in = [&](ImU32 colour) {
        std::string text;
        float left = 1e9f, right = -1e9f;
        for (const qm_test::drawn_glyph& g : qm_test::glyphs_of(ImGui::GetBackgroundDrawList())) {
            if (g.colour != colour) continue;
            text += static_cast<char>(g.codepoint);
            left = std::min(left, g.min.x);
            right = std::max(right, g.max.x);
        }
        return std::make_pair(text, right - left);
    };
    const auto [heading, heading_width] = line_in(quillmere::ui::gold_bright(1.0f));
    EXPECT_EQ(heading.rfind("BartholomewQuillfeather", 0), 0u) << heading;
    EXPECT_EQ(heading.substr(heading.size() - 3), "...") << heading;
    EXPECT_LE(heading_width, stage_width);
    const auto [subtitle, subtitle_width] = line_in(quillmere::ui::text_muted(1.0f));
    EXPECT_EQ(subtitle.rfind("Level10RogueoftheHumans", 0), 0u) << subtitle;
    EXPECT_EQ(subtitle.substr(subtitle.size() - 3), "...") << subtitle;
    EXPECT_LE(subtitle_width, stage_width);
}

TEST_F(front_screen_rules, a_refused_password_shows_the_websites_text_and_keeps_the_fields) {
    site.on("/game/password-sign-in", qm_test::website_answer::json(R"({"error":"Wrong %s password"})", 401));
    start();
    screen_->set_credentials("ann", "bad");
    screen_->sign_in_with_password();
    ASSERT_TRUE(frames_until([&] { return !screen_->password_task_running(); }));
    EXPECT_EQ(screen_->password_error(), "Wrong %s password");
    EXPECT_FALSE(screen_->sign_in_sent());
}

TEST_F(front_screen_rules, an_empty_list_opens_the_form_and_the_selection_is_clamped_to_the_list) {
    start();
    log_in();
    frame();
    EXPECT_TRUE(screen_->creating()) << "no heroes: the form is open";

    auto six = payload(67).u16(6);
    for (int i = 0; i < 6; ++i) six = hero(std::move(six), 10 + i, "H" + std::to_string(i), i == 1 ? "smorcs" : "humans");
    feed(six);
    screen_->select_hero(5);
    frame();
    EXPECT_EQ(screen_->selected(), 5);
    feed(hero(hero(payload(67).u16(2), 10, "A"), 11, "B", "smorcs"));
    frame();
    EXPECT_EQ(screen_->selected(), 1) << "index 5 with two heroes shows the second";
    EXPECT_EQ(screen_->selected_side(), "smorcs");
}

TEST_F(front_screen_rules, display_names_and_addresses) {
    EXPECT_STREQ(quillmere::calling_display_name("rogue"), "Rogue");
    EXPECT_STREQ(quillmere::calling_display_name("bard"), "Adventurer");
    EXPECT_STREQ(quillmere::side_display_name("smorcs"), "Smorcs");
    EXPECT_STREQ(quillmere::side_display_name("Smorcs"), "Humans");
    EXPECT_EQ(quillmere::level_display_name("frost_peak-east"), "Frost Peak East");
    EXPECT_EQ(quillmere::signup_url("https://q.example//"), "https://q.example/accounts/signup/");
    EXPECT_EQ(quillmere::signup_url("https://q.example/"), "https://q.example/accounts/signup/");
    EXPECT_EQ(quillmere::site_host_name("https://Q.example:8443/x"), "q.example");
    EXPECT_EQ(quillmere::site_host_name("not a url"), "quillmere.online");
}

TEST_F(front_screen_rules, create_pending_ends_with_the_new_hero_selected_or_with_the_servers_refusal) {
    start();
    log_in();
    frame();
    frame();  // the form's window has its place from its second frame
    ASSERT_TRUE(screen_->creating());
    const auto draw = [&] { screen_->draw({1280, 800}); };
    const ImVec2 name = find_item("##new_hero", "##new_name");
    ui.click(name, draw);
    ui.type("Wren");
    frame();
    frame();
    const ImVec2 create = find_item("##new_hero", "Create");

    ui.click(create, draw);
    EXPECT_TRUE(screen_->create_pending());
    ui.click(create, draw);
    EXPECT_EQ(frames_of_type(5), 1) << "one create-character while its answer is pending";

    feed(payload(65).u8(0).str("That name is taken."));
    frame();
    EXPECT_FALSE(screen_->create_pending()) << "a refusal ends the wait";
    EXPECT_TRUE(screen_->creating()) << "the form stays open";
    ui.click(create, draw);
    ASSERT_TRUE(screen_->create_pending());
    feed(payload(65).u8(0).str("That name is taken."));
    frame();
    EXPECT_FALSE(screen_->create_pending()) << "a second refusal in the same words answers the second create";

    ui.click(create, draw);
    ASSERT_TRUE(screen_->create_pending());
    feed(hero(hero(payload(67).u16(2), 10, "Old"), 11, "Wren", "smorcs"));
    frame();
    EXPECT_FALSE(screen_->create_pending());
    EXPECT_FALSE(screen_->creating()) << "the new hero closes the form";
    EXPECT_EQ(screen_->selected(), 1) << "and is selected";

    // A create the server has not answered yet, the form left by a click on a hero and opened anew:
    // it starts fresh, its Create usable.
    frame();
    ui.click(find_item("##heroes", "Create a new hero"), draw);
    ASSERT_TRUE(screen_->creating());
    frame();
    ui.click(find_item("##new_hero", "##new_name"), draw);
    ui.type("Ash");
    frame();
    ui.click(find_item("##new_hero", "Create"), draw);
    ASSERT_TRUE(screen_->create_pending());
    screen_->select_hero(0);  // a click on the first hero's card
    frame();
    ASSERT_FALSE(screen_->creating());
    ui.click(find_item("##heroes", "Create a new hero"), draw);
    ASSERT_TRUE(screen_->creating());
    EXPECT_FALSE(screen_->create_pending()) << "the form opened anew waits for nothing";
}

TEST_F(front_screen_rules, the_name_field_takes_no_more_than_a_name_holds_and_says_why) {
    start();
    log_in();
    frame();
    frame();
    ASSERT_TRUE(screen_->creating());
    const auto draw = [&] { screen_->draw({1280, 800}); };
    ui.click(find_item("##new_hero", "##new_name"), draw);
    // Forty letters of two bytes: 31 fill the 63 bytes a name holds, none is cut in half.
    std::string letters;
    for (int i = 0; i < 40; ++i) letters += "\xD1\x8F";  // я
    ui.type(letters.c_str());
    frame();
    EXPECT_TRUE(qm_test::was_drawn("That is as long as a name can be.")) << qm_test::drawn_text_dump();
    ui.click(find_item("##new_hero", "Create"), draw);
    const auto create = next_frame_of_type(static_cast<std::uint8_t>(net::message_id::create_character));
    ASSERT_TRUE(create) << "no create-character";
    net::message_reader in(*create);
    EXPECT_EQ(in.get_string(), letters.substr(0, 62));
}

TEST_F(front_screen_rules, the_first_boost_above_the_heroes_level_is_offered_with_its_count) {
    start();
    log_in();
    feed(hero(payload(67).u16(1), 10, "Ann"));  // level 10
    struct row {
        std::vector<std::pair<std::string, int>> boosts;
        const char* count;  // empty: no boost shown
    };
    for (const row& r : {row{{{"b10", 10}, {"b20", 20}}, "2 boosts to spend"}, row{{{"b30", 30}}, "1 boost to spend"},
                         row{{{"b10", 10}}, ""}}) {
        payload list(104);
        list.u8(static_cast<std::uint32_t>(r.boosts.size()));
        for (const auto& [name, level] : r.boosts) list.str(name).u8(static_cast<std::uint32_t>(level));
        feed(list);
        frame();
        frame();
        // ImGui's log ends with the first window, so the count line is found by its colour and
        // measured: the plural s is wider than nothing.
        const qm_test::vertex_box line =
            qm_test::box_of_colour(qm_test::window_draw_list("##enter"), ImGui::GetColorU32(ImGuiCol_TextDisabled));
        if (*r.count == '\0') {
            EXPECT_EQ(line.count, 0) << "no boost line";
        } else {
            ASSERT_GT(line.count, 0) << r.count;
            ImFont* font = ImGui::GetFont();
            const float wanted = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, r.count).x;
            EXPECT_NEAR(line.max.x - line.min.x, wanted, 2.0f) << r.count;
        }
    }

    // The first boost above the hero's level is the one offered and, once confirmed, spent.
    payload two(104);
    two.u8(2).str("b10").u8(10).str("b20").u8(20);
    feed(two);
    frame();
    const auto draw = [&] { screen_->draw({1280, 800}); };
    ui.click(find_item("##enter", "Boost to level 20"), draw);
    ui.click(find_item("##enter", "Yes"), draw);
    const auto redeem = next_frame_of_type(31);
    ASSERT_TRUE(redeem);
    net::message_reader in(*redeem);
    EXPECT_EQ(in.get_string(), "b20");
    EXPECT_EQ(in.get_u64(), 10u);
}

TEST_F(front_screen_rules, enter_held_down_enters_once_and_not_again_until_the_world_answered) {
    start();
    log_in();
    feed(hero(payload(67).u16(1), 42, "Ann"));
    frame();
    ASSERT_FALSE(screen_->creating());
    ui.key_down(GLFW_KEY_ENTER);
    for (int i = 0; i < 40; ++i) frame();  // long enough for key repeat
    ui.key_up(GLFW_KEY_ENTER);
    frame();
    ui.key_down(GLFW_KEY_ENTER);
    frame();
    ui.key_up(GLFW_KEY_ENTER);
    frame();
    EXPECT_EQ(frames_of_type(6), 1) << "a second press while the answer is pending sends nothing";

    // The world was shown (frames without the front screen): the next press enters again.
    ui.frames(2, [] {});
    ui.key_down(GLFW_KEY_ENTER);
    frame();
    ui.key_up(GLFW_KEY_ENTER);
    frame();
    EXPECT_EQ(frames_of_type(6), 1);
}

TEST_F(front_screen_rules, steam_signs_in_with_its_ticket_and_shows_why_when_it_cannot) {
    std::optional<std::string> app;
    if (const char* old = std::getenv("SteamAppId")) app = old;
    ::setenv("SteamAppId", "480", 1);
    const std::string issued = token_expiring_in(3600, "steam");
    struct row {
        const char* name;
        std::int32_t ticket_result;  // Steam's answer to the ticket request (1: OK)
        qm_test::website_answer site_answer;
        const char* error;  // empty: signed in
    };
    const row rows[] = {
        {"signed in", 1, qm_test::website_answer::json(R"({"token":")" + issued + R"("})"), ""},
        {"no ticket", 2, qm_test::website_answer::json("{}"), "Steam would not say who you are. Is it still running?"},
        {"refused %s", 1, qm_test::website_answer::json(R"({"error":"No account %s for this Steam user"})", 403),
         "No account %s for this Steam user"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        site.on("/game/steam/sign-in", r.site_answer);
        auto api = std::make_shared<qm_test::fake_steam_api>();
        api->ticket_handles = {11};
        quillmere::steam_session steam(api);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(steam.start());
        testing::internal::GetCapturedStdout();
        screen_.reset();
        net::save_token(token_expiring_in(3600, "kept"));
        start();
        screen_->set_steam(&steam);

        frame();
        EXPECT_EQ(screen_->steam_step(), 1) << "connected: a web ticket is asked for";
        frame();
        EXPECT_EQ(screen_->steam_step(), 1) << "and waited for";
        api->callbacks.push_back(qm_test::fake_steam_api::web_ticket(11, r.ticket_result, {0xab, 0x01}));
        steam.pump();
        if (*r.error == '\0') {
            ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }));
            EXPECT_EQ(next_login_token(), issued) << "the website's token, not the kept one";
            EXPECT_EQ(screen_->steam_step(), 0);
            EXPECT_TRUE(screen_->steam_error().empty());
        } else {
            ASSERT_TRUE(frames_until([&] { return screen_->steam_step() == 0; }));
            EXPECT_EQ(screen_->steam_error(), r.error);
            EXPECT_FALSE(screen_->sign_in_sent());
            for (int i = 0; i < 3; ++i) frame();
            EXPECT_EQ(screen_->steam_step(), 0) << "Steam is tried once";
        }
        screen_.reset();
        client.stop();
    }
    if (app)
        ::setenv("SteamAppId", app->c_str(), 1);
    else
        ::unsetenv("SteamAppId");
}

// The Steam sign-in the game starts by itself gives way to a password sign-in the player starts
// meanwhile: whatever Steam or its website call answers later signs nobody in and says nothing.
TEST_F(front_screen_rules, the_automatic_steam_sign_in_gives_way_to_the_players_own) {
    std::optional<std::string> app;
    if (const char* old = std::getenv("SteamAppId")) app = old;
    ::setenv("SteamAppId", "480", 1);
    struct row {
        const char* what;
        bool ticket_first;  // Steam's ticket came, and the website call is under way
        bool steam_first;   // Steam's sign-in answers before the password's
    };
    const row rows[] = {{"the ticket still on its way, Steam answering first", false, true},
                        {"the website's answer on its way, Steam answering first", true, true},
                        {"the ticket still on its way, the password answering first", false, false},
                        {"the website's answer on its way, the password answering first", true, false}};
    std::atomic<bool> steam_gate{false};
    std::atomic<bool> password_gate{false};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string by_steam = token_expiring_in(3600, "steam");
        const std::string by_password = token_expiring_in(3600, "password");
        steam_gate = false;
        password_gate = false;
        site.on("POST", "/game/steam/sign-in", held_answer(steam_gate, by_steam));
        site.on("POST", "/game/password-sign-in", held_answer(password_gate, by_password));
        auto api = std::make_shared<qm_test::fake_steam_api>();
        api->ticket_handles = {11};
        quillmere::steam_session steam(api);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(steam.start());
        testing::internal::GetCapturedStdout();
        screen_.reset();
        start();
        screen_->set_steam(&steam);
        frame();
        ASSERT_EQ(screen_->steam_step(), 1) << "connected: Steam's sign-in starts by itself";
        const auto ticket_comes = [&] {
            api->callbacks.push_back(qm_test::fake_steam_api::web_ticket(11, 1, {0xab, 0x01}));
            steam.pump();
        };
        if (r.ticket_first) {
            ticket_comes();
            ASSERT_TRUE(frames_until([&] { return screen_->steam_step() == 2; }));
        }

        sign_in_through_the_form("ann", "secret");
        ASSERT_TRUE(screen_->password_task_running());
        const auto steam_answers = [&] {
            if (!r.ticket_first) ticket_comes();
            steam_gate = true;
            ASSERT_TRUE(frames_until([&] { return screen_->steam_step() == 0; }, 15s));
        };
        if (r.steam_first) {
            ASSERT_NO_FATAL_FAILURE(steam_answers());
            for (int i = 0; i < 3; ++i) frame();
            EXPECT_FALSE(screen_->sign_in_sent()) << "signed in through Steam";
        }
        password_gate = true;
        ASSERT_TRUE(frames_until([&] { return screen_->sign_in_sent(); }, 15s));
        EXPECT_EQ(next_login_token(), by_password);
        if (!r.steam_first) {
            ASSERT_NO_FATAL_FAILURE(steam_answers());
        }
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(next_frame_of_type(29, 1s).has_value()) << "Steam's token went too";
        EXPECT_TRUE(screen_->steam_error().empty());
        screen_.reset();
        client.stop();
    }
    if (app)
        ::setenv("SteamAppId", app->c_str(), 1);
    else
        ::unsetenv("SteamAppId");
}

}  // namespace
