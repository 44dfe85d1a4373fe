/*
 * Drives steam_session against a fake Steam API that records its calls by name and hands out
 * ticket handles and callbacks queued by the tests. One fixture clears the environment variables
 * that decide whether start() tries Steam at all, and a second builds on it with a session already
 * started. From there a test queues callbacks in the fake, calls pump() to have them handled, and
 * reads the outcome from the ticket state, the ticket text or the purchase results. Test and
 * session share the fake, so its records can still be read after the session is destroyed.
 */
#include "game/net/steam_session.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_steam_api.hpp"

namespace {

using quillmere::steam_session;
using fake = qm_test::fake_steam_api;

// The Steam variables set as the test wants them, restored afterwards.
class steam_env : public ::testing::Test {
protected:
    // Both variables are cleared, so a test begins without a Steam application whatever the
    // surrounding shell has set.
    void SetUp() override {
        for (const char* name : {"SteamAppId", "SteamGameId"}) {
            const char* v = std::getenv(name);
            // The value is copied before unsetenv, because the pointer from getenv may not outlive
            // a change to the environment. A variable that was not set is kept as nullopt, which
            // differs from one set to an empty text.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // GoogleTest runs this even after a failed assertion in the test body, so a failing test does
    // not leak its variables into the next.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Name and earlier value of each variable; nullopt means it has to be unset again.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Entries must match in full, so a call recorded with an argument is looked up with it, as in
// "RunFrame 7".
std::size_t count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

// With neither variable set, start() fails and the getters give neutral values. A ticket request
// goes straight to failed instead of pending, so a caller that waits on the state is not left
// waiting.
TEST_F(steam_env, without_a_steam_application_nothing_is_called) {
    auto api = std::make_shared<fake>();
    {
        // The session lives in an inner block so that its destructor has run before the recorded
        // calls are checked.
        steam_session s(api);
        EXPECT_FALSE(s.start());
        EXPECT_FALSE(s.running());
        EXPECT_EQ(s.app_id(), 0u);
        EXPECT_EQ(s.steam_id(), 0u);
        EXPECT_FALSE(s.overlay_enabled());
        EXPECT_EQ(s.persona_name(), "");
        EXPECT_EQ(s.game_language(), "english");
        s.request_web_ticket("quillmere-site");
        EXPECT_EQ(s.ticket_state(), steam_session::ticket_failed);
        s.pump();
        EXPECT_FALSE(s.pop_purchase_result());
    }
    EXPECT_TRUE(api->calls.empty()) << "an idle session never calls Steam, not even when destroyed";
}

TEST_F(steam_env, without_the_client_library_the_game_runs_as_without_steam) {
    ::setenv("SteamAppId", "480", 1);
    // No fake is passed here, so start() has to look for the real client library; the test relies
    // on the machine not having it.
    steam_session s;  // no library on this machine
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.start());
    // A missing library is silent, with no log line and no stored error, unlike a Steam that is
    // present but refuses.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.start_error(), "");
}

// Each variable alone must be enough. Both are cleared at the top of each round, or the second
// round would still pass on the variable set in the first.
TEST_F(steam_env, start_with_either_variable_and_only_once) {
    for (const char* name : {"SteamAppId", "SteamGameId"}) {
        SCOPED_TRACE(name);
        ::unsetenv("SteamAppId");
        ::unsetenv("SteamGameId");
        ::setenv(name, "480", 1);
        // A fresh fake for each round keeps the call indexes below counting from that round's own
        // start().
        auto api = std::make_shared<fake>();
        steam_session s(api);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(s.start());
        const std::string log = testing::internal::GetCapturedStdout();
        // The whole line is compared, terminal colours included: 32 turns the text green and 0
        // resets it.
        EXPECT_EQ(log, "\033[32mquillmere-online: running through Steam as Wren in app 480\033[0m\n");
        EXPECT_TRUE(s.running());
        // This must be fatal, because the next lines index into the vector.
        ASSERT_GE(api->calls.size(), 3u);
        EXPECT_EQ(api->calls[0], "InitFlat");
        EXPECT_EQ(api->calls[1], "ManualDispatch_Init");
        // start() on a running session answers true again, so only the unchanged number of calls
        // shows that Steam was not initialised twice.
        const std::size_t before = api->calls.size();
        EXPECT_TRUE(s.start());
        EXPECT_EQ(api->calls.size(), before) << "a second start calls nothing";
        EXPECT_EQ(s.steam_id(), api->user);
        EXPECT_TRUE(s.overlay_enabled());
        EXPECT_EQ(s.game_language(), "german");
    }
}

TEST_F(steam_env, a_refusing_steam_is_logged_and_remembered) {
    ::setenv("SteamAppId", "480", 1);
    auto api = std::make_shared<fake>();
    api->init_result = 2;
    // The text holds an escape sequence that would clear a terminal if it were printed raw.
    api->init_message = "No Steam client\x1b[2J running";
    steam_session s(api);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.start());
    const std::string log = testing::internal::GetCapturedStdout();
    // In the log the escape character becomes a question mark, which leaves "[2J" as harmless
    // text. start_error() keeps the message unchanged.
    EXPECT_EQ(log, "\033[31mquillmere-online: Steam did not start: No Steam client?[2J running\033[0m\n");
    EXPECT_EQ(s.start_error(), "No Steam client\x1b[2J running");
    EXPECT_FALSE(s.running());

    // A message that fills the whole buffer with no terminator is cut, not over-read.
    api->init_message = std::string(2000, 'm');
    testing::internal::CaptureStdout();
    // A refused start may be tried again, and the new message replaces the stored one. Of the 2000
    // characters 1023 remain, which is a 1024-byte buffer less its terminator.
    EXPECT_FALSE(s.start());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.start_error().size(), 1023u);
}

// A missing name becomes an empty text. The language falls back to "english" both when it is empty
// and when there is none at all.
TEST_F(steam_env, neutral_texts_when_steam_gives_none) {
    ::setenv("SteamAppId", "480", 1);
    auto api = std::make_shared<fake>();
    api->persona.reset();
    api->language = "";
    steam_session s(api);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.start());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.persona_name(), "");
    EXPECT_EQ(s.game_language(), "english");
    api->language.reset();
    EXPECT_EQ(s.game_language(), "english");
}

