/*
 * Signs the player in through a web browser by listening on a loopback port for one posted token.
 * start() opens the port, puts its number and a random state text into the address, and hands the
 * socket to a thread running listen(). That thread answers one connection at a time until a post
 * brings a token with the right state, the wait runs out or stop() is called. The token and the
 * texts are guarded by the mutex, while progress is read from the atomic state_value; take_token()
 * collects the result and returns the state to idle.
 */
#include "game/net/browser_sign_in.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/net/loopback_http.hpp"
#include "platform/web_page.hpp"

namespace quillmere::net {

namespace {

using steady = std::chrono::steady_clock;

constexpr std::size_t state_text_length = 40;
// Checked before each read, so a request can exceed it by up to one page_chunk.
constexpr std::size_t request_limit = 65535;
constexpr std::size_t page_chunk = 4096;
// The longest the idle listener goes without looking at stop_requested, and so the usual bound on
// how long stop() blocks.
constexpr int connection_poll_ms = 250;
constexpr int data_poll_ms = 200;

// The alphabet has exactly 64 characters (26 + 26 + 10 + 2), so masking with 63 reaches each of
// them equally and never the closing null. Forty characters of 6 bits each give 240 bits. All of
// them can stand in a query string without escaping.
std::string make_state_text() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device device;
    std::string text(state_text_length, 'A');
    for (char& c : text)
        c = alphabet[device() & 63u];
    return text;
}

// Same length and bytes, in a time that does not depend on where they differ.
bool same_secret(std::string_view expected, std::string_view given) {
    // A length difference is noted up front, and the loop runs over the expected length whatever
    // was given; missing bytes count as 0.
    unsigned diff = expected.size() == given.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        diff |= static_cast<unsigned char>(expected[i]) ^ g;
    }
    return diff == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct request {
    std::string bytes;
    bool malformed = false;  // a length header that is not a number
};

// Reads until the headers and the announced body are in, the limit passes, the size limit is
// exceeded or the connection ends. The deadline covers the whole request, so a peer sending a byte
// at a time cannot stretch it. Whatever arrived is returned even when incomplete, and the caller
// judges it.
request read_request(platform::tcp_socket& connection, std::chrono::milliseconds limit) {
    request r;
    const auto deadline = steady::now() + limit;
    char chunk[page_chunk];
    while (steady::now() < deadline && r.bytes.size() <= request_limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        const int wait = static_cast<int>(std::clamp<long long>(left, 0, data_poll_ms));
        const auto ready = connection.wait_readable(wait);
        if (ready.count <= 0)
            continue;
        const auto got = connection.receive(chunk, sizeof chunk);
        if (got.status == platform::io_status::interrupted || got.status == platform::io_status::would_block)
            continue;
        if (got.status != platform::io_status::ok)
            break;
        r.bytes.append(chunk, got.bytes);
        if (r.bytes.size() <= 3)
            continue;
        const std::size_t blank = r.bytes.find("\r\n\r\n");
        if (blank == std::string::npos)
            continue;
        // The `+ 2` keeps the line ending of the last header, so that every header line handed
        // over is a complete one.
        const std::string length_text = header_value(std::string_view(r.bytes).substr(0, blank + 2), "Content-Length");
        std::uint64_t length = 0;
        if (!length_text.empty()) {
            const auto parsed = parse_content_length(length_text);
            if (!parsed) {
                r.malformed = true;
                break;
            }
            length = *parsed;
        }
        // With the blank line found at byte 100 and a length of 50, the request is complete at 154
        // bytes: 100 of headers, 4 for the separator, 50 of body. Without a length header the body
        // counts as empty.
        if (static_cast<std::uint64_t>(r.bytes.size()) >= static_cast<std::uint64_t>(blank) + 4 + length)
            break;
    }
    return r;
}

std::string own_page(const char* title, const char* text) { return sign_in_page(title, text); }

}  // namespace

bool open_in_browser(const std::string& address) { return platform::open_web_page(address); }

