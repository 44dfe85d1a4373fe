/*
 * Runs steam_site against a local test website and checks both the requests it sends and how it
 * reads the replies. Signing in, linking, buying and finishing each start one exchange that runs
 * while the caller goes on, and poll() hands over its answer once it is there. Only one exchange
 * is under way at a time: a new call waits for the previous one and drops its answer. Most tests
 * script a reply, start a call, wait for the answer and compare its fields.
 */
#include "game/net/steam_site.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tools/test_website.hpp"

namespace {

namespace net = quillmere::net;
using answer = net::steam_site::answer;
using qm_test::website_answer;
using namespace std::chrono_literals;

// Polls as the UI does, once a frame, until the answer comes.
answer wait_answer(net::steam_site& s) {
    // 2000 rounds of 5 ms give an answer at least ten seconds before the test gives up.
    for (int frame = 0; frame < 2000; ++frame) {
        if (auto a = s.poll())
            return *a;
        std::this_thread::sleep_for(5ms);
    }
    // Not fatal, because the function returns a value: the caller gets a default answer and its
    // own checks still run.
    ADD_FAILURE() << "no answer";
    return {};
}

TEST(steam_site, set_site_drops_trailing_slashes) {
    net::steam_site s;
    s.set_site("https://q.example//");
    EXPECT_EQ(s.site(), "https://q.example");
    s.set_site("https://q.example/base");
    EXPECT_EQ(s.site(), "https://q.example/base");
    // Nothing but slashes leaves an empty address. A call made with it still ends in an answer
    // with a readable error, so the UI needs no separate case.
    s.set_site("///");
    EXPECT_EQ(s.site(), "");
    s.sign_in("ab", "Wren");
    const answer a = wait_answer(s);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "The website could not be reached.");
}

TEST(steam_site, request_bodies) {
    qm_test::test_website site;
    site.otherwise(website_answer::json("{}"));
    net::steam_site s;
    // The address ends in a slash here, which must be dropped or the targets below would begin
    // with two.
    s.set_site(site.url("/"));
    s.sign_in("00ff", "Wrén");
    // Each answer is awaited before the next call, since a new call would discard it. This also
    // fixes the order of the recorded requests.
    EXPECT_EQ(wait_answer(s).kind, answer::kind::sign_in);
    s.link("tok", "00ff");
    EXPECT_EQ(wait_answer(s).kind, answer::kind::link);
    s.buy("tok", "skin-7", "german");
    EXPECT_EQ(wait_answer(s).kind, answer::kind::buy);
    s.finish("tok", 42, false);
    EXPECT_EQ(wait_answer(s).kind, answer::kind::finish);

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 4u);
    struct want {
        const char* path;
        const char* body;
    };
    // Bodies are compared as text, so the keys must come in alphabetical order without spaces. The
    // order number 42 travels as the string "42", which spares it the rounding that many JSON
    // readers apply to large numbers.
    const want wants[] = {
        {"/game/steam/sign-in", "{\"persona\":\"Wrén\",\"ticket\":\"00ff\"}"},
        {"/game/steam/link", R"({"ticket":"00ff","token":"tok"})"},
        {"/game/steam/buy", R"({"language":"german","product":"skin-7","token":"tok"})"},
        {"/game/steam/finish", R"({"authorised":false,"order":"42","token":"tok"})"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, wants[i].path);
        EXPECT_EQ(requests[i].body, wants[i].body);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    }
}

