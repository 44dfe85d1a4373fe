#include "game/ui/front_screen.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include <imgui_internal.h>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "game/net/sign_in_token.hpp"
#include "game/net/steam_session.hpp"
#include "game/ui/character_stage.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/ui/side_stages.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

enum : std::int32_t { offline = 0, connecting = 1, connected = 2, logged_in = 3, playing_state = 4, failed = 5 };

constexpr const char* steam_identity = "quillmere-site";
constexpr std::int32_t refresh_timeout_ms = 6000;
constexpr std::int32_t password_timeout_ms = 10000;

struct calling_row {
    const char* id;
    const char* label;
    const char* description;
    const char* holds;
};

constexpr std::array<calling_row, 4> callings{{
    {"magician", "Magician", "Fire, frost and lightning, called down from afar.", "staves and books"},
    {"priest", "Priest", "Heals the faithful, or turns to the shadow.", "staves and books"},
    {"rogue", "Rogue", "Poison and shadow: a blade in each hand, or a bow and eyes like a wolf's.", "daggers and bows"},
    {"warrior", "Warrior", "Plate, shield and fury at the front of the line.", "swords, axes, hammers and shields"},
}};

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                         ImGuiWindowFlags_NoSavedSettings;

template <typename T>
bool finished(const std::future<T>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Outside text, wrapped, in the small font and the given colour.
void small_wrapped(const std::string& text, ImU32 colour) {
    ImGui::PushFont(ui::font_or_current(ui::fonts().small));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ui::text_wrapped(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// One line, centred; cut with an ellipsis where it is wider than the panel (a website's host name).
void centred_text(const std::string& text, ImFont* font, ImU32 colour) {
    ImFont* f = ui::font_or_current(font);
    const float avail = ImGui::GetContentRegionAvail().x;
    const std::string shown = ui::fit_text(f, f->FontSize, text, avail);
    const float width = ui::text_size(f, f->FontSize, shown).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f));
    ImGui::PushFont(f);
    ui::text_coloured(colour, shown);
    ImGui::PopFont();
}

// A link button centred in the available width.
bool centred_link(const char* label) {
    ImFont* f = ui::font_or_current(ui::fonts().small);
    const float width = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, label).x + 4.0f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2.0f));
    return ui::button(label, 0.0f, ui::button_style::link);
}

// The hero screen's side panels: the list at the left, the new-hero form at the right.
float side_margin(glm::vec2 screen) { return std::max(0.04f * screen.x, 28.0f); }
float hero_list_width(glm::vec2 screen) { return std::min(0.26f * screen.x, 310.0f); }
float new_hero_width(glm::vec2 screen) { return std::min(0.28f * screen.x, 330.0f); }

constexpr float enter_panel_width = 266.0f;

// Every front-screen panel's padding, and the gap it keeps above the screen's bottom edge.
const ImVec2 front_panel_padding(26.0f, 30.0f);
constexpr float front_panel_foot_gap = 12.0f;

// The height a panel's window takes this frame, fitted to its content of the last frame; none
// before it is first drawn.
std::optional<float> fitted_height(const char* id) {
    ImGuiWindow* window = ImGui::FindWindowByName(id);
    if (!window) return std::nullopt;
    return ImGui::CalcWindowNextAutoFitSize(window).y;
}

// The top of a panel that hangs from `wanted`: raised, though never above `highest`, when the
// height it takes this frame would take it past `bottom` (the screen's bottom edge less the gap a
// framed panel keeps), so that its buttons stay on screen on a short window. That height is fitted
// to the last frame's content; the window's own size lags a frame behind it, and the panel would
// stand still a frame at a place it then leaves.
float panel_top(const char* id, float wanted, float highest, float bottom) {
    const auto height = fitted_height(id);
    return height ? std::max(highest, std::min(wanted, bottom - *height)) : wanted;
}

// The next window no taller than the room from `top` down to `bottom`: raised as far as it may
// go, a panel with more than that scrolls, by the wheel and its scroll bar.
void fit_next_window(float width, float top, float bottom) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, std::max(bottom - top, 1.0f)));
}

// The top of a framed panel `width` wide (panel_top), its window fitted below it; called just
// before the panel begins.
float fit_framed_panel(const char* id, float wanted, float highest, float width, float screen_height) {
    const float bottom = screen_height - front_panel_foot_gap;
    const float top = panel_top(id, wanted, highest, bottom);
    fit_next_window(width, top, bottom);
    return top;
}

// Outside text (a server's or website's refusal, a host that could not be found) as the last
// thing in a panel raised no higher than `highest`: wrapped whole where the screen leaves room
// for it, else in a box of the room there is, which scrolls, so that the panel still ends above
// the screen's bottom edge with its buttons in place. Where the panel scrolls already for want of
// room, the text has up to half of what the panel shows. A text new there is scrolled into
// sight, once: the player is to see why what they asked for was refused.
void front_panel_foot_text(const std::string& text, ImU32 colour, float highest, float screen_height) {
    ImFont* f = ui::font_or_current(ui::fonts().small);
    const float used = ImGui::GetCursorPosY();  // from the panel's top, however far it is scrolled
    const float view = screen_height - front_panel_foot_gap - highest - 2.0f * front_panel_padding.y;
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = ui::text_size(f, f->FontSize, text, width).y;
    float room = view + front_panel_padding.y - used;
    if (room < 2.0f * f->FontSize) room = std::min(height, std::max(2.0f * f->FontSize, 0.5f * view));
    if (height <= room) {
        small_wrapped(text, colour);
    } else {
        ImGui::BeginChild("##foot_text", ImVec2(width, room), false);
        small_wrapped(text, colour);
        ImGui::EndChild();
    }
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID shown_key = ImGui::GetID("##foot_text_shown");
    const int shown = static_cast<int>(ImHashStr(text.data(), text.size()));
    const bool fresh = storage->GetInt(shown_key, 0) != shown;
    storage->SetInt(shown_key, shown);
    if (fresh && ImGui::GetItemRectMax().y > ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - front_panel_padding.y)
        ImGui::SetScrollHereY(1.0f);
}

