/*
 * Collects events in a queue and hands them to listeners in batches, in the order they were
 * published. A flag marks a delivery under way: while it is set, new events and listeners go to
 * side lists, which are joined to the main ones when the delivery ends. Nothing reaches a listener
 * until dispatch is called.
 */
#include "game/world/world_event.hpp"

#include <utility>

namespace quillmere {

const char* world_event_kind_name(world_event_kind kind) {
    switch (kind) {
        case world_event_kind::spawned: return "spawned";
        case world_event_kind::despawned: return "despawned";
        case world_event_kind::cast_started: return "cast started";
        case world_event_kind::cast_finished: return "cast finished";
        case world_event_kind::cast_cancelled: return "cast cancelled";
        case world_event_kind::damaged: return "damaged";
        case world_event_kind::healed: return "healed";
        case world_event_kind::died: return "died";
        case world_event_kind::item_dropped: return "item dropped";
        case world_event_kind::item_taken: return "item taken";
    }
    return "unknown";
}

void world_events::add_listener(listener callback) {
    if (!callback) return;
    // Growing the list while one of its callbacks runs would move that callback under its feet.
    (dispatching_ ? late_listeners_ : listeners_).push_back(std::move(callback));
}

void world_events::publish(const world_event& event) { (dispatching_ ? deferred_ : queue_).push_back(event); }

void world_events::publish_kind(world_event_kind kind, std::uint32_t source_id, std::uint32_t target_id) {
    world_event event;
    event.kind = kind;
    event.source_id = source_id;
    event.target_id = target_id;
    publish(event);
}

void world_events::dispatch() {
    if (dispatching_ || queue_.empty()) return;
    dispatching_ = true;
    std::vector<world_event> batch = std::move(queue_);
    // A moved-from vector has no promised content, so it is emptied outright.
    queue_.clear();

    // Runs on the way out, also when a listener throws.
    struct finish {
        world_events& bus;
        ~finish() {
            bus.dispatching_ = false;
            for (listener& late : bus.late_listeners_) bus.listeners_.push_back(std::move(late));
            bus.late_listeners_.clear();
            // A death published while a hit is being delivered moves to the queue here and goes
            // out with the next dispatch.
            for (world_event& event : bus.deferred_) bus.queue_.push_back(std::move(event));
            bus.deferred_.clear();
        }
    } finisher{*this};

    for (const world_event& event : batch) {
        for (const listener& callback : listeners_) callback(event);
    }
}

// Called from a listener, it leaves the batch under way alone, since dispatch holds that in a
// local; the remaining events of that batch still arrive.
void world_events::clear() {
    queue_.clear();
    deferred_.clear();
}

}  // namespace quillmere
