/*
 * Runs the launcher's http_get against local test websites and judges it from both ends: by its
 * return value and the chunks its sink received, and by the requests or connections the website
 * counted. A collected object stands in for the real sink. The plain http tests first gather
 * listeners that a direct platform request has reached, so a refusal by http_get cannot be
 * mistaken for a dead route. The size text of format_size is checked here too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/http_download.hpp"
#include "launcher/update_thread.hpp"
#include "platform/http.hpp"
#include "tools/test_website.hpp"
#include "tests/support/routes_to_self.hpp"
#include "tests/support/tls_test_site.hpp"

namespace {

using quillmere::launcher::http_get;
using qm_test::website_answer;

// The sink captures this object by pointer, so it must stay in place and outlive the http_get call
// that uses it. Chunks pile up across calls, which lets one object check a whole row of refusals.
struct collected {
    std::vector<std::size_t> chunks;
    std::string body;
    bool refuse = false;

    quillmere::launcher::chunk_sink sink() {
        return [this](const char* data, std::size_t n) {
            // Recorded before the answer is given, so a refused chunk counts as well: with refuse
            // set, one delivery leaves one entry.
            chunks.push_back(n);
            body.append(data, n);
            return !refuse;
        };
    }
};

TEST(format_size, table) {
    // A MB is 1048576 bytes, so 1572864 gives 1.5. 52429 is just over 0.05 MB and rounds up to
    // 0.1. One byte below 100 MB still shows a decimal, and from exactly 104857600 on there is
    // none. The last row shows that rounding up at the largest value must not overflow.
    const std::pair<std::uint64_t, const char*> rows[] = {
        {0, "0.0 MB"},           {1572864, "1.5 MB"},     {52429, "0.1 MB"},         {104857599, "100.0 MB"},
        {104857600, "100 MB"},   {1073741824, "1024 MB"}, {UINT64_MAX, "17592186044416 MB"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(quillmere::launcher::format_size(bytes), text) << bytes;
}

TEST(http_get, whole_body_in_chunks_of_at_most_64_kib_with_our_user_agent) {
    qm_test::test_website site;
    // 196625 bytes is three full chunks of 65536 and 17 over, so at least four deliveries are
    // needed and the last bytes do not fill a chunk.
    const std::string body(65536 * 3 + 17, 'q');
    site.on("/big", website_answer::with_status(200, body));
    // Exactly one full chunk, with no remainder to mark the end.
    site.on("/exact", website_answer::with_status(200, std::string(65536, 'e')));
    collected c;
    ASSERT_TRUE(http_get(site.url("/big"), c.sink(), nullptr));
    EXPECT_EQ(c.body, body);
    for (auto n : c.chunks) EXPECT_LE(n, 65536u);
    EXPECT_EQ(site.last_request()->header("User-Agent"), "QuillmereLauncher/2");
    collected exact;
    ASSERT_TRUE(http_get(site.url("/exact"), exact.sink(), nullptr));
    EXPECT_EQ(exact.body.size(), 65536u);
}

TEST(http_get, only_status_200_and_its_body_reach_the_sink) {
    qm_test::test_website site;
    site.on("/404", website_answer::text("missing page", 404));
    site.on("/500", website_answer::text("broken", 500));
    site.on("/204", website_answer::with_status(204));
    site.on("/empty", website_answer::with_status(200));
    // 204 is a success in HTTP terms but fails here like the errors, because it is not 200.
    for (const char* path : {"/404", "/500", "/204"}) {
        collected c;
        EXPECT_FALSE(http_get(site.url(path), c.sink(), nullptr)) << path;
        EXPECT_TRUE(c.chunks.empty()) << path;
    }
    collected empty;
    EXPECT_TRUE(http_get(site.url("/empty"), empty.sink(), nullptr));
    // An empty 200 succeeds without one call to the sink, so a caller cannot take a silent sink
    // for a failure.
    EXPECT_TRUE(empty.chunks.empty());
}

TEST(http_get, sink_refusing_the_first_chunk_stops_after_it) {
    qm_test::test_website site;
    // The body is sent in pieces with pauses between them, so more data would follow if the
    // refusal were ignored.
    site.on("/paced", website_answer::with_status(200, std::string(4000, 'p')).paced(1000, std::chrono::milliseconds(20)));
    collected c;
    c.refuse = true;
    EXPECT_FALSE(http_get(site.url("/paced"), c.sink(), nullptr));
    EXPECT_EQ(c.chunks.size(), 1u);
}

TEST(http_get, addresses_it_refuses_before_any_traffic) {
    qm_test::test_website site;
    site.on("/m", website_answer::with_status(200, "x"));
    collected c;
    for (const std::string& url : {std::string("127.0.0.1/m"), std::string("ftp://127.0.0.1/m"), std::string(),
                                  std::string("http://example.invalid/m"), std::string("http://10.0.0.1/m")})
        EXPECT_FALSE(http_get(url, c.sink(), nullptr)) << url;
    // Has to come before the localhost request below, which does reach the website.
    EXPECT_EQ(site.request_count(), 0u);
    // Plain http to localhost succeeds, so the refusals above are not a ban on plain http as such.
    EXPECT_TRUE(http_get("http://localhost:" + std::to_string(site.port()) + "/m", c.sink(), nullptr));
}

// Listeners on every way of reaching this machine that is not loopback by name, each shown to
// receive a request from a client that applies no rule.
struct reachable_route {
    std::string host;
    // Held by pointer so that the running website stays where it is while the route moves into the
    // vector.
    std::unique_ptr<qm_test::test_website> site;
    std::string url(const std::string& path) const { return "http://" + host + ":" + std::to_string(site->port()) + path; }
};

std::vector<reachable_route> reachable_routes() {
    std::vector<reachable_route> out;
    for (const auto& route : qm_test::routes_to_self()) {
        auto site = std::make_unique<qm_test::test_website>(route.bind);
        // An address that cannot be listened on here is left out rather than failing the test.
        if (!site->listening()) continue;
        site->on("/m", website_answer::with_status(200, "sent in the clear"));
        // The local pointer is empty after this move, so the website is reached through r from
        // here on.
        reachable_route r{route.host, std::move(site)};
        quillmere::platform::http_options direct;
        direct.url = r.url("/m");
        // Bounds the time spent on a route that leads nowhere.
        direct.connect_timeout_ms = 3000;
        direct.idle_timeout_ms = 3000;
        const auto answer = quillmere::platform::http_request(direct);
        // The count must be exactly 1: it proves that the answer came from this listener, and
        // callers build on that number.
        if (answer && answer->status == 200 && r.site->request_count() == 1) out.push_back(std::move(r));
    }
    return out;
}

// Plain http goes only to loopback: a real listener reached through a name or address that is
// not loopback by name gets no request from the launcher.
TEST(http_get, plain_http_by_a_name_that_is_not_loopback_reaches_no_listener) {
    const auto routes = reachable_routes();
    // Without this, an empty list would let the loop below pass with nothing tested.
    ASSERT_FALSE(routes.empty()) << "this machine could not be reached but by a loopback name";
    for (const auto& r : routes) {
        collected c;
        quillmere::launcher::get_error why;
        EXPECT_FALSE(http_get(r.url("/m"), c.sink(), nullptr, {}, &why)) << r.host;
        EXPECT_EQ(why.kind, quillmere::launcher::get_failure::not_allowed) << r.host;
        EXPECT_TRUE(c.chunks.empty()) << r.host;
        // Connections are counted, not requests, so one opened and dropped unused would fail too.
        EXPECT_EQ(r.site->connection_count(), 1u) << r.host << ": only the check's own request arrived";
    }
}

// Every hop obeys the rule: the loopback website may send the launcher on over https or to
// itself, never to plain http elsewhere.
TEST(http_get, a_redirect_to_plain_http_elsewhere_is_not_followed) {
    const auto routes = reachable_routes();
    ASSERT_FALSE(routes.empty()) << "this machine could not be reached but by a loopback name";
    qm_test::test_website loopback;
    for (const auto& r : routes) {
        loopback.on("/manifest.json", website_answer::with_status(302, "moved").header("Location", r.url("/m")));
        // A client that follows without the rule is sent there.
        quillmere::platform::http_options follower;
        follower.url = loopback.url("/manifest.json");
        follower.follow_redirects = true;
        const auto followed = quillmere::platform::http_request(follower);
        ASSERT_TRUE(followed && followed->body == "sent in the clear") << r.host;
        // Already includes the reachability check and the follower's visit, so the later
        // comparison is with this number and not with zero.
        const std::size_t arrived = r.site->request_count();

        collected c;
        quillmere::launcher::get_error why;
        EXPECT_FALSE(http_get(loopback.url("/manifest.json"), c.sink(), nullptr, {}, &why)) << r.host;
        // The first address is loopback and allowed, so this reason can only come from the
        // redirect's target.
        EXPECT_EQ(why.kind, quillmere::launcher::get_failure::not_allowed) << r.host;
        EXPECT_TRUE(c.chunks.empty()) << r.host;
        EXPECT_EQ(r.site->request_count(), arrived) << r.host;
    }
    // A redirect to loopback is still followed.
    loopback.on("/here", website_answer::with_status(301).header("Location", loopback.url("/there")));
    loopback.on("/there", website_answer::with_status(200, "arrived"));
    collected here;
    EXPECT_TRUE(http_get(loopback.url("/here"), here.sink(), nullptr));
    EXPECT_EQ(here.body, "arrived");
}

TEST(http_get, certificates_are_checked) {
    qm_test::tls_test_site tls;
    ASSERT_TRUE(tls.ok());
    collected c;
    EXPECT_FALSE(http_get(tls.url("/m"), c.sink(), nullptr));
    // No request was answered, so the failure came from the connection and not from a status.
    EXPECT_EQ(tls.answers(), 0u);
    EXPECT_TRUE(c.chunks.empty());
}

TEST(http_get, follows_at_most_ten_redirects) {
    qm_test::test_website site;
    // /r0 to /r10 redirect and /r11 answers. Starting at /r1 takes ten redirects and succeeds;
    // starting at /r0 takes eleven and fails.
    for (int i = 0; i < 11; ++i)
        site.on("/r" + std::to_string(i), website_answer::with_status(302, "moved").header("Location", "/r" + std::to_string(i + 1)));
    site.on("/r11", website_answer::with_status(200, "arrived"));
    collected ten, eleven;
    EXPECT_TRUE(http_get(site.url("/r1"), ten.sink(), nullptr));
    EXPECT_EQ(ten.body, "arrived");  // no redirect's own body reached the sink
    EXPECT_FALSE(http_get(site.url("/r0"), eleven.sink(), nullptr));
    EXPECT_TRUE(eleven.chunks.empty());
}

TEST(http_get, cancel_before_and_while_waiting) {
    qm_test::test_website site;
    site.on("/slow", website_answer::with_status(200, "late").after(std::chrono::seconds(20)));
    std::atomic<bool> cancel{true};
    collected before;
    EXPECT_FALSE(http_get(site.url("/slow"), before.sink(), &cancel));
    EXPECT_TRUE(before.chunks.empty());

    cancel = false;
    std::thread stopper([&] {
        // Cancelling once a request has arrived puts the cancel into the wait for the answer. The
        // limit lets the thread end even if none comes.
        site.wait_for_requests(1, std::chrono::seconds(10));
        cancel = true;
    });
    collected during;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http_get(site.url("/slow"), during.sink(), &cancel));
    // The thread uses locals of this test and must be joined before they go, so the check above is
    // an EXPECT, which does not return early.
    stopper.join();
    // 15 seconds lies above the stopper's 10 second limit and below the 20 second delay, so
    // finishing in time means the cancel ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(during.chunks.empty());
}

TEST(http_get, silence_is_bounded_per_read_not_per_transfer) {
    qm_test::test_website site;
    site.on("/silent", website_answer::never());
    // Steady but slow: every gap is below the silence limit although the whole takes longer.
    site.on("/steady", website_answer::with_status(200, std::string(8, 's')).paced(1, std::chrono::milliseconds(150)));
    quillmere::launcher::http_timeouts t;
    // The gaps of 150 ms stay below 600, but eight single bytes have seven gaps, at least 1050 ms,
    // so a limit on the whole transfer would fail /steady.
    t.idle_ms = 600;
    collected silent, steady;
    EXPECT_FALSE(http_get(site.url("/silent"), silent.sink(), nullptr, t));
    EXPECT_TRUE(http_get(site.url("/steady"), steady.sink(), nullptr, t));
    EXPECT_EQ(steady.body, std::string(8, 's'));
}

}  // namespace
