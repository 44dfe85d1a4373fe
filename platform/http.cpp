/*
 * Runs one blocking HTTP or HTTPS exchange per call on libcurl. `http_request` checks the address,
 * sets up an easy handle and drives it through a multi handle, while the callbacks feed one
 * `exchange` record on its stack: the body or the sink, the time of the last activity, and an
 * exception to be thrown again. The loop reads that record between steps to decide on idle
 * time-out and cancel, and curl's result is then turned into an `http_failure` or a response.
 * `http_get` and `http_post_json` fill in the options for it; `parse_http_address` shares its
 * address check.
 */
#include "platform/http.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace quillmere::platform {

namespace {

using clock = std::chrono::steady_clock;

// Longest wait of the transfer loop before it looks at the idle timer and the cancel flag.
constexpr int loop_slice_ms = 20;
// Longest host name and path that an address may carry (as the Windows client allowed).
constexpr std::size_t max_host_chars = 255;
constexpr std::size_t max_path_chars = 2047;

// Threads that make their first requests together must not both run libcurl's set-up: `call_once`
// lets one do it and holds the others until it is done.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct easy_deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct multi_deleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct url_deleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct slist_deleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// Strings from `curl_url_get` are libcurl's own allocations and must go back through `curl_free`,
// not `delete` or `free`.
struct curl_text_deleter {
    void operator()(char* p) const { curl_free(p); }
};
using curl_text = std::unique_ptr<char, curl_text_deleter>;

// Keeps a header value from ending its line early and adding headers of its own. The length 3 is
// given because a view made from the bare literal would stop before the NUL.
bool has_line_break(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

curl_text url_part(CURLU* url, CURLUPart part) {
    char* p = nullptr;
    if (curl_url_get(url, part, &p, 0) != CURLUE_OK)
        return nullptr;
    return curl_text(p);
}

// Parses and checks the address; null when it is not one we send requests to.
std::unique_ptr<CURLU, url_deleter> checked_url(const std::string& text, bool& secure) {
    // An inner NUL would cut `c_str()` short, so curl would check and use a different address from
    // the one in `text`.
    if (text.empty() || text.find('\0') != std::string::npos)
        return nullptr;
    std::unique_ptr<CURLU, url_deleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    const curl_text scheme = url_part(url.get(), CURLUPART_SCHEME);
    const curl_text host = url_part(url.get(), CURLUPART_HOST);
    const curl_text path = url_part(url.get(), CURLUPART_PATH);
    if (!scheme || !host || !path)
        return nullptr;
    const std::string_view s = scheme.get();
    if (s != "http" && s != "https")
        return nullptr;
    // The limits are inclusive: a host of 255 characters passes, one of 256 does not. The path is
    // measured without its query.
    const std::size_t host_length = std::string_view(host.get()).size();
    if (host_length == 0 || host_length > max_host_chars || std::string_view(path.get()).size() > max_path_chars)
        return nullptr;
    // Written only on success; on a null return the caller's value is unchanged.
    secure = s == "https";
    return url;
}

// State of one exchange, shared with libcurl's callbacks.
struct exchange {
    // Borrowed from the caller of `http_request`, which blocks until the exchange is over.
    const http_options* options = nullptr;
    CURL* easy = nullptr;
    std::string body;
    // Starts the idle timer: until the first connection is ready, only curl's connect time-out
    // applies. It is not reset by a redirect, so connecting to the next host counts as silence.
    bool connected = false;
    clock::time_point last_activity = clock::now();
    curl_off_t last_up = 0;
    curl_off_t last_down = 0;
    // An exception of ours (out of memory, a throwing sink) may not cross libcurl's C frames: it
    // is kept here, the transfer is stopped, and it is thrown again once the handles are closed.
    std::exception_ptr error;

    void touch() { last_activity = clock::now(); }
    bool cancelled() const { return options->cancel != nullptr && options->cancel->load(); }
};

// Returning anything but `n` makes curl end the transfer with `CURLE_WRITE_ERROR`, which is how a
// cancel, a refusing sink and an oversized body all stop it.
std::size_t take_body(exchange& x, char* data, std::size_t n) {
    x.touch();
    if (x.cancelled())
        return 0;
    // With a sink nothing is stored, so the response's body stays empty and `body_limit` does not
    // apply. The status goes along with each piece, so the sink can tell an error page from the
    // content it wants.
    if (x.options->sink) {
        long status = 0;
        curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &status);
        return x.options->sink(static_cast<std::uint32_t>(status), std::string_view(data, n)) ? n : 0;
    }
    // A limit of 0 means none. With a limit of 10 and 8 bytes held, 2 more are taken, while 3 more
    // fail the exchange.
    if (x.options->body_limit != 0 && x.body.size() + n > x.options->body_limit)
        return 0;  // over the limit: the whole exchange fails rather than keep a cut body
    x.body.append(data, n);
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<exchange*>(user);
    try {
        return take_body(x, data, size * count);
    } catch (...) {
        x.error = std::current_exception();
        return 0;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<exchange*>(user);
    const std::size_t n = size * count;
    x.touch();
    // A new status line starts a new answer (after a redirect or an interim answer).
    if (n >= 5 && std::string_view(data, 5) == "HTTP/")
        x.body.clear();
    return n;
}

// curl calls this also when nothing has moved, so only a changed counter counts as activity;
// touching on each call would keep the idle timer from ever running out. A non-zero return aborts
// the transfer.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& x = *static_cast<exchange*>(user);
    if (up != x.last_up || down != x.last_down) {
        x.last_up = up;
        x.last_down = down;
        x.touch();
    }
    return x.cancelled() ? 1 : 0;
}

// curl calls this once a connection is ready, TLS included, and before the request is sent on it.
int on_connected(void* user, char*, char*, int, int) {
    auto& x = *static_cast<exchange*>(user);
    x.connected = true;
    x.touch();
    return CURL_PREREQFUNC_OK;
}

// `stopped` covers both a sink that refused and a body over the limit. Results not listed, such as
// too many redirects, become `broken`.
http_failure failure_of(CURLcode result) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST: return http_failure::no_such_host;
    case CURLE_COULDNT_CONNECT: return http_failure::refused;
    case CURLE_OPERATION_TIMEDOUT: return http_failure::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return http_failure::bad_certificate;
    case CURLE_SSL_CONNECT_ERROR: return http_failure::tls_failed;
    case CURLE_ABORTED_BY_CALLBACK: return http_failure::cancelled;
    case CURLE_WRITE_ERROR: return http_failure::stopped;
    default: return http_failure::broken;
    }
}

}  // namespace

