/*
 * Drives a sign-in that runs through the user's browser: the object opens a web address carrying a
 * local port and a state string, listens on that port, and hands over a token once an answer with
 * the right state and origin arrives. A recorder takes the browser's place, so the tests read port
 * and state from the opened address and play the website's part over loopback connections. The
 * listener works while the test thread goes on, so its results are polled for with a deadline.
 * Refused requests leave it waiting; success, timeout and stop() close the port.
 */
#include "game/net/browser_sign_in.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/socket.hpp"
#include "tests/support/signing_browser.hpp"
#include "platform/web_page.hpp"

namespace {

namespace net = quillmere::net;
namespace platform = quillmere::platform;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using qm_test::exchange;
using qm_test::opener_recorder;
using qm_test::port_of;
using qm_test::post;
using qm_test::query_field;

// An answer without a line end comes back whole, because find() then gives npos and substr() takes
// everything.
std::string status_line(const std::optional<std::string>& answer) {
    if (!answer)
        return "(no connection)";
    return answer->substr(0, answer->find("\r\n"));
}

// Polls every 10 ms, since the state changes without the test thread's doing.
bool wait_for_state(const net::browser_sign_in& b, std::int32_t state, std::chrono::milliseconds limit = 5s) {
    const auto deadline = steady::now() + limit;
    while (steady::now() < deadline) {
        if (b.state() == state)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look, in case the state changed during the final sleep.
    return b.state() == state;
}

// Makes a real connection and drops it without sending anything, so a listening sign-in sees an
// empty request. The result is also false when no socket could be opened.
bool port_accepts(std::uint16_t port) {
    platform::tcp_socket s = platform::tcp_socket::open_ipv4();
    return s && s.connect(platform::ipv4_endpoint::loopback(port)) == 0;
}

TEST(browser_sign_in, website_sign_in_round_trip) {
    // The recorder is declared before the sign-in, so it is in place when the address is opened
    // and is destroyed after it.
    opener_recorder opener;
    net::browser_sign_in b;
    EXPECT_EQ(b.state(), net::browser_sign_in::idle);
    b.sign_in("https://q.example//");
    ASSERT_EQ(b.state(), net::browser_sign_in::waiting);
    const std::string opened = opener.last();
    ASSERT_TRUE(opened.starts_with("https://q.example/game/sign-in?port=")) << opened;
    const std::uint16_t port = port_of(opened);
    const std::string state = query_field(opened, "state");
    ASSERT_EQ(state.size(), 40u);
    // Characters from this set need no percent-encoding in a query, so the state can be compared
    // as it was read from the address.
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(b.error_text(), "");

    // Preflight: the website's origin alone is allowed, whoever asks.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const std::string origin : {"https://q.example", "https://evil.example", ""}) {
        SCOPED_TRACE(origin);
        const auto pre = exchange(port, {"OPTIONS /signed-in HTTP/1.1\r\n" + host +
                                         (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n"});
        EXPECT_EQ(status_line(pre), "HTTP/1.1 204 No Content");
        // The allowed origin comes from the address given to sign_in(), not from the request's
        // Origin header, so it is the same in all three rounds, even with no Origin sent.
        EXPECT_NE(pre->find("\r\nAccess-Control-Allow-Origin: https://q.example\r\n"), std::string::npos);
        EXPECT_EQ(pre->find("evil"), std::string::npos);
        EXPECT_EQ(pre->find("Allow-Origin: *"), std::string::npos);
        EXPECT_NE(pre->find("\r\nAccess-Control-Allow-Methods: POST\r\n"), std::string::npos);
        EXPECT_NE(pre->find("\r\nAccess-Control-Allow-Private-Network: true\r\n"), std::string::npos);
    }

    // Refused answers: the listener keeps waiting and the same state stays valid.
    const std::string other = "Location: https://q.example/game/signed-in?other=1\r\n";
    // One request with the status it must get; other_redirect says whether the browser is also
    // sent to the page for a failed sign-in.
    struct refused {
        std::string request;
        std::string status;
        bool other_redirect;
    };
    std::string wrong_state = state;
    // Changes the last of the 40 characters to one that surely differs, so a comparison that stops
    // early would be caught.
    wrong_state[39] = wrong_state[39] == 'A' ? 'B' : 'A';
    // The order of the checks shows in the statuses: a wrong path or method gives 404, a wrong
    // Host or length 400, a foreign or missing origin 403. A request that passes those but has a
    // bad state or no token gets the redirect.
    const refused rows[] = {
        {post(port, "token=T&state=" + wrong_state), "HTTP/1.1 303 See Other", true},
        {post(port, "token=T&state=" + state.substr(0, 39)), "HTTP/1.1 303 See Other", true},
        {post(port, "token=T&state=" + state + "x"), "HTTP/1.1 303 See Other", true},
        {post(port, "token=&state=" + state), "HTTP/1.1 303 See Other", true},
        {post(port, "state=" + state), "HTTP/1.1 303 See Other", true},
        {post(port, "token=T&state=" + state, "https://evil.example"), "HTTP/1.1 403 Forbidden", false},
        {post(port, "token=T&state=" + state, "https://q.example.evil"), "HTTP/1.1 403 Forbidden", false},
        {post(port, "token=T&state=" + state, ""), "HTTP/1.1 403 Forbidden", false},
        {post(port, "token=T&state=" + state, "https://q.example", "POST /signed-in?x=1 HTTP/1.1"),
         "HTTP/1.1 404 Not Found", false},
        {post(port, "token=T&state=" + state, "https://q.example", "post /signed-in HTTP/1.1"),
         "HTTP/1.1 404 Not Found", false},
        {"GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", false},
        {"GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", false},
        {"POST /signed-in HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
             "\r\nOrigin: https://q.example\r\nContent-Length: 50\r\n\r\ntoken=T&state=" + state,
         "HTTP/1.1 400 Bad Request", false},
        {"POST /signed-in HTTP/1.1\r\nHost: 127.0.0.1:1\r\nOrigin: https://q.example\r\nContent-Length: 50\r\n\r\n"
         "token=T&state=" + state,
         "HTTP/1.1 400 Bad Request", false},
        {"POST /signed-in HTTP/1.1\r\n" + host + "Origin: https://q.example\r\nContent-Length: 99999999999\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"POST /signed-in HTTP/1.1\r\n" + host + "Origin: https://q.example\r\nContent-Length: -5\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
    };
    for (const refused& r : rows) {
        SCOPED_TRACE(r.request.substr(0, 80));
        // The rows share one listener and one state, so a row that ended the wait would make the
        // later ones fail.
        const auto got = exchange(port, {r.request});
        EXPECT_EQ(status_line(got), r.status);
        EXPECT_EQ(got->find(other) != std::string::npos, r.other_redirect);
        EXPECT_EQ(b.state(), net::browser_sign_in::waiting);
    }
    const auto nothing = exchange(port, {"GET / HTTP/1.1\r\n" + host + "\r\n"});
    EXPECT_NE(nothing->find("<title>Nothing here</title>"), std::string::npos);

    // A valid answer in two pieces, its length header in small letters.
    const std::string body = "state=" + state + "&token=tok%2Ben+1";
    const std::string head = "POST /signed-in HTTP/1.1\r\n" + host +
                             "origin: https://q.example\r\ncontent-length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    // The body follows the head after a pause, so the listener has to go on reading until
    // content-length is met.
    const auto ok = exchange(port, {head, body}, 100ms);
    EXPECT_EQ(status_line(ok), "HTTP/1.1 303 See Other");
    EXPECT_NE(ok->find("\r\nLocation: https://q.example/game/signed-in\r\n"), std::string::npos);
    // The browser's answer may arrive before the state has changed, hence the wait.
    ASSERT_TRUE(wait_for_state(b, net::browser_sign_in::token_ready));
    EXPECT_FALSE(port_accepts(port)) << "the port closes with success";
    EXPECT_EQ(b.take_token(), "tok+en 1");
    // Taking the token also resets the state, so a second take finds nothing.
    EXPECT_EQ(b.state(), net::browser_sign_in::idle);
    EXPECT_EQ(b.take_token(), "");
}

TEST(browser_sign_in, purchase_page_without_return_address_answers_with_its_own_pages) {
    opener_recorder opener;
    net::browser_sign_in b;
    b.start("https://Q.Example:443/store/buy?item=3");
    const std::string opened = opener.last();
    ASSERT_TRUE(opened.starts_with("https://Q.Example:443/store/buy?item=3&port=")) << opened;
    const std::uint16_t port = port_of(opened);
    const std::string state = query_field(opened, "state");

    const auto wrong = exchange(port, {post(port, "token=T&state=nope")});
    // start() was given no page to return to, so a refusal is a 400 with a built-in page, where
    // sign_in() would redirect.
    EXPECT_EQ(status_line(wrong), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(wrong->find("<h1>Not this one</h1>"), std::string::npos);
    EXPECT_EQ(wrong->find("Location"), std::string::npos);

    const auto right = exchange(port, {post(port, "token=fresh&state=" + state)});
    EXPECT_EQ(status_line(right), "HTTP/1.1 200 OK");
    EXPECT_NE(right->find("<h1>You're signed in</h1>"), std::string::npos);
    ASSERT_TRUE(wait_for_state(b, net::browser_sign_in::token_ready));
    EXPECT_EQ(b.take_token(), "fresh");
}

TEST(browser_sign_in, gives_up_after_its_time_limit) {
    opener_recorder opener;
    net::browser_sign_in b;
    // The first limit bounds the whole wait for the browser, the second the reading of one
    // request.
    b.set_limits({300ms, 5000ms});
    b.sign_in("https://q.example");
    const std::uint16_t port = port_of(opener.last());
    ASSERT_TRUE(wait_for_state(b, net::browser_sign_in::failed, 3s));
    EXPECT_EQ(b.error_text(), "the browser never came back");
    EXPECT_FALSE(port_accepts(port));
    EXPECT_EQ(b.take_token(), "");
    EXPECT_EQ(b.state(), net::browser_sign_in::failed) << "taking nothing leaves the failure";
    // stop() does not turn a failure back into idle, so the reason can still be shown afterwards.
    b.stop();
    EXPECT_EQ(b.state(), net::browser_sign_in::failed);
}

TEST(browser_sign_in, a_slow_body_is_not_waited_for) {
    opener_recorder opener;
    net::browser_sign_in b;
    b.set_limits({60000ms, 300ms});
    b.sign_in("https://q.example");
    const std::uint16_t port = port_of(opener.last());
    const std::string state = query_field(opener.last(), "state");
    const std::string full = post(port, "token=T&state=" + state);
    // The 4 takes in the blank line, so the head is complete and just the body is late.
    const std::string head = full.substr(0, full.find("\r\n\r\n") + 4);
    const auto start = steady::now();
    // The body comes 1000 ms later, well past the 300 ms allowed for a request.
    const auto got = exchange(port, {head, full.substr(head.size())}, 1000ms);
    EXPECT_LT(steady::now() - start, 3s);
    EXPECT_EQ(status_line(got), "HTTP/1.1 303 See Other") << "answered as refused with what had arrived";
    EXPECT_EQ(b.state(), net::browser_sign_in::waiting);
    // The listener is still there for a prompt answer.
    const auto ok = exchange(port, {full});
    EXPECT_EQ(status_line(ok), "HTTP/1.1 303 See Other");
    EXPECT_TRUE(wait_for_state(b, net::browser_sign_in::token_ready));
}

TEST(browser_sign_in, an_oversized_request_is_cut_off_and_the_listener_goes_on) {
    opener_recorder opener;
    net::browser_sign_in b;
    b.set_limits({60000ms, 500ms});
    b.sign_in("https://q.example");
    const std::uint16_t port = port_of(opener.last());
    // There is no line end in the 200000 bytes, so reading has to stop at a size or time limit,
    // not at the end of a header.
    const auto got = exchange(port, {"GET /" + std::string(200000, 'a')});
    EXPECT_EQ(status_line(got), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status_line(exchange(port, {})), "HTTP/1.1 404 Not Found") << "an empty request too";
    EXPECT_EQ(b.state(), net::browser_sign_in::waiting);
    b.stop();
    EXPECT_EQ(b.state(), net::browser_sign_in::idle);
    EXPECT_FALSE(port_accepts(port));
}

TEST(browser_sign_in, without_a_browser_the_address_is_shown_and_the_listener_waits) {
    // With false the recorder reports that no browser could be opened.
    opener_recorder opener(false);
    net::browser_sign_in b;
    b.sign_in("https://q.example/");
    EXPECT_EQ(b.state(), net::browser_sign_in::waiting);
    // The text is a hint here and not a sign of failure: the state is still waiting and the user
    // can open the address by hand.
    EXPECT_EQ(b.error_text(), "open this in a browser: " + opener.last());
    const std::uint16_t port = port_of(opener.last());
    EXPECT_TRUE(port_accepts(port));
    b.stop();
    EXPECT_EQ(b.state(), net::browser_sign_in::idle);
    EXPECT_EQ(b.error_text(), "open this in a browser: " + opener.last()) << "stop leaves the hint";
}

TEST(browser_sign_in, a_second_start_ends_the_first_listener) {
    opener_recorder opener;
    net::browser_sign_in b;
    b.sign_in("https://q.example");
    const std::string first = opener.last();
    b.sign_in("https://q.example");
    const std::string second = opener.last();
    ASSERT_NE(first, second);
    // Checked without polling: the second sign_in() must have closed the first port by the time it
    // returns.
    EXPECT_FALSE(port_accepts(port_of(first)));
    const std::uint16_t port = port_of(second);
    // The first run's state is no good on the second port.
    EXPECT_EQ(status_line(exchange(port, {post(port, "token=T&state=" + query_field(first, "state"))})),
              "HTTP/1.1 303 See Other");
    // The redirect alone does not tell success from refusal, but the unchanged state does.
    EXPECT_EQ(b.state(), net::browser_sign_in::waiting);
}

TEST(browser_sign_in, stop_without_a_listener_only_sets_the_flag) {
    net::browser_sign_in b;
    b.stop();
    EXPECT_EQ(b.state(), net::browser_sign_in::idle);
    EXPECT_EQ(b.take_token(), "");
}

TEST(web_origin, as_a_browser_names_it) {
    struct row {
        const char* address;
        const char* origin;
    };
    // Scheme and host are lowered, user, path and query dropped, and a port is left out when it is
    // the scheme's default: 443 for https, 80 for http, while 8443 stays. Another scheme, no
    // scheme or an empty host gives an empty origin.
    for (const row r : {row{"https://q.example/game/sign-in", "https://q.example"},
                        row{"HTTPS://Q.Example:443/x", "https://q.example"},
                        row{"http://127.0.0.1:8080/game", "http://127.0.0.1:8080"},
                        row{"http://q.example:80", "http://q.example"},
                        row{"https://q.example:8443?x", "https://q.example:8443"},
                        row{"https://user@q.example/", "https://q.example"}, row{"ftp://q.example/", ""},
                        row{"q.example/game", ""}, row{"https:///path", ""},
                        row{"https://[::1]:443/", "https://[::1]"}}) {
        EXPECT_EQ(net::web_origin(r.address), r.origin) << r.address;
    }
}

}  // namespace
