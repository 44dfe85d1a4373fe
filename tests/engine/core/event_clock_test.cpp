#include "engine/core/event_clock.hpp"

#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// The window system's clock set against the program's, scripted. Words: "rt T B A" a round trip
// whose request the window system stamped T (ms), sent at B and answered at A (the program's
// seconds); "ev T R" an event stamped T read at R; "is T R S" an event stamped T, read at R, is
// taken to have happened at S; "back S T" the time S is the window system's T, as the clock stands.
TEST(event_clock, keeps_each_event_at_when_it_happened_on_the_programs_clock) {
    struct row {
        const char* what;
        const char* script;
    };
    const row rows[] = {
        {"an event read late keeps its time", "rt 1000 10 10.002 ev 3000 14 is 3000 14 12.002"},
        {"a slow round trip is mended by an event read at once", "rt 1000 10 10.3 back 10.3 1000 ev 2000 11.05 is 3000 15 12.05 is 1000 11.05 10.05 back 12.05 3000"},
        {"no round trip: the first event read sets it, a later one read sooner mends it",
         "ev 5000 20 ev 6000 20.5 is 5000 20 19.5 is 6000 20.5 20.5 is 9000 30 23.5"},
        {"an event another program stamps ahead is no later than its reading, and moves the clock no further than the "
         "round trip's bound",
         "rt 1000 10 10.2 ev 9000 11 is 9000 11 11 is 2000 12 10.999"},
        {"the window system's clock wraps", "rt 4294967000 10 10 ev 200 10.6 is 200 10.6 10.496 is 4294966900 10.6 9.9 back 10.496 200 back 9.9 4294966900"},
        {"a later round trip raises it where the window system's clock ran slow",
         "rt 1000 10 10 rt 1001000 1010.5 1010.5 is 1001100 1011 1010.599"},
        {"a later round trip lowers it where the window system's clock ran fast, and its bound with it",
         "rt 1000 10 10 rt 1001000 1009.5 1009.5 is 1001100 1010 1009.6 ev 1001200 1009.8 is 1001200 1011 1009.7"},
        {"the first event read, with no round trip, is taken to have happened as it was read",
         "ev 5000 20 is 5100 21 20.1 back 20.1 5100"},
        {"the round trip's bound follows the events read after it: one stamped ahead stays after the bound as it now stands",
         "rt 1000 10 10.2 ev 2000 11 ev 9000 11.5 is 2000 12 10.999 is 9000 20 17.999"},
        {"the clock follows the events it reads: 24 and 48 days on, past half its range, with no round trip between",
         "rt 1000 10 10 ev 2073601000 2073610 ev 4147201000 4147210 is 4147201000 4147211 4147210 back 4147210.5 4147201500"},
        {"an event another program stamps 0 (no time) leaves the clock where it stood, 24 days on too",
         "rt 2000000000 10 10 ev 0 11 is 4073600000 2073620 2073610"},
        {"a time between two of the window system's milliseconds is the nearer",
         "rt 1000 10 10 back 10.0006 1001 back 9.9994 999 back 10.0004 1000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        orv::event_clock clock;
        std::istringstream words(r.script);
        for (std::string word; words >> word;) {
            std::uint32_t t = 0;
            double a = 0, b = 0;
            if (word == "back") {
                words >> a >> t;
                EXPECT_EQ(clock.window_time(a), t) << "at " << a;
                continue;
            }
            words >> t >> a;
            if (word == "rt") {
                words >> b;
                clock.round_trip(t, a, b);
            } else if (word == "ev") {
                clock.read(t, a);
            } else {
                ASSERT_EQ(word, "is");
                words >> b;
                EXPECT_NEAR(clock.seconds(t, a), b, 1e-9) << "stamped " << t << ", read at " << a;
            }
        }
    }
}

}  // namespace