// A response with any status, 404 included, counts as success; nullopt means that no complete
// answer came, with the reason in `why` when given. An exception thrown by the sink comes out of
// this call.
std::optional<http_response> http_request(const http_options& options, http_failure* why) {
    const auto fail = [why](http_failure f) -> std::optional<http_response> {
        if (why != nullptr)
            *why = f;
        return std::nullopt;
    };
    if (why != nullptr)
        *why = http_failure::none;
    const bool is_get = options.method == "GET";
    const bool is_post = options.method == "POST";
    if (!is_get && !is_post)
        return fail(http_failure::unusable_request);
    if (has_line_break(options.content_type) || has_line_break(options.user_agent))
        return fail(http_failure::unusable_request);
    bool secure = false;
    auto url = checked_url(options.url, secure);
    if (!url)
        return fail(http_failure::unusable_request);

    global_init();
    // Declaration order matters: locals are destroyed in reverse, so the multi handle goes before
    // the easy one, and `url`, which the easy handle uses without copying, outlives both.
    std::unique_ptr<CURL, easy_deleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, multi_deleter> multi(curl_multi_init());
    if (!easy || !multi)
        return fail(http_failure::broken);

    exchange x;
    x.options = &options;
    x.easy = easy.get();

    // curl sends a form content type with every POST unless told not to, and may wait for a
    // "100 Continue" that plain servers never send.
    std::unique_ptr<curl_slist, slist_deleter> headers;
    // A header name with nothing after its colon tells curl to leave that header out, so an empty
    // content type sends none; "Expect:" below works the same way.
    const std::string content_type = options.content_type.empty() ? "Content-Type:" : "Content-Type: " + options.content_type;
    for (const char* line : {content_type.c_str(), "Expect:"}) {
        curl_slist* next = curl_slist_append(headers.get(), line);
        if (next == nullptr)
            return fail(http_failure::broken);
        // Appending to a list that is not empty returns the same head. Without the release,
        // `reset` would free the very list it is about to keep. On failure the old list is still
        // owned and freed.
        headers.release();
        headers.reset(next);
    }

    CURL* h = easy.get();
    bool set_ok = true;
    // Remembers a failure without stopping, so one check after the last option covers them all.
    const auto set = [&](CURLcode rc) { set_ok = set_ok && rc == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_CURLU, url.get()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Redirects are followed, but never from https down to plain http.
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L));
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(std::max(options.max_redirects, 0))));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str()));
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    // At 0 or below, curl's own default connect time-out stays in force.
    if (options.connect_timeout_ms > 0)
        set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms)));
    // curl does not copy the post body, so `options.body` must stay unchanged until the transfer
    // ends. The explicit size lets it contain NUL bytes.
    if (is_post) {
        set(curl_easy_setopt(h, CURLOPT_POST, 1L));
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, options.body.c_str()));
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body.size())));
    } else {
        set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    }
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &x));
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &x));
    set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress));
    set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x));
    set(curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected));
    set(curl_easy_setopt(h, CURLOPT_PREREQDATA, &x));
    if (!set_ok)
        return fail(http_failure::broken);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return fail(http_failure::broken);
    // Driven by hand rather than curl_easy_perform so that silence is measured to the
    // millisecond and a cancel is seen while waiting.
    http_failure failed = http_failure::none;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            failed = http_failure::broken;
            break;
        }
        // Looked at before the cancel flag, so an exchange that has just finished keeps its own
        // result.
        if (running == 0)
            break;
        if (x.cancelled()) {
            failed = http_failure::cancelled;
            break;
        }
        int wait_ms = loop_slice_ms;
        if (x.connected && options.idle_timeout_ms > 0) {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - x.last_activity).count();
            if (silent >= options.idle_timeout_ms) {
                failed = http_failure::timed_out;
                break;
            }
            // Sleeps no longer than the idle time left: with a time-out of 5000 ms and 4990 ms of
            // silence it waits 10 ms, not 20.
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, options.idle_timeout_ms - silent));
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, std::max(wait_ms, 1), nullptr) != CURLM_OK) {
            failed = http_failure::broken;
            break;
        }
    }

    // Stays in place when curl reports no finished transfer, and would then come out as `broken`.
    // The messages are read before the handle is removed, since removal discards them.
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
            result = msg->data.result;
    }
    curl_multi_remove_handle(multi.get(), h);
    // Comes before the other outcomes, because a throwing sink also shows up as a write error. The
    // easy handle has left the multi by now, so unwinding can close both.
    if (x.error)
        std::rethrow_exception(x.error);
    if (failed != http_failure::none)
        return fail(failed);
    // A cancel noticed in `take_body` arrives as a write error; asking the flag again reports it
    // as `cancelled` rather than `stopped`.
    if (result != CURLE_OK)
        return fail(x.cancelled() ? http_failure::cancelled : failure_of(result));

    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0)
        return fail(http_failure::broken);
    http_response response{static_cast<std::uint32_t>(status), std::move(x.body), {}};
    char* location = nullptr;
    // curl gives the target here when it did not follow the redirect itself. The text belongs to
    // the easy handle, so it is copied before that is closed.
    if (status >= 300 && status < 400 && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
        response.redirect_url = location;
    return response;
}

