#pragma once
// Signing in through the player's own web browser: the game opens a page of the website with a
// loopback port and a random state text in its address, listens on that port, and takes the
// sign-in token that the website's page sends back. The main thread polls `state` every frame.
//
// An answer counts only when it comes from the website's own origin, is addressed to the loopback
// address and port the game listens on, and carries the state text of this run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/socket.hpp"

namespace quillmere::net {

// Opens an http or https address in the default browser; false when refused or not started.
bool open_in_browser(const std::string& address);

// "scheme://host[:port]" of an http or https address as a browser names its origin (scheme and
// host in small letters, a default port left out); empty for anything else.
std::string web_origin(const std::string& address);

class browser_sign_in {
public:
    enum : std::int32_t { idle = 0, waiting = 1, token_ready = 2, failed = 3 };

    struct limits {
        std::chrono::milliseconds whole_wait{600000};  // for a valid answer, from the thread's start
        std::chrono::milliseconds one_request{5000};   // reading one request, from its accept
    };

    browser_sign_in() = default;
    ~browser_sign_in();
    browser_sign_in(const browser_sign_in&) = delete;
    browser_sign_in& operator=(const browser_sign_in&) = delete;

    // Opens <site>/game/sign-in and sends the browser to <site>/game/signed-in afterwards.
    void sign_in(const std::string& site);
    // Listens and opens `address` with "port=" and "state=" added to its query.
    void start(const std::string& address);
    // Ends a waiting listener (joins it); a delivered token or a failure stays.
    void stop();

    std::int32_t state() const { return state_value.load(); }
    // The delivered token (empty when none); token ready becomes idle.
    std::string take_token();
    std::string error_text() const;
    // The address of the last start when no browser would open it (empty otherwise), for the
    // player to open by hand; it is also printed on the console then.
    std::string unopened_address() const;

    // Shorter waits for tests; used by the next `start`.
    void set_limits(limits l) { limits_ = l; }

private:
    struct run_rules {
        std::string expected_state;
        std::string return_address;
        std::string origin;       // the only origin whose answers count
        std::string host;         // "127.0.0.1:<port>"
        limits wait;
    };

    void listen(platform::tcp_socket socket, run_rules rules);

    std::thread listener;
    std::atomic<std::int32_t> state_value{idle};
    std::atomic<bool> stop_requested{false};
    mutable std::mutex mutex;
    std::string token;
    std::string error;
    std::string unopened;
    std::string return_address;
    limits limits_;
};

}  // namespace quillmere::net
