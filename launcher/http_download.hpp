#pragma once
// The launcher's only network call: one blocking GET whose body goes, chunk by chunk, into the
// caller's sink, and which another thread can stop through a flag.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillmere::launcher {

inline constexpr const char* launcher_user_agent = "QuillmereLauncher/2";
// Redirects followed at most; one more fails the download.
inline constexpr int max_redirects = 10;

// Bytes and their count; false stops the transfer.
using chunk_sink = std::function<bool(const char* data, std::size_t size)>;

struct http_timeouts {
    int connect_ms = 10000;  // name resolution, connect and TLS handshake
    int idle_ms = 30000;     // longest silence while sending or receiving, not a total limit
};

// Why a download failed, so the screen can say what happened.
enum class get_failure {
    none,
    bad_address,         // not an absolute http or https address
    not_allowed,         // plain http away from this machine, or down from https to http
    no_such_host,
    refused,             // nothing took the connection
    timed_out,
    bad_certificate,
    no_secure_connection,
    status,              // answered, but not with 200 (nor a redirect to follow)
    too_many_redirects,
    stopped,             // the cancel flag, or the sink refused a chunk
    broken,              // the connection dropped, or the answer was not HTTP
};

struct get_error {
    get_failure kind = get_failure::none;
    std::uint32_t status = 0;  // the answer's status for `get_failure::status`
};

// True when the whole body of a status-200 answer arrived and the sink took every chunk; false
// for anything else (the sink never sees another answer's body), with the reason in `error` when
// given. Every address, the first and each redirect's, obeys the transport rule before anything
// is sent to it: plain http only to loopback hosts, and never once an https address was used.
// At most `max_redirects` redirects. The cancel flag is looked at while connecting and before
// each chunk is handed on.
bool http_get(const std::string& url, const chunk_sink& sink, const std::atomic<bool>* cancel, const http_timeouts& timeouts = {},
              get_error* error = nullptr);

}  // namespace quillmere::launcher