std::optional<http_address> parse_http_address(const std::string& url) {
    http_address a;
    auto parsed = checked_url(url, a.secure);
    if (!parsed) return std::nullopt;
    const curl_text host = url_part(parsed.get(), CURLUPART_HOST);
    if (!host) return std::nullopt;
    a.host = host.get();
    // curl keeps the brackets around an IPv6 host: "[::1]" becomes "::1", the form
    // `is_loopback_host` compares with.
    if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
    return a;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    // A dotted IPv4 address in 127.0.0.0/8.
    if (!host.starts_with("127.")) return false;
    int dots = 0, digits = 0;
    for (char c : host) {
        if (c == '.') {
            if (digits == 0 || digits > 3) return false;
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0 && digits <= 3;
}

// The time-out bounds connecting and each silence separately, not the whole transfer: a slow
// answer that keeps moving may take longer. Any final status but 200 gives nullopt, even another
// success such as 204.
std::optional<std::string> http_get(const std::string& url, int timeout_ms) {
    http_options o;
    o.url = url;
    o.connect_timeout_ms = timeout_ms;
    o.idle_timeout_ms = timeout_ms;
    o.follow_redirects = true;
    auto r = http_request(o);
    if (!r || r->status != 200)
        return std::nullopt;
    return std::move(r->body);
}

// Unlike `http_get`, hands back the answer whatever its status, so the caller has to check it.
std::optional<http_response> http_post_json(const std::string& url, const std::string& json, int timeout_ms) {
    http_options o;
    o.method = "POST";
    o.url = url;
    o.body = json;
    o.content_type = "application/json";
    o.connect_timeout_ms = timeout_ms;
    o.idle_timeout_ms = timeout_ms;
    return http_request(o);
}

}  // namespace quillmere::platform