// The bottom of the big title at the top of the screen, which panels stay below.
float title_bottom(float title_top) {
    const ImFont* title = ui::fonts().title;
    return title_top + (title ? title->FontSize : 20.0f) + 12.0f;
}

std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

const char* calling_display_name(const std::string& calling) {
    for (const auto& row : callings)
        if (calling == row.id) return row.label;
    return "Adventurer";
}

const char* side_display_name(const std::string& side) { return side == "smorcs" ? "Smorcs" : "Humans"; }

std::string level_display_name(const std::string& level) {
    std::string out = level;
    bool word_start = true;
    for (char& c : out) {
        if (c == '-' || c == '_') c = ' ';
        if (c == ' ') {
            word_start = true;
        } else {
            if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            word_start = false;
        }
    }
    return out;
}

std::string site_host_name(const std::string& url) {
    std::string origin = net::web_origin(url);
    const std::size_t sep = origin.find("://");
    if (sep == std::string::npos) return net::website_name;
    std::string host = origin.substr(sep + 3);
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        return close == std::string::npos ? host : host.substr(0, close + 1);
    }
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
    return host.empty() ? std::string(net::website_name) : host;
}

std::string signup_url(const std::string& site) {
    std::string base = site;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/accounts/signup/";
}

front_screen::front_screen(net::client& client, const std::string& background_path) : client_(client) {
    background_.load(background_path);
    steam_site_.set_site(site_url_);
}

// The members go in reverse: the tasks wait for their website calls (each within its time-out),
// the Steam site waits for its call, the browser listener joins its thread.
front_screen::~front_screen() = default;

void front_screen::set_site_url(const std::string& url) {
    site_url_ = url;
    steam_site_.set_site(url);
}

void front_screen::set_server(const std::string& host, std::uint16_t port) {
    server_host_ = host;
    server_port_ = port;
}

std::int32_t front_screen::state() const { return static_cast<std::int32_t>(client_.state()); }

bool front_screen::signed_in() const {
    const std::int32_t s = state();
    return s == logged_in || s == playing_state;
}

bool front_screen::playing() const { return state() == playing_state; }

bool front_screen::take_exit_request() {
    const bool requested = exit_requested_;
    exit_requested_ = false;
    return requested;
}

bool front_screen::steam_running() const { return steam_ != nullptr && steam_->running(); }

std::string front_screen::selected_side() const {
    const auto& heroes = client_.characters();
    if (!creating_ && !heroes.empty()) {
        const int i = std::clamp(selected_, 0, static_cast<int>(heroes.size()) - 1);
        return heroes[static_cast<std::size_t>(i)].side;
    }
    return new_side_ == 1 ? "smorcs" : "humans";
}

// ---- signing in

void front_screen::send_token(const std::string& token) {
    client_.send_login_token(token);
    sign_in_sent_ = true;
    refusals_at_sign_in_ = client_.refusal_count();
    token_tried_ = true;  // this connection has its sign-in; the saved token waits for the next
}

void front_screen::keep_or_forget(const std::string& token) {
    if (remember_me_)
        keep_token(token);
    else
        forget_token();
}

// A player who chose to be remembered learns now, not at the next start, that it did not hold.
void front_screen::keep_token(const std::string& token) {
    try {
        net::save_token(token);
        token_notice_.clear();
        // The file is this token now, not the one that was to go.
        forgetting_ = false;
        stays_since_start_ = false;
        removal_notice_.clear();
    } catch (const std::exception& e) {
        orv::log_error("quillmere-online:", orv::printable(e.what()));
        token_notice_ = std::string("Remember me: ") + e.what();
    }
}

// A player who asked to be forgotten learns now that the token stays, and that the next start
// signs in with it; the screen goes on trying (and saying so) until the file is gone.
void front_screen::forget_token() {
    token_notice_.clear();
    forgetting_ = true;
    stays_since_start_ = false;
    try_forgetting();
}

void front_screen::try_forgetting() {
    last_forget_try_ = std::chrono::steady_clock::now();
    try {
        net::forget_token();
        forgetting_ = false;
        removal_notice_.clear();
    } catch (const std::exception& e) {
        const std::string said = std::string(e.what()) + "; the next start will sign in with it";
        if (said != removal_notice_) orv::log_error("quillmere-online:", orv::printable(said));
        removal_notice_ = said;
    }
}

// Once a second at most: a folder made writable again, or a file let go, ends the notice; so does
// the cause of the start's notice going, or the file.
void front_screen::keep_forgetting() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_forget_try_ < std::chrono::seconds(1)) return;
    if (forgetting_) {
        try_forgetting();
    } else if (stays_since_start_) {
        last_forget_try_ = now;
        if (net::why_token_stays().empty()) {
            stays_since_start_ = false;
            removal_notice_.clear();
        }
    }
}

// A saved token that could not be removed now signs in silently at every start: said at once.
void front_screen::say_if_token_stays() {
    const std::string why = net::why_token_stays();
    if (why.empty()) return;
    removal_notice_ = "the sign-in token " + net::token_path() + " cannot be removed: " + why +
                      "; every start signs in with it until it is gone";
    stays_since_start_ = true;
    last_forget_try_ = std::chrono::steady_clock::now();
    orv::log_error("quillmere-online:", orv::printable(removal_notice_));
}

// The player's own sign-in outranks the ones the game started for them: the saved token's refresh
// and the automatic Steam sign-in are let go, and whatever they answer is dropped.
void front_screen::player_starts_a_sign_in() {
    drop_refresh();
    if (steam_automatic_ && (steam_step_ == 1 || steam_step_ == 2)) steam_superseded_ = true;
}

void front_screen::drop_refresh() {
    if (refresh_task_.valid()) dropped_refreshes_.push_back(std::move(refresh_task_));
    kept_token_.clear();
}

