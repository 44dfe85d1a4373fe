#pragma once
// The launcher's only network call: one blocking GET whose body goes, chunk by chunk, into the
// caller's sink, and which another thread can stop through a flag.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace quillmere::launcher {

inline constexpr const char* launcher_user_agent = "QuillmereLauncher/2";

// Bytes and their count; false stops the transfer.
using chunk_sink = std::function<bool(const char* data, std::size_t size)>;

struct http_timeouts {
    int connect_ms = 10000;  // name resolution, connect and TLS handshake
    int idle_ms = 30000;     // longest silence while sending or receiving, not a total limit
};

// True when the whole body of a status-200 answer arrived and the sink took every chunk; false
// for anything else (the sink never sees another answer's body). Plain http only to loopback
// hosts; redirects at most 10, never from https to http. The cancel flag is looked at while
// connecting and before each chunk is handed on.
bool http_get(const std::string& url, const chunk_sink& sink, const std::atomic<bool>* cancel, const http_timeouts& timeouts = {});

}  // namespace quillmere::launcher
