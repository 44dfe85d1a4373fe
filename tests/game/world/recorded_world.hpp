#pragma once
// A world with its event bus attached and every dispatched event kept, for tests that check
// what the world published.
#include <utility>
#include <vector>

#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace qm_test {

struct recorded_world {
    quillmere::world place;
    quillmere::world_events bus;
    std::vector<quillmere::world_event> heard;

    recorded_world() {
        place.set_events(&bus);
        bus.add_listener([this](const quillmere::world_event& e) { heard.push_back(e); });
    }
    recorded_world(const recorded_world&) = delete;
    recorded_world& operator=(const recorded_world&) = delete;

    // Dispatches what is queued and hands over everything heard since the last call.
    std::vector<quillmere::world_event> take() {
        bus.dispatch();
        return std::exchange(heard, {});
    }
};

}  // namespace qm_test
