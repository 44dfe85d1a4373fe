#pragma once
// The window system's clock (milliseconds, wrapping at 32 bits) set against the program's (seconds)
// from what it can tell: an event is read after it happened, so the smallest difference (read
// time - event time) seen is never below the true one; and a round trip to the window system
// bounds it from both sides. However late the first event is read, later ones are not stamped late
// by it. The reference follows the latest time seen, so the window system's clock wrapping (every
// 49 days) never bites.
//
//   orv::event_clock clock;
//   clock.round_trip(stamp, before, after);   // the window system stamped a request in between
//   clock.read(event_time, glfwGetTime());    // each event as it is read
//   clock.seconds(event_time, read_at);       // when it happened, on the program's clock
//   clock.window_time(seconds);               // and back
#include <cstdint>
#include <limits>

namespace orv {

class event_clock {
public:
    // An event of the window system's time `t` was read at `read`.
    void read(std::uint32_t t, double read);
    // The window system stamped `t` on a request sent after `before`, and answered by `after`.
    void round_trip(std::uint32_t t, double before, double after);
    // The program's time of the window system's `t`, of an event read at `read`: never after it
    // was read.
    double seconds(std::uint32_t t, double read) const;
    // The window system's time that `seconds` reads as, on the clock as it now stands: what an
    // event the program is to read as having happened then must carry.
    std::uint32_t window_time(double seconds) const;

private:
    double since(std::uint32_t t) const;
    void move_to(std::uint32_t t);

    bool set_ = false;
    std::uint32_t x_ = 0;  // a time of the window system's
    double at_ = 0.0;      // the program's time of it: never before the true one
    double lowest_ = -std::numeric_limits<double>::infinity();  // nor can it be before this
};

}  // namespace orv
