#pragma once
// The title screen of the game program: every way of signing in (remembered token, browser,
// name and password, Steam), then the account's heroes, the chosen hero and the new-hero form.
// The connection moves through its states on the server's answers; this screen only reads them,
// sends the sign-in and hero messages and runs the website calls as tasks polled each frame.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <imgui.h>

#include "game/net/browser_sign_in.hpp"
#include "game/net/password_sign_in.hpp"
#include "game/net/steam_site.hpp"
#include "game/ui/images.hpp"
#include "game/ui/text_limit.hpp"

namespace quillmere {

class steam_session;
class character_stage;
class side_stages;

namespace net {
class client;
}

// Display names of hero texts: unknown callings are "Adventurer", any side but "smorcs" "Humans".
const char* calling_display_name(const std::string& calling);
const char* side_display_name(const std::string& side);
// "frost_peak-east" -> "Frost Peak East".
std::string level_display_name(const std::string& level);
// The host part of a web address ("https://a.b:8000/x" -> "a.b"); the website's name otherwise.
std::string site_host_name(const std::string& url);
// The sign-up page: the address without its trailing '/' characters, then "/accounts/signup/".
std::string signup_url(const std::string& site);

class front_screen {
public:
    front_screen(net::client& client, const std::string& background_path);
    ~front_screen();
    front_screen(const front_screen&) = delete;
    front_screen& operator=(const front_screen&) = delete;

    void set_site_url(const std::string& url);
    void set_server(const std::string& host, std::uint16_t port);
    void set_steam(steam_session* session) { steam_ = session; }
    void set_stage(character_stage* stage) { stage_ = stage; }
    void set_side_stages(side_stages* stages) { side_stages_ = stages; }

    bool signed_in() const;
    bool playing() const;
    bool take_exit_request();
    void draw(glm::vec2 screen);

    std::string selected_side() const;

    // What the form's widgets do, for the frame's callers and tests.
    void set_credentials(const std::string& login, const std::string& password);
    void set_remember_me(bool remember) { remember_me_ = remember; }
    // "Sign in" or Enter in the password field: starts the one password task when allowed (true).
    bool sign_in_with_password();
    // A click on a hero's card.
    void select_hero(int index);

    // Read by tests and the frame.
    int selected() const { return selected_; }
    bool creating() const { return creating_; }
    bool create_pending() const { return create_pending_; }
    bool sign_in_sent() const { return sign_in_sent_; }
    int steam_step() const { return steam_step_; }
    const std::string& steam_error() const { return steam_error_; }
    const std::string& password_error() const { return password_error_; }
    bool password_task_running() const { return password_task_.valid(); }
    bool refresh_task_running() const { return refresh_task_.valid(); }
    // Tasks let go at a log out whose answers have not come yet.
    std::size_t dropped_tasks() const { return dropped_refreshes_.size() + dropped_passwords_.size(); }
    bool remember_me() const { return remember_me_; }
    // Why the last save of the sign-in token failed, as the screen shows it; empty once one
    // succeeds or the token is let go.
    const std::string& token_notice() const { return token_notice_; }
    // Why the saved token stays when it should have gone (Log out, a sign-in without "Remember
    // me", a refusal), or why a token found at the start cannot go; empty once the file is gone or
    // a token is saved in its place.
    const std::string& removal_notice() const { return removal_notice_; }
    float fade() const { return fade_; }
    net::browser_sign_in& browser() { return browser_; }

private:
    void draw_credentials(glm::vec2 screen);
    void sign_in_bookkeeping(std::int32_t state);
    void steam_sign_in_step();
    void request_steam_ticket();
    bool steam_running() const;
    void send_token(const std::string& token);
    void keep_or_forget(const std::string& token);
    void keep_token(const std::string& token);
    void forget_token();
    void try_forgetting();
    void keep_forgetting();
    void say_if_token_stays();
    void start_password_task();
    void player_starts_a_sign_in();
    void drop_refresh();
    void let_go_of_other_sign_ins();