// Reduces an address to the form a browser sends in its Origin header: lower-case scheme and host,
// no user part, no path and no default port. An empty result means the address has no usable
// origin, and listen() then refuses every post.
std::string web_origin(const std::string& address) {
    const std::size_t sep = address.find("://");
    if (sep == std::string::npos)
        return {};
    std::string scheme = address.substr(0, sep);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (scheme != "http" && scheme != "https")
        return {};
    const std::size_t begin = sep + 3;
    // Browsers treat a backslash in a web address like a slash, so it ends the host part here as
    // well.
    std::size_t end = address.find_first_of("/?#\\", begin);
    if (end == std::string::npos)
        end = address.size();
    std::string authority = address.substr(begin, end - begin);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.empty())
        return {};
    for (char& c : authority) {
        const auto u = static_cast<unsigned char>(c);
        // Spaces and control characters are refused because the result is later written into a
        // response header line.
        if (u <= 0x20 || u == 0x7F)
            return {};
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string default_port = scheme == "https" ? ":443" : ":80";
    // HOST:443 becomes host under https but stays host:443 under http, whose default is :80.
    if (authority.size() > default_port.size() &&
        authority.compare(authority.size() - default_port.size(), default_port.size(), default_port) == 0 &&
        authority.find(']', authority.size() - default_port.size()) == std::string::npos)
        authority.erase(authority.size() - default_port.size());
    return scheme + "://" + authority;
}

browser_sign_in::~browser_sign_in() { stop(); }

void browser_sign_in::sign_in(const std::string& site) {
    std::string base = site;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // Must be set before start(), which copies it into the rules given to the listener thread.
    return_address = base + "/game/signed-in";
    start(base + "/game/sign-in");
}

void browser_sign_in::start(const std::string& address) {
    // The previous listener is joined first, so no older thread can touch the token or state of
    // this run.
    stop();
    platform::start_networking();

    // The text is written before the state, so whoever sees `failed` finds the reason already
    // there.
    auto fail = [this] {
        std::lock_guard lock(mutex);
        error = "could not listen for the browser";
        unopened.clear();
        state_value.store(failed);
    };
    // Port 0 lets the system choose a free port; the number it chose is read back and told to the
    // browser.
    platform::tcp_socket socket = platform::tcp_socket::listen_loopback(0, 4);
    const std::uint16_t port = socket ? socket.local_port() : 0;
    if (!socket || port == 0) {
        fail();
        return;
    }

    run_rules rules;
    rules.expected_state = make_state_text();
    rules.return_address = return_address;
    rules.origin = web_origin(address);
    rules.host = "127.0.0.1:" + std::to_string(port);
    rules.wait = limits_;

    const std::string opened = address + (address.find('?') == std::string::npos ? "?" : "&") +
                               "port=" + std::to_string(port) + "&state=" + rules.expected_state;
    {
        std::lock_guard lock(mutex);
        token.clear();
        error.clear();
        unopened.clear();
    }
    stop_requested.store(false);
    // Stored before the thread starts; set afterwards, it could overwrite a result the listener
    // had already reported.
    state_value.store(waiting);
    try {
        listener = std::thread([this, s = std::move(socket), r = std::move(rules)]() mutable {
            listen(std::move(s), std::move(r));
        });
    } catch (const std::system_error&) {
        // The socket went with the thread's arguments and is closed.
        fail();
        return;
    }
    // A browser that does not open is no failure: the state stays `waiting` and the listener keeps
    // running, so the player can still open the address by hand.
    if (!open_in_browser(opened)) {
        // The address holds no sign-in token, only this run's state text, which a browser must
        // carry back anyway and which dies with the listener.
        orv::log_warning("open this in a browser:", orv::printable(opened));
        std::lock_guard lock(mutex);
        error = "open this in a browser: " + opened;
        unopened = opened;
    }
}

// Blocks until the listener has ended, which includes finishing a request it is already reading.
// Only `waiting` turns into `idle`, so a token or failure that came first is kept.
void browser_sign_in::stop() {
    stop_requested.store(true);
    if (listener.joinable())
        listener.join();
    std::int32_t expected = waiting;
    state_value.compare_exchange_strong(expected, idle);
}

std::string browser_sign_in::take_token() {
    std::lock_guard lock(mutex);
    std::string out = std::move(token);
    // A moved-from string has no specified content, so it is cleared to make a second call return
    // empty.
    token.clear();
    std::int32_t expected = token_ready;
    state_value.compare_exchange_strong(expected, idle);
    return out;
}

std::string browser_sign_in::error_text() const {
    std::lock_guard lock(mutex);
    return error;
}

