/*
 * Fetches an address with blocking GET requests, following redirects itself and giving the
 * caller's sink only the body of a status-200 answer. Each pass of the loop checks the address,
 * sends one request, then either ends or goes round with the redirect's address. The sink wrapper
 * and the loop share the refused status: the wrapper sets it as it stops an unwanted body, and the
 * loop reads it once the request returns.
 */
#include "launcher/http_download.hpp"

#include "platform/http.hpp"

namespace quillmere::launcher {

namespace {

// The release comes over https; plain http only from this machine (tests, local mirrors), and
// an https download never continues in the clear.
bool transport_allowed(const platform::http_address& address, bool https_before) {
    return address.secure || (!https_before && platform::is_loopback_host(address.host));
}

get_failure failure_of(platform::http_failure f) {
    switch (f) {
    case platform::http_failure::unusable_request: return get_failure::bad_address;
    case platform::http_failure::no_such_host: return get_failure::no_such_host;
    case platform::http_failure::refused: return get_failure::refused;
    case platform::http_failure::timed_out: return get_failure::timed_out;
    case platform::http_failure::bad_certificate: return get_failure::bad_certificate;
    case platform::http_failure::tls_failed: return get_failure::no_secure_connection;
    case platform::http_failure::cancelled:
    case platform::http_failure::stopped: return get_failure::stopped;
    // A request that gave no response and no reason still counts as broken, so a failure is not
    // reported as `none`.
    case platform::http_failure::none:
    case platform::http_failure::broken: break;
    }
    return get_failure::broken;
}

bool is_redirect(std::uint32_t status) { return status >= 300 && status < 400; }

}  // namespace

bool http_get(const std::string& url, const chunk_sink& sink, const std::atomic<bool>* cancel, const http_timeouts& timeouts,
              get_error* error) {
    const auto fail = [error](get_failure kind, std::uint32_t status = 0) {
        if (error != nullptr) *error = {kind, status};
        return false;
    };
    // Clears what an earlier call left, so after a success the kind reads `none`.
    if (error != nullptr) *error = {};

    // Redirects are followed here, one hop at a time, so that each address is checked before
    // anything is sent to it.
    std::uint32_t refused_status = 0;
    platform::http_options o;
    o.user_agent = launcher_user_agent;
    o.connect_timeout_ms = timeouts.connect_ms;
    o.idle_timeout_ms = timeouts.idle_ms;
    o.follow_redirects = false;
    o.body_limit = 0;
    o.cancel = cancel;
    o.sink = [&](std::uint32_t status, std::string_view chunk) {
        if (is_redirect(status)) return true;  // the body of a redirect, dropped
        if (status != 200) {                    // an error page never reaches the caller
            refused_status = status;
            return false;
        }
        // Looked at before the sink, so no further chunk reaches it once the flag is seen.
        if (cancel != nullptr && cancel->load()) return false;
        return sink(chunk.data(), chunk.size());
    };

    std::string at = url;
    bool https_before = false;
    for (int redirects = 0;; ++redirects) {
        const auto address = platform::parse_http_address(at);
        if (!address) return fail(get_failure::bad_address);
        if (!transport_allowed(*address, https_before)) return fail(get_failure::not_allowed);
        // Stays true once set: after https, a later hop to plain http is refused even on a
        // loopback host.
        https_before = https_before || address->secure;
        if (cancel != nullptr && cancel->load()) return fail(get_failure::stopped);

        o.url = at;
        platform::http_failure why = platform::http_failure::none;
        const auto response = platform::http_request(o, &why);
        // Comes before the transport's own reason, which would only tell that the sink stopped the
        // transfer.
        if (refused_status != 0) return fail(get_failure::status, refused_status);
        if (!response) return fail(failure_of(why));
        if (response->status == 200) return true;
        // An error answer with an empty body may never call the sink, so its status is caught
        // here. A redirect without an address ends here too.
        if (!is_redirect(response->status) || response->redirect_url.empty()) return fail(get_failure::status, response->status);
        // The count is of redirects already followed: with a limit of 10, the eleventh redirect
        // answer fails, after 11 requests.
        if (redirects == max_redirects) return fail(get_failure::too_many_redirects);
        at = response->redirect_url;
    }
}

}  // namespace quillmere::launcher