    void begin_panel(const char* id, glm::vec2 pos, glm::vec2 pivot, float width);
    void end_panel();

    void draw_hero_screen(glm::vec2 screen);
    void draw_hero_list(glm::vec2 screen);
    void draw_chosen_hero(glm::vec2 screen);
    void draw_enter_panel(glm::vec2 screen, float wanted, float highest);
    void draw_new_hero(glm::vec2 screen);
    void draw_top_bar(glm::vec2 screen, bool signed_in);
    void enter_world(std::uint64_t hero_id);
    void log_out();
    bool side_stage_showing() const;
    std::int32_t state() const;

    net::client& client_;
    std::string server_host_ = "127.0.0.1";
    std::uint16_t server_port_ = 7777;
    std::string site_url_ = "https://quillmere.online";  // main sets the one from the settings
    net::browser_sign_in browser_;
    bool token_tried_ = false;
    bool sign_in_sent_ = false;
    // The client's refusal count when the sign-in went out: a later refusal is its answer.
    std::uint32_t refusals_at_sign_in_ = 0;
    std::string kept_token_;
    std::future<std::string> refresh_task_;
    steam_session* steam_ = nullptr;
    net::steam_site steam_site_;
    int steam_step_ = 0;
    // The Steam sign-in under way was started by the game, not the player; and the player has
    // started another since (its answer is then dropped).
    bool steam_automatic_ = false;
    bool steam_superseded_ = false;
    bool steam_tried_ = false;
    std::string steam_error_;
    std::string link_token_;
    char login_[256] = {};
    char password_[256] = {};
    bool remember_me_ = true;
    std::future<net::password_answer> password_task_;
    // Tasks still running at a log out: their answers were for the player who left and are
    // dropped once they come (a future of std::async would wait for its task if let go now).
    std::vector<std::future<std::string>> dropped_refreshes_;
    std::vector<std::future<net::password_answer>> dropped_passwords_;
    std::string password_error_;
    std::string token_notice_;
    std::string removal_notice_;
    bool forgetting_ = false;  // the player let the token go, and its file is still there
    bool stays_since_start_ = false;  // the removal notice is the start's, of a token that cannot go
    std::chrono::steady_clock::time_point last_forget_try_{};
    std::string unopened_signup_;  // the sign-up page, when no browser would open it

    bool exit_requested_ = false;
    character_stage* stage_ = nullptr;
    side_stages* side_stages_ = nullptr;
    float fade_ = 0.0f;
    std::string boost_to_confirm_;
    bool creating_ = false;
    // The form is open because the list was empty, and the player has not typed into it or clicked
    // in it since.
    bool opened_for_no_heroes_ = false;
    // The name field asks for the keyboard as the form opens, again in the next frames until it has
    // it: a window appearing after the form in the same frame takes ImGui's focus and drops the ask.
    int name_focus_asks_ = 0;
    std::uint64_t hero_count_at_create_ = 0;
    bool create_pending_ = false;
    std::uint32_t refusals_at_create_ = 0;
    ui::ui_image background_;
    char new_name_[64] = {};
    ui::text_limit name_limit_{ui::text_limit::counted::bytes, static_cast<std::int32_t>(sizeof new_name_) - 1,
                               new_name_};
    int new_calling_ = 0;
    int new_side_ = 0;
    int selected_ = 0;

    // Enter-world goes out once until its answer: each entered-world report re-enters the level.
    bool enter_pending_ = false;
    std::uint64_t enter_hero_ = 0;
    std::uint32_t refusals_at_enter_ = 0;
    std::uint64_t entries_at_enter_ = 0;
    // The server's reason for refusing that hero the world, shown under "Enter the World".
    std::string enter_refusal_;
    std::uint64_t refused_hero_ = 0;
    int last_drawn_frame_ = -2;
};

}  // namespace quillmere