// Once the server has taken a sign-in, no other may act: what is still on its way answers a
// request the player no longer waits for.
void front_screen::let_go_of_other_sign_ins() {
    drop_refresh();
    if (password_task_.valid()) dropped_passwords_.push_back(std::move(password_task_));
    if (browser_.state() == net::browser_sign_in::waiting) browser_.stop();
    // A token the browser delivered meanwhile stays with the listener until taken: taken, and let go.
    if (browser_.state() == net::browser_sign_in::token_ready) browser_.take_token();
    if (steam_step_ == 1 || steam_step_ == 2) steam_superseded_ = true;
}

void front_screen::start_password_task() {
    player_starts_a_sign_in();
    password_error_.clear();
    password_task_ = std::async(std::launch::async, [site = site_url_, login = std::string(login_),
                                                     password = std::string(password_)] {
        return net::password_sign_in(site, login, password, password_timeout_ms);
    });
}

void front_screen::set_credentials(const std::string& login, const std::string& password) {
    std::snprintf(login_, sizeof(login_), "%s", login.c_str());
    std::snprintf(password_, sizeof(password_), "%s", password.c_str());
}

bool front_screen::sign_in_with_password() {
    if (state() != connected || password_task_.valid() || sign_in_sent_ || login_[0] == '\0' || password_[0] == '\0')
        return false;
    start_password_task();
    return true;
}

void front_screen::select_hero(int index) {
    selected_ = index;
    creating_ = false;
}

void front_screen::sign_in_bookkeeping(std::int32_t s) {
    if (s == logged_in || s == playing_state) {
        let_go_of_other_sign_ins();
        return;
    }
    // A sign-in cut off by a lost connection gets no answer: the buttons come back, and the saved
    // token is tried again once "Try again" has reconnected.
    const bool lost = s == offline || s == failed;
    if (lost && (sign_in_sent_ || refresh_task_.valid() || password_task_.valid())) {
        sign_in_sent_ = false;
        token_tried_ = false;
    }

    // Not while a sign-in of the player's own is on its way: theirs outranks the saved token.
    if (s == connected && !token_tried_ && !steam_running() && !refresh_task_.valid() &&
        !password_task_.valid() && !sign_in_sent_ && browser_.state() != net::browser_sign_in::waiting &&
        browser_.state() != net::browser_sign_in::token_ready) {
        token_tried_ = true;
        std::string token = net::load_token();
        if (!token.empty() &&
            net::token_expiry(token) > static_cast<std::int64_t>(now_seconds()) + 60) {
            kept_token_ = token;
            say_if_token_stays();
            refresh_task_ = std::async(std::launch::async, [site = site_url_, token = std::move(token)] {
                return net::refresh_token(site, token, refresh_timeout_ms);
            });
        }
    }

    if (finished(refresh_task_)) {
        const std::string fresh = refresh_task_.get();
        // "Remember me" cleared meanwhile: the player signs in with it this once, and is not kept.
        if (!remember_me_)
            forget_token();
        else if (!fresh.empty())
            keep_token(fresh);
        // Sent into a lost connection it would go nowhere: the next connection tries it instead.
        if (!lost) send_token(fresh.empty() ? kept_token_ : fresh);
        kept_token_.clear();
    }

    // Only a refusal that came after the sign-in answers it; an older one, even with the same
    // text, must not delete the token just saved nor bring the buttons back mid-request.
    if (sign_in_sent_ && s == connected && client_.refusal_count() != refusals_at_sign_in_) {
        sign_in_sent_ = false;
        forget_token();
    }

    // A token that comes while another sign-in waits for the server's answer is dropped: one
    // sign-in at a time, and the file holds the token of the one the player is signed in with.
    // Without a connection it is kept (when asked) for the next.
    const bool another_went = s == connected && sign_in_sent_;

    if (browser_.state() == net::browser_sign_in::token_ready) {
        const std::string token = browser_.take_token();
        if (!another_went) {
            keep_or_forget(token);
            if (s == connected) {
                send_token(token);
                if (steam_running()) link_token_ = token;
            }
        }
    }

    if (finished(password_task_)) {
        const net::password_answer answer = password_task_.get();
        if (!answer.token.empty()) {
            std::memset(password_, 0, sizeof(password_));  // emptied, and not left behind in memory
            password_error_.clear();
            if (!another_went) {
                keep_or_forget(answer.token);
                if (s == connected) send_token(answer.token);
            }
        } else {
            password_error_ = answer.error;
        }
    }
}

void front_screen::request_steam_ticket() {
    steam_automatic_ = false;
    steam_superseded_ = false;
    drop_refresh();
    steam_tried_ = true;
    steam_error_.clear();
    steam_->request_web_ticket(steam_identity);
    steam_step_ = 1;
}

void front_screen::steam_sign_in_step() {
    if (!steam_running()) return;
    const std::int32_t s = state();
    if (s == connected && !steam_tried_ && !sign_in_sent_ && steam_step_ == 0 &&
        browser_.state() != net::browser_sign_in::waiting && !password_task_.valid()) {
        request_steam_ticket();
        steam_automatic_ = true;
    }
    if (!link_token_.empty() && steam_step_ == 0 && s == logged_in) {
        steam_->request_web_ticket(steam_identity);
        steam_step_ = 3;
    }

    const std::int32_t ticket = steam_->ticket_state();
    if ((steam_step_ == 1 || steam_step_ == 3) && ticket == steam_session::ticket_ready) {
        const std::string hex = steam_->take_web_ticket();
        if (steam_step_ == 1 && steam_superseded_) {
            steam_step_ = 0;  // the player chose another way meanwhile
        } else if (steam_step_ == 1) {
            steam_site_.sign_in(hex, steam_->persona_name());
            steam_step_ = 2;
        } else {
            steam_site_.link(link_token_, hex);
            steam_step_ = 4;
        }
    } else if ((steam_step_ == 1 || steam_step_ == 3) && ticket == steam_session::ticket_failed) {
        steam_->take_web_ticket();
        if (!(steam_step_ == 1 && steam_superseded_))
            steam_error_ = "Steam would not say who you are. Is it still running?";
        link_token_.clear();
        steam_step_ = 0;
    } else if (steam_step_ == 2 || steam_step_ == 4) {
        if (auto answer = steam_site_.poll()) {
            if (steam_step_ == 4) {
                link_token_.clear();
            } else if (steam_superseded_) {
                // Answers a sign-in the player set aside for another.
            } else if (!answer->ok) {
                steam_error_ = answer->error;
            } else if (state() == connected && !sign_in_sent_) {
                send_token(answer->token);
            }
            steam_step_ = 0;
        }
    }
}

