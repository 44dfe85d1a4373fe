#include "launcher/http_download.hpp"

#include "platform/http.hpp"

namespace quillmere::launcher {

bool http_get(const std::string& url, const chunk_sink& sink, const std::atomic<bool>* cancel, const http_timeouts& timeouts) {
    const auto address = platform::parse_http_address(url);
    // The release comes over https; plain http only from this machine (tests, local mirrors).
    if (!address || (!address->secure && !platform::is_loopback_host(address->host))) return false;
    if (cancel != nullptr && cancel->load()) return false;

    platform::http_options o;
    o.url = url;
    o.user_agent = launcher_user_agent;
    o.connect_timeout_ms = timeouts.connect_ms;
    o.idle_timeout_ms = timeouts.idle_ms;
    o.max_redirects = 10;
    o.body_limit = 0;
    o.cancel = cancel;
    o.sink = [&](std::uint32_t status, std::string_view chunk) {
        if (status >= 300 && status < 400) return true;  // the body of a redirect being followed
        if (status != 200) return false;                 // an error page never reaches the caller
        if (cancel != nullptr && cancel->load()) return false;
        return sink(chunk.data(), chunk.size());
    };
    const auto response = platform::http_request(o);
    return response && response->status == 200;
}

}  // namespace quillmere::launcher
