/*
 * Checks the HTTP client functions against a local website with scripted replies. http_get hands
 * back a body only for status 200, while the POST and general forms hand back status and body for
 * whatever status came. All of them give an empty result when the exchange itself fails, be it
 * through size, time, address or certificate. The website also records what reached it, so the
 * tests can tell a request refused beforehand from one that was sent and then failed.
 */
#include "game/net/website.hpp"

#include <chrono>
#include <memory>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tools/test_website.hpp"
#include "tests/support/tls_test_site.hpp"

namespace {

using namespace std::chrono_literals;
using qm_test::website_answer;
using clock_type = std::chrono::steady_clock;
namespace net = quillmere::net;

TEST(website_requests, bodies_up_to_65536_bytes_arrive_whole_and_longer_ones_fail) {
    qm_test::test_website site;
    struct row {
        std::size_t size;
        bool arrives;
    };
    // The sizes sit on both sides of the limit: 65536 bytes still arrive, and 65537 is the first
    // size to fail.
    for (const row r : {row{0, true}, row{1, true}, row{65535, true}, row{65536, true}, row{65537, false},
                        row{300000, false}}) {
        SCOPED_TRACE(r.size);
        std::string body(r.size, '\0');
        // The step of 31 is odd, so the pattern runs through all 256 byte values, zero included. A
        // body treated as zero-terminated text would come back too short.
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 31 + 7);
        site.on("/body", website_answer::with_status(200, body));
        const auto got = net::http_get(site.url("/body"), 3000);
        // Fatal on a mismatch, since the body is dereferenced when it is expected to arrive.
        ASSERT_EQ(got.has_value(), r.arrives);
        if (r.arrives) {
            EXPECT_EQ(*got, body);
        }
        // Over the limit is a failure of the exchange whatever the status, not a cut body.
        site.on("/body", website_answer::with_status(500, body));
        const auto posted = net::http_post_json(site.url("/body"), "{}", 3000);
        ASSERT_EQ(posted.has_value(), r.arrives);
        if (r.arrives) {
            EXPECT_EQ(posted->status, 500u);
            EXPECT_EQ(posted->body, body);
        }
    }
}

TEST(website_requests, get_wants_200_while_post_hands_back_any_status) {
    qm_test::test_website site;
    site.on("/game/server.json", website_answer::json(R"({"host":"127.0.0.1","port":7000})"));
    site.on("/game/missing", website_answer::text("no such page", 404));
    site.on("/game/created", website_answer::json(R"({"ok":true})", 201));

    // An empty result never equals a text, so this one comparison checks both that a body came and
    // what it holds.
    EXPECT_EQ(net::http_get(site.url("/game/server.json"), 2000), R"({"host":"127.0.0.1","port":7000})");
    EXPECT_FALSE(net::http_get(site.url("/game/missing"), 2000)) << "the body of a 404 is dropped";
    EXPECT_FALSE(net::http_get(site.url("/game/created"), 2000)) << "only 200 counts for a GET";

    const auto missing = net::http_post_json(site.url("/game/missing"), "{}", 2000);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404u);
    EXPECT_EQ(missing->body, "no such page");

    // A status outside the usual set travels as it is.
    site.on("/game/odd", website_answer::with_status(299, ""));
    // The general form is used because http_get would drop a 299 just as it drops the 201.
    const auto odd = net::http_request("GET", site.url("/game/odd"), "", "", 2000);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->status, 299u);
    EXPECT_EQ(odd->body, "");
}

TEST(website_requests, the_website_sees_user_agent_method_content_type_and_body) {
    qm_test::test_website site;
    site.on("/game/password-sign-in", website_answer::json(R"({"token":"t"})"));
    site.on("/game/server.json", website_answer::json("{}"));

    const std::string json = R"({"name":"Ann","password":"p\u00e4ss"})";
    ASSERT_TRUE(net::http_post_json(site.url("/game/password-sign-in"), json, 2000));
    ASSERT_TRUE(net::http_get(site.url("/game/server.json"), 2000));
    ASSERT_TRUE(net::http_request("POST", site.url("/game/server.json"), "", "", 2000));

    // The calls above ran one after the other, so the indexes follow their order.
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/game/password-sign-in");
    EXPECT_EQ(post.header("User-Agent"), "Quillmere/1");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    // One header exactly: a default type sent along with the JSON type would leave the website two
    // to choose from.
    EXPECT_EQ(post.header_count("Content-Type"), 1u);
    EXPECT_EQ(post.header("Content-Length"), std::to_string(json.size()));
    EXPECT_EQ(post.body, json);
    // With an Expect header the client would hold back the body until the website agreed to
    // receive it.
    EXPECT_FALSE(post.header("Expect"));

    const auto& get = requests[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("User-Agent"), "Quillmere/1");
    EXPECT_FALSE(get.header("Content-Type")) << "no content type without a body type";
    EXPECT_EQ(get.body, "");

    // A POST with nothing to send: length 0 and no content type at all.
    const auto& empty = requests[2];
    EXPECT_EQ(empty.method, "POST");
    // The zero is stated so that the website knows there is no body to wait for.
    EXPECT_EQ(empty.header("Content-Length"), "0");
    EXPECT_FALSE(empty.header("Content-Type"));
    EXPECT_EQ(empty.body, "");
}

