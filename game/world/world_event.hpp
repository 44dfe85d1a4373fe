#pragma once
// What happens in the world, queued by whoever causes it and delivered once per frame to the
// listeners. Events published during a delivery wait for the next one, so a chain of events
// (a death, its loot, the chest) advances one step per frame.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace quillmere {

enum class world_event_kind : std::int32_t {
    spawned = 0,
    despawned = 1,
    cast_started = 2,
    cast_finished = 3,
    cast_cancelled = 4,
    damaged = 5,
    healed = 6,
    died = 7,
    item_dropped = 8,
    item_taken = 9,
};

// "spawned", "cast finished", ...; "unknown" for any other value.
const char* world_event_kind_name(world_event_kind kind);

struct world_event {
    world_event_kind kind = world_event_kind::spawned;
    std::uint32_t source_id = 0;  // the unit that acted; 0 when none
    std::uint32_t target_id = 0;  // the unit it is about; 0 when none
    std::string spell;            // spell name, or the label of a hit, heal or death
    float amount = 0.0f;          // damage or healing actually dealt
    glm::vec3 position{0.0f};
    float radius = 0.0f;  // area of a finished cast
    std::string item;
    std::int32_t count = 0;
    std::int64_t coins = 0;
};

class world_events {
public:
    using listener = std::function<void(const world_event&)>;

    // An empty callback is ignored. A listener added during a delivery hears from the next one.
    void add_listener(listener callback);
    void publish(const world_event& event);
    void publish_kind(world_event_kind kind, std::uint32_t source_id, std::uint32_t target_id);
    // Delivers the queue to every listener; returns at once when called from a listener. When a
    // listener throws, the rest of that batch is dropped and the bus stays usable.
    void dispatch();
    // Drops undelivered events; the listeners stay.
    void clear();

    std::size_t listener_count() const { return listeners_.size() + late_listeners_.size(); }
    // Events that the next dispatch (or the one after it) will deliver.
    std::size_t waiting() const { return queue_.size() + deferred_.size(); }
    bool is_dispatching() const { return dispatching_; }

private:
    std::vector<world_event> queue_;
    std::vector<listener> listeners_;
    bool dispatching_ = false;
    std::vector<world_event> deferred_;
    std::vector<listener> late_listeners_;
};

}  // namespace quillmere