// Fixture for tests that need Steam running; the variable it sets is put back by the inherited
// TearDown.
class running_session : public steam_env {
protected:
    void SetUp() override {
        // This comes first because it clears the variable that is set next.
        steam_env::SetUp();
        ::setenv("SteamAppId", "480", 1);
        api = std::make_shared<fake>();
        session = std::make_unique<steam_session>(api);
        testing::internal::CaptureStdout();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // session without checking it.
        ASSERT_TRUE(session->start());
        testing::internal::GetCapturedStdout();
    }
    // Held here as well as by the session, so tests can steer the fake and still read it after
    // session.reset().
    std::shared_ptr<fake> api;
    std::unique_ptr<steam_session> session;
};

// Follows one ticket through its states: none, pending after the request, ready after the pump,
// and none again once taken. Each byte gives two digits, leading zero included, so 0x0f becomes
// "0f" and five bytes become ten characters.
TEST_F(running_session, ticket_becomes_lower_case_hex) {
    api->ticket_handles = {11};
    session->request_web_ticket("quillmere-site");
    EXPECT_EQ(api->identities.back(), "quillmere-site");
    EXPECT_EQ(session->ticket_state(), steam_session::ticket_pending);
    // The answer carries the handle of the request, a result where 1 means success, and the ticket
    // bytes.
    api->callbacks.push_back(fake::web_ticket(11, 1, {0x00, 0x0f, 0xa5, 0xff, 0x10}));
    session->pump();
    EXPECT_EQ(count(api->calls, "RunFrame 7"), 1u);
    EXPECT_EQ(session->ticket_state(), steam_session::ticket_ready);
    EXPECT_EQ(session->take_web_ticket(), "000fa5ff10");
    EXPECT_EQ(session->ticket_state(), steam_session::ticket_none);
    EXPECT_EQ(session->take_web_ticket(), "");
    EXPECT_TRUE(api->cancelled.empty()) << "taking the ticket keeps its handle outstanding";

    // A full-size ticket: exactly two characters per byte.
    api->ticket_handles = {12};
    session->request_web_ticket("quillmere-site");
    // Handle 11 is cancelled only now, when a new request replaces it, and not when its text was
    // taken.
    EXPECT_EQ(api->cancelled, std::vector<std::uint32_t>{11});
    api->callbacks.push_back(fake::web_ticket(12, 1, std::vector<std::uint8_t>(2560, 0xAB)));
    session->pump();
    const std::string hex = session->take_web_ticket();
    EXPECT_EQ(hex.size(), 5120u);
    // Every byte is 0xAB, so anything but a and b, such as upper-case digits, would be found here.
    EXPECT_EQ(hex.find_first_not_of("ab"), std::string::npos);
}

TEST_F(running_session, a_second_request_replaces_the_first_and_stale_answers_are_ignored) {
    api->ticket_handles = {21, 22};
    session->request_web_ticket("quillmere-site");
    session->request_web_ticket("quillmere-site");
    EXPECT_EQ(api->cancelled, std::vector<std::uint32_t>{21});
    // The cancelled ticket's answer, failed or not, changes nothing.
    api->callbacks.push_back(fake::web_ticket(21, 1, {1, 2, 3}));
    // A failure for handle 21 would turn the state to failed if answers were not matched to the
    // current handle 22.
    api->callbacks.push_back(fake::web_ticket(21, 2, {}));
    session->pump();
    EXPECT_EQ(session->ticket_state(), steam_session::ticket_pending);
    api->callbacks.push_back(fake::web_ticket(22, 1, {0xcd}));
    session->pump();
    EXPECT_EQ(session->ticket_state(), steam_session::ticket_ready);
    EXPECT_EQ(session->take_web_ticket(), "cd");
    // Ignored callbacks count too: the two stale ones must be released just like the one that was
    // used.
    EXPECT_EQ(api->taken, api->freed) << "every callback taken is released";
    EXPECT_EQ(count(api->calls, "GetNextCallback without FreeLastCallback"), 0u);
}

