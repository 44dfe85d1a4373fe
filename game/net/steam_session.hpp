#pragma once
// The game's whole contact with the Steam client: started only when Steam names an application
// in the environment, callbacks dispatched by hand once per frame on the main thread, web-API
// tickets for the website's Steam sign-in, and the player's answers to in-game purchases.
// Without Steam every query answers neutrally.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/steam_api.hpp"

namespace quillmere {

class steam_session {
public:
    enum : std::int32_t { ticket_none = 0, ticket_pending = 1, ticket_ready = 2, ticket_failed = 3 };

    struct purchase_result {
        std::uint64_t order_id = 0;
        bool authorised = false;
    };

    // The Steam client library is looked for when `start` finds a Steam application named.
    steam_session() = default;
    // Uses `api` in place of the client library (tests).
    explicit steam_session(std::shared_ptr<platform::steam_api> api) : api_(std::move(api)) {}
    ~steam_session();
    steam_session(const steam_session&) = delete;
    steam_session& operator=(const steam_session&) = delete;

    bool start();
    void shutdown();

    bool running() const { return running_; }
    const std::string& start_error() const { return start_error_; }
    std::uint32_t app_id() const;
    std::uint64_t steam_id() const;
    bool overlay_enabled() const;
    std::string persona_name() const;
    std::string game_language() const;

    void request_web_ticket(const std::string& identity);
    std::int32_t ticket_state() const { return ticket_state_; }
    std::string take_web_ticket();

    std::optional<purchase_result> pop_purchase_result();
    void pump();

private:
    std::shared_ptr<platform::steam_api> api_;
    bool library_missing_ = false;
    bool running_ = false;
    std::string start_error_;
    std::int32_t pipe_ = 0;
    std::int32_t ticket_state_ = ticket_none;
    std::uint32_t ticket_handle_ = 0;
    std::string ticket_hex_;
    std::deque<purchase_result> purchase_results_;
};

}  // namespace quillmere