// Each row pairs a reply with the answer expected from it. All go through finish(), and the checks
// cover every field, so values kept beside an error are tested too.
TEST(steam_site, answer_table) {
    qm_test::test_website site;
    struct row {
        website_answer reply;
        bool ok;
        std::string error;
        std::string token;
        std::uint64_t order;
        bool completed;
    };
    const std::string unexpected = "The website answered with something unexpected.";
    // An order must be a string that fits 64 bits: 18446744073709551615 is accepted and one more
    // names no purchase. An unreadable order fails the answer but keeps its token and state. The
    // state is compared with its case, so "Completed" does not count. A refusal without an error
    // text gets a standard one, while an empty text stays empty. A known field of the wrong type
    // makes the whole reply unexpected, whatever the status.
    const row rows[] = {
        {website_answer::json(R"({"token":"T"})"), true, "", "T", 0, false},
        {website_answer::json(R"({"order":"123","state":"completed"})"), true, "", "", 123, true},
        {website_answer::json(R"({"order":123})"), false, "The website named no purchase.", "", 0, false},
        {website_answer::json(R"({"order":"12a"})"), true, "", "", 12, false},
        {website_answer::json(R"({"order":" +7"})"), true, "", "", 7, false},
        {website_answer::json(R"({"order":"-1"})"), true, "", "", UINT64_MAX, false},
        {website_answer::json(R"({"order":"18446744073709551615"})"), true, "", "", UINT64_MAX, false},
        {website_answer::json(R"({"order":"18446744073709551616"})"), false, "The website named no purchase.", "", 0,
         false},
        {website_answer::json(R"({"order":"x1","token":"T","state":"completed"})"), false,
         "The website named no purchase.", "T", 0, true},
        {website_answer::json(R"({"state":"Completed"})"), true, "", "", 0, false},
        {website_answer::json(R"({"error":"Ticket too old."})", 403), false, "Ticket too old.", "", 0, false},
        {website_answer::json(R"({"error":""})", 403), false, "", "", 0, false},
        {website_answer::json("{}", 500), false, "The website refused.", "", 0, false},
        {website_answer::text("<html>Bad gateway</html>", 502), false, unexpected, "", 0, false},
        {website_answer::with_status(200, ""), false, unexpected, "", 0, false},
        {website_answer::json("null"), false, unexpected, "", 0, false},
        {website_answer::json("[1,2]"), false, unexpected, "", 0, false},
        {website_answer::json(R"({"token":5})"), false, unexpected, "", 0, false},
        {website_answer::json(R"({"state":true})"), false, unexpected, "", 0, false},
        {website_answer::json(R"({"error":{"text":"x"}})", 403), false, unexpected, "", 0, false},
        {website_answer::json(R"({"token":"T"} trailing)"), false, unexpected, "", 0, false},
    };
    net::steam_site s;
    s.set_site(site.url());
    for (const row& r : rows) {
        SCOPED_TRACE(r.reply.body);
        site.on("/game/steam/finish", r.reply);
        // One steam_site serves all rows, so a token or order left over from the previous answer
        // would show in the next.
        s.finish("tok", 1, true);
        const answer a = wait_answer(s);
        EXPECT_EQ(a.kind, answer::kind::finish);
        EXPECT_EQ(a.ok, r.ok);
        EXPECT_EQ(a.error, r.error);
        EXPECT_EQ(a.token, r.token);
        EXPECT_EQ(a.order, r.order);
        EXPECT_EQ(a.completed, r.completed);
    }
}

TEST(steam_site, poll_gives_the_answer_exactly_once_and_a_new_call_drops_the_old_one) {
    qm_test::test_website site;
    // The delay keeps the sign-in under way while the checks below run and link() is called.
    site.on("/game/steam/sign-in", website_answer::json(R"({"token":"first"})").after(300ms));
    site.on("/game/steam/link", website_answer::json(R"({"token":"second"})"));
    net::steam_site s;
    s.set_site(site.url());
    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.poll());

    s.sign_in("aa", "Wren");
    EXPECT_TRUE(s.busy());
    EXPECT_FALSE(s.poll()) << "poll never waits";
    s.link("tok", "aa");  // waits for the sign-in; its answer is never returned
    const answer a = wait_answer(s);
    EXPECT_EQ(a.kind, answer::kind::link);
    EXPECT_EQ(a.token, "second");
    EXPECT_FALSE(s.busy());
    // Further polls must stay empty, neither repeating the answer nor bringing up the dropped
    // sign-in.
    for (int frame = 0; frame < 20; ++frame)
        EXPECT_FALSE(s.poll());
    // The replaced call was not stopped on its way: both requests reached the website, and only
    // the first answer was discarded.
    EXPECT_EQ(site.request_count(), 2u);
}

// The object goes out of scope with its call still under way, and its destructor has to block
// until that call ends.
TEST(steam_site, destruction_waits_for_the_call) {
    qm_test::test_website site;
    site.on("/game/steam/buy", website_answer::json(R"({"order":"5"})").after(200ms));
    const auto start = std::chrono::steady_clock::now();
    {
        net::steam_site s;
        s.set_site(site.url());
        s.buy("tok", "p", "english");
    }
    // The bound lies below the 200 ms delay to leave room for timing differences.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(site.request_count(), 1u);
}

TEST(steam_site, tokens_never_go_over_plain_http_to_another_machine) {
    net::steam_site s;
    // Names under .invalid never resolve, so an attempt to connect would end as unreachable. An
    // error that mentions https shows that the address was refused for its scheme.
    s.set_site("http://quillmere.invalid");
    s.link("tok", "aa");
    const answer a = wait_answer(s);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("https"), std::string::npos);
}

}  // namespace