// A record that can be read but holds a bad ticket ends in failed. One too short to be read is
// ignored, so the request stays pending.
TEST_F(running_session, failed_and_malformed_tickets) {
    struct row {
        const char* what;
        fake::queued_callback callback;
        std::int32_t state;
    };
    // Where a row gives two extra numbers, the claimed length is set against the room in the
    // record: 100 against 3 fails, 3 against 3 is ready. 4000 against 4000 fits its record but not
    // the space for a ticket, so it fails as well.
    const row rows[] = {
        {"result not OK", fake::web_ticket(31, 5, {1, 2}), steam_session::ticket_failed},
        {"empty ticket", fake::web_ticket(31, 1, {}), steam_session::ticket_failed},
        {"negative length", fake::web_ticket(31, 1, {1}, -4), steam_session::ticket_failed},
        {"length beyond the record", fake::web_ticket(31, 1, {1, 2, 3}, 100, 3), steam_session::ticket_failed},
        {"length beyond the ticket space", fake::web_ticket(31, 1, {1}, 4000, 4000), steam_session::ticket_failed},
        {"record cut short", fake::queued_callback{168, {31, 0, 0, 0, 1, 0}}, steam_session::ticket_pending},
        {"record without bytes", fake::queued_callback{168, {}}, steam_session::ticket_pending},
        {"exactly the record", fake::web_ticket(31, 1, {9, 8, 7}, 3, 3), steam_session::ticket_ready},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        api->ticket_handles = {31};
        // A new request also clears the pending state that a cut record leaves behind from the row
        // before.
        session->request_web_ticket("quillmere-site");
        api->callbacks.push_back(r.callback);
        session->pump();
        EXPECT_EQ(session->ticket_state(), r.state);
        if (r.state == steam_session::ticket_ready) {
            EXPECT_EQ(session->take_web_ticket(), "090807");
        } else {
            EXPECT_EQ(session->take_web_ticket(), "");
        }
    }

    api->ticket_handles.clear();  // Steam refuses: handle 0
    session->request_web_ticket("quillmere-site");
    // The refusal shows at once, with no pump() in between.
    EXPECT_EQ(session->ticket_state(), steam_session::ticket_failed);
}

TEST_F(running_session, purchase_results_come_out_in_order) {
    EXPECT_FALSE(session->pop_purchase_result());
    api->callbacks.push_back(fake::micro_txn(480, 1001, true));
    api->callbacks.push_back(fake::queued_callback{999, {1, 2, 3}});  // unknown: ignored
    // This order number needs all 64 bits, so a cut to 32 bits would show below.
    api->callbacks.push_back(fake::micro_txn(480, 0xFFFFFFFFFFFFFFF0ull, false));
    session->pump();
    api->callbacks.push_back(fake::micro_txn(480, 1003, true));
    api->callbacks.push_back(fake::queued_callback{152, {1, 2, 3, 4}});  // too short: ignored
    // Nothing was popped since the first pump, so the third purchase has to join the two waiting
    // ones and not replace them.
    session->pump();
    struct want {
        std::uint64_t order;
        bool authorised;
    };
    for (const want w : {want{1001, true}, want{0xFFFFFFFFFFFFFFF0ull, false}, want{1003, true}}) {
        const auto r = session->pop_purchase_result();
        // Fatal, since the result is dereferenced next.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->order_id, w.order);
        EXPECT_EQ(r->authorised, w.authorised);
    }
    EXPECT_FALSE(session->pop_purchase_result());
    // Three purchases and the two ignored callbacks make five; ignoring one does not excuse the
    // session from releasing it.
    EXPECT_EQ(api->taken, 5);
    EXPECT_EQ(api->freed, 5);
}

TEST_F(running_session, shutdown_cancels_the_ticket_first) {
    api->ticket_handles = {41};
    session->request_web_ticket("quillmere-site");
    // Drops the calls made by start and request, so index 0 is the first call of the destruction.
    api->calls.clear();
    session.reset();
    ASSERT_EQ(api->calls.size(), 2u);
    // Cancelling needs the Steam interfaces, which are gone after Shutdown, so this order must
    // hold.
    EXPECT_EQ(api->calls[0], "CancelAuthTicket");
    EXPECT_EQ(api->calls[1], "Shutdown");
    EXPECT_EQ(api->cancelled.back(), 41u);
}

TEST_F(running_session, shutdown_is_done_once) {
    session->shutdown();
    EXPECT_FALSE(session->running());
    EXPECT_EQ(session->app_id(), 0u);
    // The destructor runs after an explicit shutdown() and must not repeat it. No ticket was
    // requested, so there is nothing to cancel either.
    session.reset();
    EXPECT_EQ(count(api->calls, "Shutdown"), 1u);
    EXPECT_EQ(count(api->calls, "CancelAuthTicket"), 0u);
}

}  // namespace
