/*
 * Sends http_request calls to test websites whose answers are scripted per path, and checks
 * whether a response, no response or an exception comes out. A test registers its paths on a site,
 * builds its options with options_for, changes the few fields it is about and makes the call.
 * Answers are paced, delayed, cut short or withheld so that the limits can be measured against a
 * steady clock. The sites count connections and requests, which shows whether traffic went out and
 * which site it reached.
 */
#include "platform/http.hpp"

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "game/net/website.hpp"
#include "tests/support/refused_port.hpp"
#include "tools/test_website.hpp"

namespace {

using namespace std::chrono_literals;
using quillmere::platform::http_options;
using quillmere::platform::http_request;
using qm_test::website_answer;
using clock_type = std::chrono::steady_clock;

// The one timeout becomes both the connect and the idle limit. Everything else keeps the defaults
// of http_options, which the redirect tests depend on: following is off until a test turns it on.
http_options options_for(const std::string& url, int timeout_ms = 3000) {
    http_options o;
    o.url = url;
    o.connect_timeout_ms = timeout_ms;
    o.idle_timeout_ms = timeout_ms;
    return o;
}

TEST(http_request, the_idle_limit_bounds_silence_not_the_whole_exchange) {
    qm_test::test_website site;
    // Ten pieces, 120 ms apart: 1.2 s in all, never 400 ms of silence.
    site.on("/slow", website_answer::text(std::string(1000, 's')).paced(100, 120ms));
    const auto start = clock_type::now();
    const auto slow = http_request(options_for(site.url("/slow"), 400));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->body, std::string(1000, 's'));
    // Shows that the pacing took place: ten pieces 120 ms apart have at least nine gaps, 1080 ms,
    // so the exchange outlived its 400 ms limit more than twice over.
    EXPECT_GE(clock_type::now() - start, 1000ms);

    // One silence of 600 ms in the middle of the body is too long.
    site.on("/stall", website_answer::text(std::string(200, 'x')).paced(100, 600ms));
    // The first 100 bytes do arrive, yet they are not handed back as a partial answer.
    EXPECT_FALSE(http_request(options_for(site.url("/stall"), 400)));
}

TEST(http_request, connect_limit_and_refused_connections) {
    // Nothing listens: refused at once, well before the limit.
    const qm_test::refused_port closed;
    const std::string url = closed.url("/x");
    const auto start = clock_type::now();
    EXPECT_FALSE(http_request(options_for(url, 5000)));
    // Far below the 5000 ms limit, so a refusal that was only noticed when the limit ran out would
    // fail here.
    EXPECT_LT(clock_type::now() - start, 2s);
}