std::string browser_sign_in::unopened_address() const {
    std::lock_guard lock(mutex);
    return unopened;
}

void browser_sign_in::listen(platform::tcp_socket socket, run_rules rules) {
    const auto deadline = steady::now() + rules.wait.whole_wait;
    while (!stop_requested.load() && steady::now() < deadline) {
        const auto ready = socket.wait_readable(connection_poll_ms);
        if (ready.count <= 0)
            continue;
        platform::tcp_socket connection = socket.accept();
        if (!connection)
            continue;
        // The answers are small; a peer that never reads must not hold the thread.
        const timeval send_limit{2, 0};
        ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);

        const request req = read_request(connection, rules.wait.one_request);
        const std::string_view all(req.bytes);
        const std::size_t blank = all.find("\r\n\r\n");
        const std::string_view head = blank == std::string_view::npos ? all : all.substr(0, blank + 2);
        const std::string_view body = blank == std::string_view::npos ? std::string_view{} : all.substr(blank + 4);
        const std::int64_t fd = connection.fd();

        const bool preflight = head.starts_with("OPTIONS ");
        // The space after the path makes the match exact; a longer path or an added query falls
        // through to the 404.
        const bool answer = head.starts_with("POST /signed-in ");
        if (req.malformed) {
            send_http_response(fd, 400, {}, own_page("Nothing here", "This is Quillmere, waiting for you to sign in."));
            continue;
        }
        if ((preflight || answer) && header_value(head, "Host") != rules.host) {
            // Another name for this port (a rebound host name) is not us.
            send_http_response(fd, 400, {}, own_page("Nothing here", "This is Quillmere, waiting for you to sign in."));
            continue;
        }
        // A browser asks with OPTIONS before it lets a website post to a local port. The answer
        // does not end the wait, as the post itself follows on another connection.
        if (preflight) {
            // Only the website's own origin may post here; a request's origin is never echoed.
            std::string extra;
            if (!rules.origin.empty())
                extra += header_line("Access-Control-Allow-Origin", rules.origin);
            extra += "Access-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Private-Network: true\r\n";
            extra += "Vary: Origin\r\n";
            send_http_response(fd, 204, extra, {});
            continue;
        }
        if (!answer) {
            send_http_response(fd, 404, {}, own_page("Nothing here", "This is Quillmere, waiting for you to sign in."));
            continue;
        }
        const std::string origin = header_value(head, "Origin");
        if (rules.origin.empty() || !equal_ignoring_case(origin, rules.origin)) {
            send_http_response(fd, 403, {},
                               own_page("Not this one", "This answer did not come from the Quillmere website."));
            continue;
        }
        std::string delivered = form_value(body, "token");
        const std::string given_state = form_value(body, "state");
        const std::string location_ok =
            rules.return_address.empty() ? std::string{} : header_line("Location", rules.return_address);
        // The state text ties the answer to this run, so a page left over from an earlier sign-in
        // cannot deliver its token here.
        if (!delivered.empty() && same_secret(rules.expected_state, given_state)) {
            if (!location_ok.empty())
                send_http_response(fd, 303, location_ok, {});
            else
                send_http_response(fd, 200, {},
                                   own_page("You're signed in", "You can close this tab and go back to Quillmere."));
            connection.close();
            {
                std::lock_guard lock(mutex);
                token = std::move(delivered);
            }
            // The port is closed before the main thread can see the token.
            socket.close();
            // Stored after the token is in place, so a reader that sees `token_ready` finds it.
            // Returning here limits a run to one token.
            state_value.store(token_ready);
            return;
        }
        // A wrong state or empty token only gets an answer; the loop goes on waiting for the right
        // window's post.
        const std::string location_other =
            rules.return_address.empty() ? std::string{} : header_line("Location", rules.return_address + "?other=1");
        if (!location_other.empty())
            send_http_response(fd, 303, location_other, {});
        else
            send_http_response(fd, 400, {},
                               own_page("Not this one",
                                        "This sign-in was for another game window. Press Sign in in the game again."));
    }
    socket.close();
    // After a requested stop nothing is reported, and stop() itself sets the state to idle.
    if (!stop_requested.load()) {
        std::lock_guard lock(mutex);
        error = "the browser never came back";
        state_value.store(failed);
    }
}

}  // namespace quillmere::net