void front_screen::begin_panel(const char* id, glm::vec2 pos, glm::vec2 pivot, float width) {
    ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y), ImGuiCond_Always, ImVec2(pivot.x, pivot.y));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, front_panel_padding);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // Its scroll bar shows only where the window it was fitted to leaves its items no room.
    ImGui::Begin(id, nullptr, panel_flags & ~ImGuiWindowFlags_NoScrollbar);
    // Scrolled, its items pass out of sight halfway into its padding, short of the frame's arched
    // top and its foot.
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::PushClipRect(ImVec2(at.x, at.y + 0.5f * front_panel_padding.y),
                        ImVec2(at.x + size.x, at.y + size.y - 0.5f * front_panel_padding.y), true);
}

void front_screen::end_panel() {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::PopClipRect();
    ImGui::End();
    ImGui::PopStyleVar(3);
    ui::draw_panel(ImGui::GetBackgroundDrawList(), pos, ImVec2(pos.x + size.x, pos.y + size.y), 1.0f);
}

void front_screen::draw_credentials(glm::vec2 screen) {
    const std::int32_t s = state();

    const ui::font_set& f = ui::fonts();
    const float title_size = f.title ? f.title->FontSize : 20.0f;
    const float highest = title_bottom(0.08f * screen.y);
    const float width = std::min(screen.x - 40.0f, 390.0f);
    const float top = fit_framed_panel("##credentials", 0.08f * screen.y + title_size + 76.0f, highest, width, screen.y);
    begin_panel("##credentials", {0.5f * screen.x, top}, {0.5f, 0.0f}, width);
    ui::panel_title("Enter the World");

    const bool can_sign_in = s == connected;
    if (browser_.state() == net::browser_sign_in::waiting) {
        centred_text("Finish signing in in your browser.", f.body, ui::text_color(1.0f));
        const std::string unopened = browser_.unopened_address();
        const std::string error = browser_.error_text();
        if (!unopened.empty()) {
            small_wrapped("No browser would open. Open this address in one:", ui::warning_color(1.0f));
            ui::address_line("##sign_in_address", unopened);
        } else if (!error.empty()) {
            small_wrapped(error, ui::warning_color(1.0f));
        }
        ImGui::Spacing();
        if (ui::button("Cancel", 0.0f, ui::button_style::secondary)) browser_.stop();
    } else {
        if (steam_running()) {
            if (steam_step_ != 0 || sign_in_sent_) {
                centred_text("Signing in through Steam...", f.body, ui::text_color(1.0f));
            } else {
                ImGui::BeginDisabled(!can_sign_in);
                if (ui::button("Sign in with Steam", 0.0f, ui::button_style::primary, 40.0f)) {
                    orv::imgui_layer::press_asks_for_a_new_screen();
                    request_steam_ticket();
                }
                ImGui::EndDisabled();
            }
            if (!steam_error_.empty()) {
                ImGui::Spacing();
                small_wrapped(steam_error_, ui::warning_color(1.0f));
            }
            ImGui::Spacing();
        }
        ImGui::BeginDisabled(!can_sign_in || sign_in_sent_ || steam_step_ != 0);
        bool browser_pressed = false;
        if (steam_running()) {
            const std::string label = "Use an account from " + site_host_name(site_url_);
            browser_pressed = ui::button(label.c_str(), 0.0f, ui::button_style::secondary);
        } else {
            browser_pressed = ui::button("Sign in with your browser", 0.0f, ui::button_style::primary, 40.0f);
        }
        ImGui::EndDisabled();
        if (browser_pressed) {
            orv::imgui_layer::press_asks_for_a_new_screen();
            player_starts_a_sign_in();
            browser_.sign_in(site_url_);
        }
        if (browser_.state() == net::browser_sign_in::failed)
            small_wrapped(browser_.error_text(), ui::warning_color(1.0f));
        centred_text("No account? Signing in there makes one.", f.small, ui::text_muted(1.0f));
    }

    ImGui::Dummy(ImVec2(0, 6));
    {
        const float avail = ImGui::GetContentRegionAvail().x;
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        ui::draw_divider(ImGui::GetWindowDrawList(), ImVec2(cursor.x + avail * 0.5f, cursor.y + 4.0f), 0.7f * avail,
                         0.6f);
        ImGui::Dummy(ImVec2(avail, 12));
    }
    centred_text("or with your " + site_host_name(site_url_) + " account", f.label, ui::gold_dim(1.0f));

    ui::input_field("Name or email", "##name", login_, sizeof(login_), 0, "your name or email");
    const bool enter = ui::input_field("Password", "##password", password_, sizeof(password_),
                                       ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Checkbox("Remember me", &remember_me_);
    ui::name_last_item("Remember me");
    ImGui::Dummy(ImVec2(0, 4));

    if (s == offline || s == failed) {
        if (ui::button("Try again", 0.0f, ui::button_style::secondary)) client_.connect(server_host_, server_port_);
    } else if (s == connected && !password_task_.valid()) {
        ImGui::BeginDisabled(sign_in_sent_);
        const bool pressed = ui::button("Sign in", 0.0f, ui::button_style::secondary);
        ImGui::EndDisabled();
        if ((pressed || enter) && sign_in_with_password()) orv::imgui_layer::press_asks_for_a_new_screen();
    } else {
        ImGui::BeginDisabled(true);
        ui::button(password_task_.valid() ? "Signing in..." : "Sign in", 0.0f, ui::button_style::secondary);
        ImGui::EndDisabled();
    }
    if (!password_error_.empty()) {
        ImGui::Spacing();
        small_wrapped(password_error_, ui::warning_color(1.0f));
    }
    if (centred_link("I need an account")) {
        const std::string page = signup_url(site_url_);
        unopened_signup_ = net::open_in_browser(page) ? std::string() : page;
    }
    if (!unopened_signup_.empty()) {
        small_wrapped("No browser would open. The sign-up page is at:", ui::warning_color(1.0f));
        ui::address_line("##signup_address", unopened_signup_);
    }

    for (const std::string* notice : {&token_notice_, &removal_notice_}) {
        if (notice->empty()) continue;
        ImGui::Spacing();
        small_wrapped(*notice, ui::warning_color(1.0f));
    }
    const std::string error = client_.error_text();
    if (s == connecting) {
        ImGui::Spacing();
        small_wrapped("Reaching the world...", ui::text_muted(1.0f));
    } else if (s == offline || s == failed) {
        ImGui::Spacing();
        front_panel_foot_text(error.empty() ? std::string("Cannot reach the world.") : error, ui::warning_color(1.0f),
                              highest, screen.y);
    } else if (!error.empty()) {
        ImGui::Spacing();
        front_panel_foot_text(error, ui::warning_color(1.0f), highest, screen.y);
    }
    end_panel();
    draw_top_bar(screen, false);
}

// ---- the whole screen

void front_screen::draw(glm::vec2 screen) {
    // A gap in the drawn frames means the world (or level entry) was shown: a pending enter-world
    // has had its answer.
    const int frame = ImGui::GetFrameCount();
    if (frame != last_drawn_frame_ + 1) enter_pending_ = false;
    last_drawn_frame_ = frame;
    // A hero put in a level this build cannot show is back on the list within the same update,
    // with no frame of the world between: the entry was answered all the same.
    if (client_.world_entries() != entries_at_enter_) enter_pending_ = false;

    std::erase_if(dropped_refreshes_, [](const auto& task) { return finished(task); });
    std::erase_if(dropped_passwords_, [](const auto& task) { return finished(task); });
    steam_sign_in_step();
    keep_forgetting();
    const bool in = signed_in();
    if (side_stages_ && in) side_stages_->choose_side(selected_side());
    if (side_stage_showing())
        fade_ = std::min(1.0f, fade_ + ImGui::GetIO().DeltaTime / 0.8f);
    else
        fade_ = 0.0f;
    const ImVec2 display(screen.x, screen.y);
    background_.draw_cover(display, 0.25f, 1.0f - fade_);
    ui::draw_vignette(ImGui::GetBackgroundDrawList(), display, 0.9f - 0.15f * fade_);
    ui::draw_heading_text(ImGui::GetBackgroundDrawList(),
                          ImVec2(0.5f * screen.x, (in ? 0.03f : 0.08f) * screen.y), "Quillmere Online");
    // Answers are read whatever screen shows: one that comes with the hero list up is let go of
    // there, not left to act once the sign-in screen is back.
    sign_in_bookkeeping(state());
    if (in) {
        sign_in_sent_ = false;
        draw_hero_screen(screen);
    } else {
        // Signed out or the connection lost: no answer to an enter-world is coming.
        enter_pending_ = false;
        enter_refusal_.clear();
        draw_credentials(screen);
    }
}

void front_screen::draw_hero_screen(glm::vec2 screen) {
    const auto n = client_.characters().size();
    if (create_pending_ && n > hero_count_at_create_) {
        create_pending_ = false;
        creating_ = false;
        selected_ = static_cast<int>(n) - 1;
    }
    if (n == 0) {
        if (!creating_) opened_for_no_heroes_ = true;
        creating_ = true;
        selected_ = 0;
    } else {
        // The heroes come in a word of their own after the sign-in, a frame or more later on a slow
        // link: the form the empty list opened meanwhile gives way to them, unless the player has
        // typed into it or clicked in it since (then it is theirs, with its way back to the list).
        if (std::exchange(opened_for_no_heroes_, false) && !create_pending_) creating_ = false;
        selected_ = std::clamp(selected_, 0, static_cast<int>(n) - 1);
    }
    if (!creating_) name_focus_asks_ = 0;
    // Refused: Enter works again, and the reason shows under it.
    if (enter_pending_ && client_.refusal_count() != refusals_at_enter_) {
        enter_pending_ = false;
        enter_refusal_ = client_.error_text();
        refused_hero_ = enter_hero_;
    }

    draw_hero_list(screen);
    draw_chosen_hero(screen);
    if (creating_) draw_new_hero(screen);
    draw_top_bar(screen, true);
}

void front_screen::draw_hero_list(glm::vec2 screen) {
    const auto& heroes = client_.characters();
    const int n = static_cast<int>(heroes.size());
    const float top =
        fit_framed_panel("##heroes", 0.16f * screen.y, title_bottom(0.03f * screen.y), hero_list_width(screen), screen.y);
    begin_panel("##heroes", {side_margin(screen), top}, {0.0f, 0.0f}, hero_list_width(screen));
    ui::panel_title("Your Heroes");
    const ui::font_set& f = ui::fonts();
    if (n == 0) {
        centred_text("Nobody yet.", f.body, ui::text_muted(1.0f));
    } else {
        const float height = std::min(0.5f * screen.y, static_cast<float>(n) * 56.0f);
        const bool fits = static_cast<float>(n) * 56.0f <= height;
        ui::begin_child("##list", ImVec2(ImGui::GetContentRegionAvail().x, height), ui::child_none,
                        ImGuiWindowFlags_NoBackground | (fits ? ImGuiWindowFlags_NoScrollbar : 0));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int i = 0; i < n; ++i) {
            const auto& hero = heroes[static_cast<std::size_t>(i)];
            ImGui::PushID(i);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            if (ImGui::InvisibleButton("##card", ImVec2(std::max(w, 1.0f), 50.0f))) select_hero(i);
            ui::name_last_item("##hero_", i);
            const bool hovered = ImGui::IsItemHovered();
            if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) enter_world(hero.id);
            const bool chosen = !creating_ && i == selected_;
            const ImVec2 q(p.x + w, p.y + 50.0f);
            if (chosen) {
                dl->AddRectFilled(p, q, IM_COL32(74, 52, 28, 230), 12.0f);
                dl->AddRect(p, q, ui::gold(1.0f), 12.0f, 0, 1.5f);
            } else if (hovered) {
                dl->AddRectFilled(p, q, IM_COL32(46, 36, 27, 220), 12.0f);
                dl->AddRect(p, q, ui::gold(0.6f), 12.0f, 0, 1.0f);
            } else {
                dl->AddRectFilled(p, q, IM_COL32(22, 18, 15, 200), 12.0f);
                dl->AddRect(p, q, ui::gold_dim(0.5f), 12.0f, 0, 1.0f);
            }
            const ImVec2 crest(p.x + 26.0f, p.y + 25.0f);
            const bool smorc = hero.side == "smorcs";
            dl->AddCircleFilled(crest, 14.0f,
                                smorc ? ui::palette_colour(150, 36, 30, 1.0f) : ui::palette_colour(36, 64, 140, 1.0f), 32);
            dl->AddCircle(crest, 14.0f, ui::gold(chosen ? 1.0f : 0.7f), 32, 1.2f);
            ui::draw_diamond(dl, crest, 6.5f, ui::gold_bright(chosen ? 1.0f : 0.8f));
            ImFont* bf = ui::font_or_current(f.button);
            const std::string name = ui::fit_text(bf, bf->FontSize, hero.name, w - 62.0f);
            ui::add_text(dl, bf, bf->FontSize, ImVec2(p.x + 50.0f, p.y + 7.0f),
                         chosen ? ui::gold_bright(1.0f) : ui::text_color(1.0f), name);
            char line[192];
            std::snprintf(line, sizeof(line), "Level %d %s of the %s", hero.level, calling_display_name(hero.calling),
                          side_display_name(hero.side));
            ImFont* sf = ui::font_or_current(f.small);
            const std::string about = ui::fit_text(sf, sf->FontSize, line, w - 62.0f);
            ui::add_text(dl, sf, sf->FontSize, ImVec2(p.x + 50.0f, p.y + 26.0f), ui::text_muted(1.0f), about);
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0, 4));
    if (!creating_ && ui::button("Create a new hero", 0.0f, ui::button_style::secondary)) {
        creating_ = true;
        create_pending_ = false;  // a form opened anew starts fresh
        new_name_[0] = '\0';
    }
    // Signed in at once after a save that failed: said here, where the player now looks.
    if (!token_notice_.empty()) small_wrapped(token_notice_, ui::warning_color(1.0f));
    if (!removal_notice_.empty()) small_wrapped(removal_notice_, ui::warning_color(1.0f));
    end_panel();
}

