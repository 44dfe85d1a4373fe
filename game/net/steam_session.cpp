/*
 * Wraps the Steam client interface in a session that is either running or not, and gives harmless
 * defaults while it is not. start loads the interface and opens the session; after that pump must
 * be called repeatedly, because ticket answers and purchase results arrive only through it.
 * request_web_ticket sets the ticket state to pending, pump moves it to ready or failed, and
 * take_web_ticket collects the text. Purchase results wait in a queue until popped.
 */
#include "game/net/steam_session.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"

namespace quillmere {

namespace {

// Only the presence of a variable counts; its value is not read, so an empty one is enough.
bool steam_named() {
    const char* app = std::getenv("SteamAppId");
    if (!app)
        app = std::getenv("SteamGameId");
    return app != nullptr;
}

}  // namespace

steam_session::~steam_session() { shutdown(); }

bool steam_session::start() {
    if (running_)
        return true;
    if (!steam_named())
        return false;
    // The interface is kept after a failed start or a shutdown, so the library is looked for once
    // per session object and a missing one is not searched for again.
    if (!api_) {
        std::unique_ptr<platform::steam_api> loaded = platform::load_steam_api();
        library_missing_ = !loaded;
        api_ = loaded ? std::move(loaded) : platform::absent_steam_api();
    }
    // Without the client library the game runs as when Steam named no application.
    if (library_missing_)
        return false;
    std::vector<char> message(platform::steam_error_message_size, '\0');
    if (api_->init_flat(message.data()) != 0) {
        // The last byte is forced to zero so that reading the buffer as text stops inside it.
        message.back() = '\0';
        start_error_ = message.data();
        orv::log_error("quillmere-online: Steam did not start:", orv::printable(start_error_));
        return false;
    }
    start_error_.clear();
    api_->manual_dispatch_init();
    pipe_ = api_->steam_pipe();
    // This must come before the log line: app_id and persona_name give 0 and empty text until the
    // session is running.
    running_ = true;
    const std::uint32_t app = app_id();
    orv::log_success("quillmere-online: running through Steam as", orv::printable(persona_name()), "in app",
                     std::to_string(app));
    return true;
}

void steam_session::shutdown() {
    if (!running_)
        return;
    // The ticket is cancelled while the interface is still up. Clearing the handle and `running_`
    // makes a second call, such as the destructor's, do nothing.
    if (ticket_handle_ != 0)
        api_->cancel_auth_ticket(ticket_handle_);
    ticket_handle_ = 0;
    api_->shutdown();
    running_ = false;
}

std::uint32_t steam_session::app_id() const { return running_ ? api_->app_id() : 0; }

std::uint64_t steam_session::steam_id() const { return running_ ? api_->steam_id() : 0; }

bool steam_session::overlay_enabled() const { return running_ && api_->overlay_enabled(); }

std::string steam_session::persona_name() const {
    if (!running_)
        return {};
    const char* name = api_->persona_name();
    return name ? std::string(name) : std::string{};
}

std::string steam_session::game_language() const {
    if (!running_)
        return "english";
    const char* language = api_->current_game_language();
    if (!language || !*language)
        return "english";
    return language;
}

void steam_session::request_web_ticket(const std::string& identity) {
    if (!running_) {
        ticket_state_ = ticket_failed;
        return;
    }
    // An earlier ticket is given up first, so the session holds at most one handle, the one pump
    // compares answers with.
    if (ticket_handle_ != 0)
        api_->cancel_auth_ticket(ticket_handle_);
    ticket_hex_.clear();
    ticket_handle_ = api_->auth_ticket_for_web_api(identity.c_str());
    ticket_state_ = ticket_handle_ != 0 ? ticket_pending : ticket_failed;
}

std::string steam_session::take_web_ticket() {
    // The ticket can be taken once; the state then returns to none. The handle stays, and is
    // cancelled by the next request or by shutdown.
    std::string out = std::move(ticket_hex_);
    ticket_hex_.clear();
    ticket_state_ = ticket_none;
    return out;
}

std::optional<steam_session::purchase_result> steam_session::pop_purchase_result() {
    if (purchase_results_.empty())
        return std::nullopt;
    purchase_result front = purchase_results_.front();
    purchase_results_.pop_front();
    return front;
}

void steam_session::pump() {
    if (!running_)
        return;
    api_->run_frame(pipe_);
    platform::steam_callback callback;
    // Each callback is read, then freed, before the next is fetched, so whatever is needed later
    // must be copied out within its turn.
    while (api_->next_callback(pipe_, callback)) {
        if (const auto txn = platform::read_micro_txn(callback)) {
            purchase_results_.push_back({txn->order_id, txn->authorised});
        } else if (const auto ticket = platform::read_web_ticket(callback);
                   ticket && ticket->handle == ticket_handle_ && ticket_handle_ != 0) {
            // An answer for another handle, such as one from a replaced request, never gets here
            // and leaves the state as it was.
            if (ticket->result == 1 && ticket->length_valid) {
                static constexpr char digits[] = "0123456789abcdef";
                std::string hex(ticket->length * 2, '0');
                for (std::size_t i = 0; i < ticket->length; ++i) {
                    // Each byte becomes two digits, high half first: 0xAF is written as "af", so
                    // the text is twice as long as the ticket.
                    hex[2 * i] = digits[ticket->bytes[i] >> 4];
                    hex[2 * i + 1] = digits[ticket->bytes[i] & 0x0F];
                }
                ticket_hex_ = std::move(hex);
                ticket_state_ = ticket_ready;
            } else {
                ticket_state_ = ticket_failed;
            }
        }
        api_->free_last_callback(pipe_);
        callback = {};
    }
}

}  // namespace quillmere
