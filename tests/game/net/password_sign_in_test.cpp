/*
 * Runs the password sign-in and token refresh calls against a small test website and checks both
 * what they return and what they send. The tables script one answer after another for the same
 * path, make the call and compare the result. Other cases look at the recorded request, or use
 * counters to show that no request was made. The last part checks the address rule by itself,
 * without a network: which URLs may carry a password or token.
 */
#include "game/net/password_sign_in.hpp"

#include <gtest/gtest.h>

#include "game/net/secret_address.hpp"
#include "tests/support/refused_port.hpp"
#include "tools/test_website.hpp"

namespace {

namespace net = quillmere::net;
using qm_test::website_answer;

// The error expected when the website answered but its answer held neither a usable token nor a
// readable error text. A website that cannot be reached gives a different message.
const std::string generic = std::string(net::website_name) + " could not sign you in just now.";

TEST(password_sign_in, answer_table) {
    qm_test::test_website site;
    struct row {
        website_answer answer;
        std::string token;
        std::string error;
        bool browser;
    };
    // A string token in a successful answer wins, even an empty one, and any error or browser flag
    // beside it is ignored. With status 403 the same token counts for nothing. An error text is
    // passed on with status 200 as well as 401. Values of the wrong type are treated as absent, so
    // the string "true" does not set browser. Bodies that are not a JSON object, including the
    // last one with its invalid UTF-8 byte, end in the generic message.
    const row rows[] = {
        {website_answer::json(R"({"token":"T1"})"), "T1", "", false},
        {website_answer::json(R"({"token":""})"), "", "", false},
        {website_answer::json(R"({"token":"T1","error":"ignored","browser":true})"), "T1", "", false},
        {website_answer::json(R"({"error":"Wrong password.","browser":true})", 401), "", "Wrong password.", true},
        {website_answer::json(R"({"error":"Not yet."})"), "", "Not yet.", false},
        {website_answer::json(R"({"token":"T1"})", 403), "", generic, false},
        {website_answer::json(R"({"token":5})"), "", generic, false},
        {website_answer::json(R"({"error":7,"browser":"true"})", 401), "", generic, false},
        {website_answer::json(R"({"browser":1})", 401), "", generic, false},
        {website_answer::json(R"(["token","T1"])"), "", generic, false},
        {website_answer::json(R"("T1")"), "", generic, false},
        {website_answer::json("null"), "", generic, false},
        {website_answer::text("<html>oops</html>", 502), "", generic, false},
        {website_answer::with_status(200, ""), "", generic, false},
        {website_answer::with_status(200, "{\"token\":\"\xff\"}"), "", generic, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.answer.body);
        // Sets a new answer for the same path, so one website serves all the rows.
        site.on("/game/password-sign-in", r.answer);
        const net::password_answer a = net::password_sign_in(site.url(), "ann", "pw", 3000);
        EXPECT_EQ(a.token, r.token);
        EXPECT_EQ(a.error, r.error);
        EXPECT_EQ(a.browser, r.browser);
    }
}

TEST(password_sign_in, body_is_compact_sorted_utf8_json) {
    qm_test::test_website site;
    site.on("/game/password-sign-in", website_answer::json(R"({"token":"T"})"));
    net::password_sign_in(site.url(), "ann", "", 3000);
    auto req = site.last_request();
    // Stops the test here if no request arrived, since the lines below dereference it.
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "POST");
    // An empty password is still sent as a field. The text is compared exactly, so added spaces or
    // another key order would fail.
    EXPECT_EQ(req->body, R"({"login":"ann","password":""})");
    EXPECT_EQ(req->header("Content-Type"), "application/json");
    EXPECT_EQ(req->header("User-Agent"), "Quillmere/1");

    net::password_sign_in(site.url(), "Åsa", "p\"w\\☃", 3000);
    EXPECT_EQ(site.last_request()->body, "{\"login\":\"Åsa\",\"password\":\"p\\\"w\\\\☃\"}");

    // Broken UTF-8 travels as replacement characters instead of ending the call.
    net::password_sign_in(site.url(), "a\xffz", "pw", 3000);
    // The single byte FF becomes the three bytes EF BF BD, the UTF-8 form of U+FFFD, and the
    // letters on both sides survive. The z can follow the escape directly because it is not a hex
    // digit.
    EXPECT_EQ(site.last_request()->body, "{\"login\":\"a\xEF\xBF\xBDz\",\"password\":\"pw\"}");
}