TEST(website_requests, a_website_that_never_answers_fails_after_the_timeout) {
    qm_test::test_website site;
    site.on("/game/token/refresh", website_answer::never());
    const auto start = clock_type::now();
    EXPECT_FALSE(net::http_post_json(site.url("/game/token/refresh"), "{}", 300));
    const auto took = clock_type::now() - start;
    // 290 ms instead of 300 allows for clock rounding, and the wide upper bound allows for a slow
    // machine.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(site.request_count(), 1u) << "the request itself went out";

    // An answer that comes within the time is taken.
    site.on("/game/late", website_answer::json("{}").after(100ms));
    EXPECT_EQ(net::http_get(site.url("/game/late"), 1000), "{}");
}

TEST(website_requests, addresses_other_than_http_and_https_are_refused_without_traffic) {
    qm_test::test_website site;
    // Every path is served, so an address that slipped through would succeed and be noticed.
    site.otherwise(website_answer::text("served"));
    const std::string port = std::to_string(site.port());
    // The list covers a missing scheme, schemes other than http and https, a missing host, a host
    // of 256 characters and a zero byte inside the path. The last one is built with an explicit
    // length, because without it the text would end at "/a" and be an ordinary address.
    const std::vector<std::string> refused = {
        "",
        "127.0.0.1:" + port + "/game/server.json",
        "//127.0.0.1:" + port + "/x",
        "ftp://127.0.0.1:" + port + "/x",
        "file:///etc/passwd",
        "gopher://127.0.0.1:" + port + "/x",
        "dict://127.0.0.1:" + port + "/x",
        "telnet://127.0.0.1:" + port,
        "http://",
        "http:///path-without-host",
        "http://" + std::string(256, 'h') + "/x",
        "http://127.0.0.1:" + port + std::string("/a\0b", 4),
    };
    for (const std::string& url : refused) {
        EXPECT_FALSE(net::http_get(url, 1000)) << url;
        EXPECT_FALSE(net::http_post_json(url, "{}", 1000)) << url;
    }
    // Connections are counted, not requests, so even one opened and closed without a word would
    // show.
    EXPECT_EQ(site.connection_count(), 0u);
    // Scheme names are not case-sensitive, and the port in the address is the one used.
    EXPECT_EQ(net::http_get("HTTP://127.0.0.1:" + port + "/x", 1000), "served");
}

TEST(website_requests, https_refuses_a_certificate_nobody_vouches_for) {
    qm_test::tls_test_site site;
    ASSERT_TRUE(site.ok());
    EXPECT_FALSE(net::http_get(site.url("/game/server.json"), 3000));
    EXPECT_FALSE(net::http_post_json(site.url("/game/password-sign-in"), "{}", 3000));
    // The check has to come before the request is sent, or a password in its body would already
    // have left the machine.
    EXPECT_EQ(site.answers(), 0u) << "nothing was asked over the unchecked connection";

    // The same site answers a client that skips the checks, so the refusal above is the check.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    std::string body;
    // libcurl copies the address, so the temporary string may go away after this call.
    curl_easy_setopt(h.get(), CURLOPT_URL, site.url("/").c_str());
    // Two separate checks are turned off: the first is about who signed the certificate, the
    // second about the host name in it.
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    // The plus turns the lambda into a plain function pointer, which a variadic function such as
    // curl_easy_setopt needs. Returning the full byte count tells libcurl that all was taken; any
    // other count would abort the transfer.
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t s, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
    });
    ASSERT_EQ(curl_easy_perform(h.get()), CURLE_OK);
    EXPECT_EQ(body, "ok");
    // The counter moves when an answer is given, which gives the zero above its meaning.
    EXPECT_EQ(site.answers(), 1u);
}

}  // namespace
