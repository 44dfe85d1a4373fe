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
    // Redirects followed at most (never from https to plain http); one more fails the exchange.
    int max_redirects = 5;
    // Off unless a caller asks: a request carrying a password, token or ticket must go to the
    // address it was checked for, and a 307 or 308 would re-send its body elsewhere. Unfollowed,
    // a 3xx is the answer (with `redirect_url`). Never from https down to http.
    bool follow_redirects = false;
};

struct http_response {
    std::uint32_t status = 0;
    std::string body;
    // The absolute address a 3xx answer points to when it was not followed; empty otherwise.
    std::string redirect_url;
};

// Why an exchange did not complete.
enum class http_failure {
    none,
    unusable_request,  // a bad or non-http(s) URL, a method or header we do not send
    no_such_host,      // the name did not resolve
    refused,           // no connection: refused, or no route to the host
    timed_out,         // connecting, or silence longer than the limit
    bad_certificate,   // the certificate or the host name did not verify
    tls_failed,        // no secure connection for another reason
    cancelled,
    stopped,           // the sink refused a chunk, or a collected body passed its limit
    broken,            // anything else: a dropped connection, an answer that is not HTTP
};

// Absent when the exchange did not complete: a bad or non-http(s) URL, no connection, a TLS
// failure, a time-out, no readable status, a body over the limit, a refusing sink or a cancel.
// `why`, when given, says which.
std::optional<http_response> http_request(const http_options& options, http_failure* why = nullptr);

// The parts of an address that http_request would send to; absent for any other address.
struct http_address {
    bool secure = false;  // https
    std::string host;     // without credentials, port or IPv6 brackets
};
std::optional<http_address> parse_http_address(const std::string& url);

// "localhost", 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// GET with the default user agent and `timeout_ms` for connecting and for silence, following
// redirects; the body only for status 200.
std::optional<std::string> http_get(const std::string& url, int timeout_ms);

// POST of `json` as "application/json", following no redirect; the answer whatever its status.
std::optional<http_response> http_post_json(const std::string& url, const std::string& json, int timeout_ms);

}  // namespace quillmere::platform