TEST(password_sign_in, unreachable_and_insecure_sites) {
    // A port nobody listens on, held so that nothing else takes it meanwhile.
    const qm_test::refused_port closed;
    const std::string gone = closed.url();
    const auto a = net::password_sign_in(gone, "ann", "pw", 2000);
    EXPECT_EQ(a.error, std::string("Could not reach ") + net::website_name + ".");
    EXPECT_EQ(a.token, "");
    EXPECT_FALSE(a.browser);

    // Plain http to another machine never carries the password: refused before any connection.
    const auto insecure = net::password_sign_in("http://quillmere.invalid", "ann", "pw", 2000);
    EXPECT_EQ(insecure.token, "");
    // The mention of https tells this refusal apart from the "Could not reach" message, which a
    // failed connection would have given.
    EXPECT_NE(insecure.error.find("https"), std::string::npos);
    EXPECT_EQ(net::refresh_token("http://quillmere.invalid", "tok", 2000), "");
    // The scheme is compared without regard to case, so capitals do not get plain http past the
    // check.
    EXPECT_TRUE(net::insecure_for_secrets("HTTP://q.example/x"));
    EXPECT_FALSE(net::insecure_for_secrets("http://127.0.0.1:5/x"));
    EXPECT_FALSE(net::insecure_for_secrets("https://q.example/x"));
    EXPECT_FALSE(net::insecure_for_secrets("/game/x")) << "not a web address: fails as unreachable";
    // An empty address gives the same message as a refused connection, not the one about https.
    EXPECT_EQ(net::password_sign_in("", "ann", "pw", 2000).error,
              std::string("Could not reach ") + net::website_name + ".");
}

TEST(refresh_token, answer_table) {
    qm_test::test_website site;
    struct row {
        website_answer answer;
        std::string fresh;
    };
    // An empty string is the one sign of failure here; no reason comes with it. A good token under
    // status 401 is dropped, and so is a token wrapped in an array.
    const row rows[] = {
        {website_answer::json(R"({"token":"fresh"})"), "fresh"},
        {website_answer::json(R"({"token":""})"), ""},
        {website_answer::json(R"({"token":"fresh"})", 401), ""},
        {website_answer::json(R"({"token":["fresh"]})"), ""},
        {website_answer::json(R"({"error":"expired"})"), ""},
        {website_answer::json(R"([1])"), ""},
        {website_answer::text("not json"), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.answer.body);
        site.on("/game/token/refresh", r.answer);
        EXPECT_EQ(net::refresh_token(site.url(), "old", 3000), r.fresh);
    }
    // The request left over from the loop's last row is enough to check, since the rows differ in
    // their answers and not in what is sent.
    EXPECT_EQ(site.last_request()->body, R"({"token":"old"})");

    // Counted before the two calls, so the check afterwards covers just them and not the table's
    // requests.
    const std::size_t before = site.request_count();
    EXPECT_EQ(net::refresh_token(site.url(), "", 3000), "");
    EXPECT_EQ(net::refresh_token("", "old", 3000), "");
    EXPECT_EQ(site.request_count(), before) << "nothing to refresh: no request";
}

// A website that redirects a request carrying a secret gets no second hop: a 307 or 308 would
// re-send the password or token to whatever the Location names.
TEST(secret_requests, follow_no_redirect) {
    qm_test::test_website site;
    qm_test::test_website elsewhere;
    // The other website hands out a token for whatever it is asked. If a redirect were followed,
    // that token would turn up in the results below as well as in the counters.
    elsewhere.otherwise(website_answer::json(R"({"token":"STOLEN"})"));
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const website_answer away = website_answer::with_status(status).header("Location", elsewhere.url("/take"));
        site.on("/game/password-sign-in", away);
        site.on("/game/token/refresh", away);
        const net::password_answer a = net::password_sign_in(site.url(), "ann", "secret-pw", 3000);
        EXPECT_EQ(a.token, "");
        EXPECT_EQ(a.error, generic);
        EXPECT_EQ(net::refresh_token(site.url(), "secret-token", 3000), "");
    }
    // Five statuses with one sign-in and one refresh each make 10 requests, so the first website
    // really was asked every time.
    EXPECT_EQ(site.request_count(), 10u);
    // Stricter than the request count: even a connection opened and dropped without a request
    // would show.
    EXPECT_EQ(elsewhere.connection_count(), 0u);
    EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST(secret_addresses, https_anywhere_plain_http_only_to_this_machine) {
    struct row {
        const char* url;
        bool allowed;
    };
    for (const row r : {row{"https://quillmere.online/game/x", true}, row{"HTTPS://q.example", true},
                        row{"http://127.0.0.1:8080/game", true}, row{"http://127.1.2.3/x", true},
                        row{"http://localhost:99/x", true}, row{"http://LOCALHOST/x", true},
                        row{"http://[::1]:8080/x", true}, row{"http://quillmere.online/game", false},
                        row{"http://127.0.0.1.evil.example/x", false}, row{"http://127.0.0.1@evil.example/x", false},
                        row{"http://evil.example#@127.0.0.1/", false}, row{"http://localhost.evil/x", false},
                        row{"http://128.0.0.1/", false}, row{"http://[::2]/", false}, row{"ftp://127.0.0.1/", false},
                        row{"/game/x", false}, row{"", false}, row{"https://", false},
                        row{"http://127.0.0.1 /x", false}, row{"http://127.0.0.1\\@evil/", false}}) {
        // Not simply the opposite of insecure_for_secrets: for "/game/x" both return false, as it
        // is neither allowed nor reported as insecure.
        EXPECT_EQ(net::may_carry_secrets(r.url), r.allowed) << r.url;
    }
}

}  // namespace
