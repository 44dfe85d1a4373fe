#include "engine/core/event_clock.hpp"

#include <algorithm>
#include <cmath>

namespace orv {

double event_clock::since(std::uint32_t t) const { return static_cast<double>(static_cast<std::int32_t>(t - x_)) / 1000.0; }

void event_clock::move_to(std::uint32_t t) {
    const double d = since(t);
    x_ = t;
    at_ += d;
    lowest_ += d;
}

void event_clock::read(std::uint32_t t, double read) {
    if (!set_) {
        // No round trip answered: the first event read sets it, and the later ones mend it.
        set_ = true;
        x_ = t;
        at_ = read;
        return;
    }
    // Another program's event may carry any time: none moves the clock past what a round trip showed.
    at_ = std::max(lowest_, std::min(at_, read - since(t)));
    if (since(t) > 0) move_to(t);
}

void event_clock::round_trip(std::uint32_t t, double before, double after) {
    // The window system's time is the millisecond below.
    const double low = before - 0.001;
    if (set_) {
        move_to(t);
        at_ = std::clamp(at_, low, after);
    } else {
        set_ = true;
        x_ = t;
        at_ = after;
    }
    lowest_ = low;
}

double event_clock::seconds(std::uint32_t t, double read) const { return std::min(at_ + since(t), read); }

std::uint32_t event_clock::window_time(double seconds) const {
    return x_ + static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround((seconds - at_) * 1000.0)));
}

}  // namespace orv
