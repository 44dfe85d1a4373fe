#pragma once
// One synchronous HTTP exchange over libcurl. Each call has its own handles and shares nothing,
// so calls may run on many threads at once. Only http and https; certificates and host names are
// always verified. Nothing is logged: a failed exchange is an absent result. Only running out of
// memory, or an exception of the caller's sink, leaves a call as an exception (handles closed).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::platform {

inline constexpr const char* default_user_agent = "Quillmere/1";
inline constexpr std::size_t default_body_limit = 65536;

struct http_options {
    std::string method = "GET";   // "GET" or "POST"
    std::string url;              // absolute http:// or https:// address
    std::string body;             // sent with POST; an empty body gives a content length of 0
    std::string content_type;     // empty: no Content-Type header at all
    std::string user_agent = default_user_agent;
    // Name resolution, connect and TLS handshake together.
    int connect_timeout_ms = 10000;
    // Longest stretch without a byte sent or received once connected (not a limit on the whole
    // exchange: a slow but steady answer still arrives).
    int idle_timeout_ms = 10000;
    // A collected body longer than this fails the whole exchange; 0 means no limit.
    std::size_t body_limit = default_body_limit;
    // When set, body bytes go here as they arrive (with the answer's status) instead of being
    // collected; returning false stops the exchange, which then fails.
    std::function<bool(std::uint32_t status, std::string_view chunk)> sink;
    // When set and true, the exchange stops and fails (looked at every few milliseconds).
    const std::atomic<bool>* cancel = nullptr;
    // Follow up to 5 redirects (never from https down to http). Off for a request that carries a
    // password, token or ticket: a redirect could take it to another host or scheme, and a 307
    // or 308 re-sends the body. A 3xx is then the answer.
    bool follow_redirects = true;
};

struct http_response {
    std::uint32_t status = 0;
    std::string body;
};

// Absent when the exchange did not complete: a bad or non-http(s) URL, no connection, a TLS
// failure, a time-out, no readable status, a body over the limit, a refusing sink or a cancel.
std::optional<http_response> http_request(const http_options& options);

// GET with the default user agent and `timeout_ms` for connecting and for silence; the body only
// for status 200.
std::optional<std::string> http_get(const std::string& url, int timeout_ms);

// POST of `json` as "application/json", following no redirect; the answer whatever its status.
std::optional<http_response> http_post_json(const std::string& url, const std::string& json, int timeout_ms);

}  // namespace quillmere::platform