TEST(http_request, a_sink_takes_the_body_with_the_status_and_can_stop_it) {
    qm_test::test_website site;
    const std::string big(200000, 'b');
    site.on("/big", website_answer::text(big));
    site.on("/gone", website_answer::text("nothing here", 410));

    // No body limit applies to a sink; every byte arrives in order.
    std::string got;
    // Zero is no HTTP status, so finding 200 here later proves that the sink was called.
    std::uint32_t seen_status = 0;
    http_options o = options_for(site.url("/big"));
    o.sink = [&](std::uint32_t status, std::string_view chunk) {
        seen_status = status;
        got.append(chunk);
        return true;
    };
    const auto r = http_request(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
    // With a sink set the bytes go to it alone; the response still carries the status.
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(seen_status, 200u);
    EXPECT_EQ(got, big);

    // A sink that refuses (here: any status but 200) fails the exchange after one chunk.
    int calls = 0;
    o.url = site.url("/gone");
    o.sink = [&](std::uint32_t status, std::string_view) {
        ++calls;
        return status == 200;
    };
    EXPECT_FALSE(http_request(o));
    EXPECT_EQ(calls, 1);

    // A sink's exception comes out of the call, not through libcurl.
    o.url = site.url("/big");
    // The return type must be spelled out: a lambda that only throws is deduced to return void,
    // which does not fit a sink returning bool.
    o.sink = [](std::uint32_t, std::string_view) -> bool { throw std::runtime_error("disk full"); };
    EXPECT_THROW(http_request(o), std::runtime_error);
}

TEST(http_request, a_cancel_flag_ends_a_waiting_exchange_quickly) {
    qm_test::test_website site;
    site.on("/never", website_answer::never());
    std::atomic<bool> cancel{false};
    http_options o = options_for(site.url("/never"), 30000);
    o.cancel = &cancel;
    // The call uses o and cancel by reference from another thread. The future is declared after
    // both, and the destructor of a std::async future waits for its call, so neither goes away
    // while in use.
    auto result = std::async(std::launch::async, [&] { return http_request(o); });
    // The flag must go up while the exchange is waiting for its answer; without this wait it could
    // be set before the request was even sent.
    ASSERT_TRUE(site.wait_for_requests(1));
    const auto cancelled = clock_type::now();
    cancel = true;
    // The options allow 30 s of silence, so being ready within 2 s can only come from the flag.
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_LT(clock_type::now() - cancelled, 500ms);
}

TEST(http_request, refuses_unsafe_options_before_any_traffic) {
    qm_test::test_website site;
    site.on("/x", website_answer::text("x"));
    struct row {
        const char* name;
        http_options options;
    };
    std::vector<row> rows;
    // Each row starts from options the site would answer and changes one field, so a refusal can
    // be put down to that field.
    const auto add = [&](const char* name, auto change) {
        http_options o = options_for(site.url("/x"));
        change(o);
        rows.push_back({name, std::move(o)});
    };
    add("method PUT", [](http_options& o) { o.method = "PUT"; });
    add("lower-case get", [](http_options& o) { o.method = "get"; });
    add("header injected through the content type",
        [](http_options& o) { o.content_type = "text/plain\r\nX-Evil: 1"; });
    add("header injected through the user agent", [](http_options& o) { o.user_agent = "a\nX-Evil: 1"; });
    add("line break in the URL", [&](http_options& o) { o.url = site.url("/x\r\nX-Evil: 1"); });
    add("space in the URL", [&](http_options& o) { o.url = site.url("/a b"); });
    // The slash counts too: 1 + 2047 makes a path of 2048 characters, one too many. The request at
    // the end has 1 + 2046 = 2047 and passes.
    add("path over 2047 characters", [&](http_options& o) { o.url = site.url("/" + std::string(2047, 'p')); });
    for (const row& r : rows)
        EXPECT_FALSE(http_request(r.options)) << r.name;
    // Has to come before the allowed request below, which does open a connection.
    EXPECT_EQ(site.connection_count(), 0u);

    // The longest path allowed still goes out.
    EXPECT_TRUE(http_request(options_for(site.url("/" + std::string(2046, 'p')))));
}

TEST(http_request, follows_redirects_on_the_same_scheme_when_asked) {
    qm_test::test_website site;
    site.on("/old", website_answer::with_status(302).header("Location", "/new"));
    site.on("/new", website_answer::text("moved here"));
    auto o = options_for(site.url("/old"));
    o.follow_redirects = true;
    const auto r = http_request(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
    EXPECT_EQ(r->body, "moved here");
    // Empty because the final answer is a 200 that points nowhere; the 302 on the way leaves no
    // trace.
    EXPECT_EQ(r->redirect_url, "");
    // Never to another scheme.
    site.on("/elsewhere", website_answer::with_status(302).header("Location", "ftp://127.0.0.1/x"));
    o.url = site.url("/elsewhere");
    // With following on, a redirect that cannot be followed gives no response at all, not the 302
    // itself.
    EXPECT_FALSE(http_request(o));
}

// A request that nobody told to follow stays where it was sent, whatever it carries: the 3xx is
// the answer, with where it points. Only the callers that need redirects ask for them.
TEST(http_request, a_request_follows_no_redirect_unless_it_asks) {
    qm_test::test_website site;
    qm_test::test_website other;
    // A 307 tells a client to repeat the same method and body at the new place, so following it
    // would carry the POST body to the other site.
    site.on("/old", website_answer::with_status(307, "gone").header("Location", other.url("/new")));
    other.on("/new", website_answer::text("arrived"));
    for (const char* method : {"GET", "POST"}) {
        auto o = options_for(site.url("/old"));
        o.method = method;
        o.body = "secret";
        const auto r = http_request(o);
        ASSERT_TRUE(r) << method;
        EXPECT_EQ(r->status, 307u) << method;
        EXPECT_EQ(r->body, "gone") << method;
        EXPECT_EQ(r->redirect_url, other.url("/new")) << method;
    }
    // The JSON form carries secrets: it never follows either, nor does the website's POST.
    const auto j = quillmere::platform::http_post_json(site.url("/old"), R"({"password":"pw"})", 3000);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->status, 307u);
    const auto posted = quillmere::net::http_post_json(site.url("/old"), R"({"token":"t"})", 3000);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 307u);
    // Checked before the GETs below, which do reach the other site.
    EXPECT_EQ(other.connection_count(), 0u);

    // The GETs that need it follow: the plain one, the website's (the store's on-sale list) and
    // the game server's address lookup.
    EXPECT_EQ(quillmere::platform::http_get(site.url("/old"), 3000), "arrived");
    EXPECT_EQ(quillmere::net::http_get(site.url("/old"), 3000), "arrived");
    // One request from each of the two GETs.
    EXPECT_EQ(other.request_count(), 2u);
}

TEST(http_request, an_answer_without_a_status_line_is_no_answer) {
    qm_test::test_website site;
    site.on("/garbage", website_answer::bytes("hello there\r\n\r\nnot http"));
    // This one has a proper status line but promises 10 bytes and delivers 3, so the body is
    // incomplete.
    site.on("/cut", website_answer::bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
    site.on("/empty", website_answer::bytes(""));
    for (const char* path : {"/garbage", "/cut", "/empty"})
        EXPECT_FALSE(http_request(options_for(site.url(path)))) << path;
}

TEST(http_request, calls_on_many_threads_share_nothing) {
    qm_test::test_website site;
    // Length and letter both depend on i, from 1000 times 'a' to 8000 times 'h', so bytes that
    // strayed between calls would show. The 50 ms delay makes the calls overlap.
    for (int i = 0; i < 8; ++i)
        site.on("/n" + std::to_string(i), website_answer::text(std::string(1000 * (i + 1), char('a' + i))).after(50ms));
    std::vector<std::future<std::optional<quillmere::platform::http_response>>> calls;
    // i is captured by value because the loop goes on changing it while the calls run.
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] { return http_request(options_for(site.url("/n" + std::to_string(i)))); }));
    for (int i = 0; i < 8; ++i) {
        const auto r = calls[i].get();
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->body, std::string(1000 * (i + 1), char('a' + i)));
    }
    EXPECT_EQ(site.connection_count(), 8u) << "a fresh connection per call";
}

}  // namespace