void front_screen::draw_chosen_hero(glm::vec2 screen) {
    const auto& heroes = client_.characters();
    const bool have_hero = !creating_ && selected_ >= 0 && selected_ < static_cast<int>(heroes.size());
    const net::character_summary* hero = have_hero ? &heroes[static_cast<std::size_t>(selected_)] : nullptr;
    const bool subject = creating_ || hero != nullptr;

    const float f = 0.52f * screen.y;
    const float d = 0.15f * screen.y;
    const float e = 0.5f * screen.x;
    // As wide as the stage's own proportion asks, but clear of the list and the new-hero form at
    // its sides, 8 pixels apart.
    const float side_room = std::min(e - (side_margin(screen) + hero_list_width(screen)),
                                     screen.x - side_margin(screen) - new_hero_width(screen) - e);
    const float g = std::max(0.0f, std::min(1.25f * f, 2.0f * (side_room - 8.0f)));

    character_stage* preview = side_stage_showing() ? side_stages_->stage() : stage_;
    if (subject && preview == stage_) {
        ImDrawList* bg = ImGui::GetBackgroundDrawList();
        for (int k = 6; k >= 1; --k)
            ui::add_ellipse_filled(bg, ImVec2(e, 0.87f * f + d),
                                   ImVec2(0.5f * g * static_cast<float>(k) / 6.0f, 0.045f * f * static_cast<float>(k) / 6.0f),
                                   IM_COL32(255, 196, 110, 12), 0.0f, 48);
    }

    ImGui::SetNextWindowPos(ImVec2(e - 0.5f * g, d));
    ImGui::SetNextWindowSize(ImVec2(g, f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##chosen", nullptr,
                 panel_flags | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // A minimised window (a framebuffer of no size) leaves no room: no preview then, and no item
    // of no size, which ImGui refuses.
    const bool room = g >= 1.0f && f >= 1.0f;
    if (preview && room) {
        if (hero) {
            const preview_look look{hero->look_item_1, hero->look_item_1_level, hero->look_item_2,
                                    hero->look_item_2_level, hero->look_armour, ""};
            preview->show_character(hero->calling, hero->side, look);
        } else if (creating_) {
            preview->show_character(callings[static_cast<std::size_t>(std::clamp(new_calling_, 0, 3))].id,
                                    new_side_ == 1 ? "smorcs" : "humans", preview_look{});
        } else {
            preview->clear_avatar();
        }
        preview->draw_preview(ImVec2(g, f));
    } else if (room) {
        ImGui::Dummy(ImVec2(g, f));
    }
    ImGui::End();
    ImGui::PopStyleVar(2);

    std::string name;
    std::string subtitle;
    if (creating_) {
        name = new_name_[0] != '\0' ? std::string(new_name_) : std::string("A new hero");
        const int c = std::clamp(new_calling_, 0, 3);
        subtitle = std::string(callings[static_cast<std::size_t>(c)].label) + " of the " +
                   (new_side_ == 1 ? "Smorcs" : "Humans");
    } else if (hero) {
        name = hero->name;
        char line[96];
        std::snprintf(line, sizeof(line), "Level %d %s of the %s  \xC2\xB7  last seen in ", hero->level,
                      calling_display_name(hero->calling), side_display_name(hero->side));
        subtitle = line + level_display_name(hero->level_name);
    }
    // The bottom of what is drawn under the stage, which "Enter the World" stays below.
    float lines_bottom = f + d;
    if (!name.empty()) {
        // Names and level names come from the server: cut to the stage's width like the list's.
        ImDrawList* bg = ImGui::GetBackgroundDrawList();
        const ui::font_set& fs = ui::fonts();
        ImFont* hf = ui::font_or_current(fs.heading);
        name = ui::fit_text(hf, hf->FontSize, name, g);
        ui::draw_text_shadowed_centered(bg, fs.heading, ImVec2(e, f + d), name.c_str(), ui::gold_bright(1.0f));
        const float t = f + d + (fs.heading ? fs.heading->FontSize : 16.0f);
        ui::draw_divider(bg, ImVec2(e, t + 6.0f), std::min(g, 280.0f), 0.8f);
        ImFont* sf = ui::font_or_current(fs.small);
        subtitle = ui::fit_text(sf, sf->FontSize, subtitle, g);
        const float w = ui::text_size(sf, sf->FontSize, subtitle).x;
        ui::add_text(bg, sf, sf->FontSize, ImVec2(e - 0.5f * w, t + 14.0f), ui::text_muted(1.0f), subtitle);
        lines_bottom = t + 14.0f + sf->FontSize;
    }
    if (hero) draw_enter_panel(screen, f + d + 80.0f, lines_bottom);
}

void front_screen::enter_world(std::uint64_t hero_id) {
    if (enter_pending_) return;
    enter_pending_ = true;
    enter_hero_ = hero_id;
    refusals_at_enter_ = client_.refusal_count();
    entries_at_enter_ = client_.world_entries();
    enter_refusal_.clear();
    client_.send_enter_world(hero_id);
    orv::imgui_layer::press_asks_for_a_new_screen();
}

void front_screen::draw_enter_panel(glm::vec2 screen, float wanted, float highest) {
    const auto& hero = client_.characters()[static_cast<std::size_t>(selected_)];

    // Raised toward the lines above it where the screen is short, and no taller than the screen
    // leaves below it (its padding is its gap there): a scroll bar it needs then comes beside its
    // buttons, not over them.
    const float top = panel_top("##enter", wanted, highest, screen.y);
    const bool scrolls = fitted_height("##enter").value_or(0.0f) > screen.y - top;
    const float width = enter_panel_width + (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f);
    fit_next_window(width, top, screen.y);
    ImGui::SetNextWindowPos(ImVec2(0.5f * screen.x, top), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::Begin("##enter", nullptr, panel_flags & ~ImGuiWindowFlags_NoScrollbar);
    const bool pressed = ui::button("Enter the World", 250.0f, ui::button_style::primary, 42.0f);
    // One enter-world per press of Enter: key repeat would re-enter the level on every answer.
    const bool enter_key = !ImGui::GetIO().WantTextInput && ui::key_pressed(ImGuiKey_Enter, false);
    if (pressed || enter_key) enter_world(hero.id);
    if (!enter_refusal_.empty() && refused_hero_ == hero.id) small_wrapped(enter_refusal_, ui::warning_color(1.0f));

    const auto boosts = client_.boosts_owned();
    const net::boost_entry* offer = nullptr;
    for (const auto& b : boosts)
        if (b.count > hero.level) {
            offer = &b;
            break;
        }
    if (!offer) {
        boost_to_confirm_.clear();
    } else {
        ImGui::Dummy(ImVec2(0, 4));
        if (boost_to_confirm_ != offer->name) {
            char label[48];
            std::snprintf(label, sizeof(label), "Boost to level %d", offer->count);
            if (ui::button(label, 250.0f, ui::button_style::secondary, 30.0f)) boost_to_confirm_ = offer->name;
            char count[64];
            std::snprintf(count, sizeof(count), "%zu boost%s to spend", boosts.size(), boosts.size() == 1 ? "" : "s");
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 250.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            ui::text_wrapped(count);
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
        } else {
            const std::string question = "Take " + hero.name + " to level " + std::to_string(offer->count) +
                                         "? This spends the boost and cannot be undone.";
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 250.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::gold_bright(1.0f));
            ui::text_wrapped(question);
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
            if (ui::button("Yes", 121.0f, ui::button_style::primary, 30.0f)) {
                client_.send_redeem_boost(offer->name, hero.id);
                boost_to_confirm_.clear();
            }
            ImGui::SameLine();
            if (ui::button("Not now", 121.0f, ui::button_style::secondary, 30.0f)) boost_to_confirm_.clear();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

namespace {
constexpr int most_name_focus_asks = 4;
}  // namespace

void front_screen::draw_new_hero(glm::vec2 screen) {
    const auto n = client_.characters().size();
    const float highest = title_bottom(0.03f * screen.y);
    const float top = fit_framed_panel("##new_hero", 0.16f * screen.y, highest, new_hero_width(screen), screen.y);
    begin_panel("##new_hero", {screen.x - side_margin(screen), top}, {1.0f, 0.0f}, new_hero_width(screen));
    ui::panel_title("A New Hero");
    if (name_focus_asks_ < most_name_focus_asks) {
        ImGui::SetKeyboardFocusHere();
        ++name_focus_asks_;
    }
    if (ui::input_field("Name", "##new_name", new_name_, sizeof(new_name_), ui::text_limit::flags, "what they are called",
                        ui::limit_text_input, &name_limit_))
        opened_for_no_heroes_ = false;
    // Asked no more once it has the keyboard. (A click meanwhile is held by the input until the
    // keyboard settles, so it comes after the asks.)
    if (ImGui::IsAnyItemActive()) name_focus_asks_ = most_name_focus_asks;
    // The field takes no more than a name may hold; say so when it turns letters away.
    if (name_limit_.refused_recently()) small_wrapped("That is as long as a name can be.", ui::warning_color(1.0f));

    const ui::font_set& f = ui::fonts();
    const auto label = [&](const char* text) {
        ImGui::Dummy(ImVec2(0, 2));
        ImGui::Indent(14.0f);
        ImGui::PushFont(ui::font_or_current(f.label));
        ui::text_coloured(ui::gold(0.85f), text);
        ImGui::PopFont();
        ImGui::Unindent(14.0f);
    };
    // Two choices a line, each half as wide, where each caption of them fits in half with room to
    // spare at its ends; else one a line, as wide as the form (a narrow form would run the captions
    // into each other).
    constexpr float tab_caption_margin = 12.0f;
    // Judged on the form's width as though no scroll bar showed, or the choice would turn on the
    // scroll bar, which turns on the choice.
    const float form_width = ImGui::GetWindowWidth() - 2.0f * front_panel_padding.x;
    const auto tabs_paired = [&](std::initializer_list<const char*> captions) {
        const float half = (form_width - 8.0f) / 2.0f;
        ImFont* lf = ui::font_or_current(f.label);
        return std::all_of(captions.begin(), captions.end(),
                           [&](const char* c) { return ui::text_size(lf, lf->FontSize, c).x + tab_caption_margin <= half; });
    };
    const auto tab_width = [](bool paired) {
        const float avail = ImGui::GetContentRegionAvail().x;
        return paired ? (avail - 8.0f) / 2.0f : avail;
    };
    label("Side");
    const bool sides_paired = tabs_paired({"Humans of Kafkamur", "Smorcs of Anzor"});
    float width = tab_width(sides_paired);
    if (ui::tab_button("Humans of Kafkamur", new_side_ == 0, width)) new_side_ = 0;
    if (sides_paired) ImGui::SameLine();
    if (ui::tab_button("Smorcs of Anzor", new_side_ == 1, width)) new_side_ = 1;
    label("Calling");
    const bool callings_paired =
        tabs_paired({callings[0].label, callings[1].label, callings[2].label, callings[3].label});
    width = tab_width(callings_paired);
    for (int i = 0; i < 4; ++i) {
        if (callings_paired && i % 2 == 1) ImGui::SameLine();
        if (ui::tab_button(callings[static_cast<std::size_t>(i)].label, new_calling_ == i, width)) new_calling_ = i;
    }
    ImGui::Dummy(ImVec2(0, 2));
    const auto& row = callings[static_cast<std::size_t>(std::clamp(new_calling_, 0, 3))];
    ImGui::PushTextWrapPos(0.0f);
    ui::text_coloured(ui::text_color(1.0f), row.description);
    ui::text_coloured(ui::text_muted(1.0f), std::string("Holds ") + row.holds + ".");
    ImGui::PopTextWrapPos();
    small_wrapped("Both are for life: your side decides which cities admit you, your calling what you may ever hold.",
                  ui::gold_dim(1.0f));

    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginDisabled(new_name_[0] == '\0' || create_pending_);
    const bool create = ui::button("Create", 0.0f, ui::button_style::primary, 40.0f);
    ImGui::EndDisabled();
    if (create && new_name_[0] != '\0' && !create_pending_) {
        create_pending_ = true;
        hero_count_at_create_ = n;
        refusals_at_create_ = client_.refusal_count();
        client_.send_create_character(new_name_, new_side_ == 1 ? "smorcs" : "humans",
                                      callings[static_cast<std::size_t>(std::clamp(new_calling_, 0, 3))].id);
    }
    if (n > 0 && centred_link("Back")) {
        creating_ = false;
        create_pending_ = false;
    }
    // Any refusal after it answers the create, in whatever words: the same name refused twice too.
    if (create_pending_ && client_.refusal_count() != refusals_at_create_) create_pending_ = false;
    const std::string error = client_.error_text();
    if (!error.empty()) {
        ImGui::Spacing();
        front_panel_foot_text(error, ui::warning_color(1.0f), highest, screen.y);
    }
    // A click anywhere on the form, also while its name field has the keyboard.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        opened_for_no_heroes_ = false;
    end_panel();
}

void front_screen::draw_top_bar(glm::vec2 screen, bool in) {
    ImGui::SetNextWindowPos(ImVec2(screen.x - 24.0f, 24.0f), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(in ? 200.0f : 96.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    ImGui::Begin("##leave", nullptr, panel_flags);
    bool leave = false;
    if (in) {
        leave = ui::button("Log out", 96.0f, ui::button_style::secondary);
        ImGui::SameLine();
    }
    if (ui::button("Exit", 96.0f, ui::button_style::secondary)) exit_requested_ = true;
    ImGui::End();
    ImGui::PopStyleVar(2);
    if (leave) {
        orv::imgui_layer::press_asks_for_a_new_screen();
        log_out();
    }
}

void front_screen::log_out() {
    forget_token();
    browser_.stop();
    // A refresh or password sign-in still on its way must neither sign the player in again nor
    // put the token back on disk.
    let_go_of_other_sign_ins();
    token_tried_ = true;
    sign_in_sent_ = false;
    std::memset(password_, 0, sizeof(password_));
    selected_ = 0;
    creating_ = false;
    name_focus_asks_ = 0;
    create_pending_ = false;
    enter_pending_ = false;
    enter_refusal_.clear();
    if (stage_) stage_->clear_avatar();
    if (side_stages_) side_stages_->clear_avatars();
    client_.connect(server_host_, server_port_);
}

bool front_screen::side_stage_showing() const {
    return side_stages_ && side_stages_->ready() && signed_in();
}

}  // namespace quillmere
