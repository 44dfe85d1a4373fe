/*
 * Checks the frame-by-frame delivery of world events with listeners that write what they hear into
 * a vector, which is then compared as a whole, so that both order and count matter. Publishing
 * only queues an event; it reaches the listeners at a later dispatch, and clear or a throwing
 * listener can drop it before that. Each test builds its own bus, so nothing carries over from one
 * to the next.
 */
#include "game/world/world_event.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quillmere::world_event;
using quillmere::world_event_kind;
using quillmere::world_events;

// The number travels in target_id, so a recorded id tells which event arrived; the kind is the
// same for all of them.
world_event numbered(std::uint32_t n) {
    world_event event;
    event.kind = world_event_kind::damaged;
    event.target_id = n;
    return event;
}

TEST(world_events, delivers_in_order_to_every_listener_once) {
    world_events bus;
    std::vector<std::string> heard;
    bus.add_listener([&](const world_event& e) { heard.push_back("a" + std::to_string(e.target_id)); });
    bus.add_listener([&](const world_event& e) { heard.push_back("b" + std::to_string(e.target_id)); });
    // An empty function is not registered, so the count stays at 2.
    bus.add_listener({});
    EXPECT_EQ(bus.listener_count(), 2u);
    for (std::uint32_t n = 1; n <= 3; ++n) bus.publish(numbered(n));
    bus.dispatch();
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3", "b3"}));
    // The first dispatch emptied the queue, so the total stays at 3 events times 2 listeners.
    bus.dispatch();
    EXPECT_EQ(heard.size(), 6u);
}

TEST(world_events, events_published_during_dispatch_wait_for_the_next_frame) {
    world_events bus;
    std::vector<std::uint32_t> heard;
    int nested_calls = 0;
    bus.add_listener([&](const world_event& e) {
        heard.push_back(e.target_id);
        // A death drops loot: the follow-up goes out one frame later.
        if (e.target_id == 1) bus.publish(numbered(10));
        // Publishing from inside the second frame pushes 20 back to the third: 1 leads to 10 and
        // 10 leads to 20, one dispatch apart.
        if (e.target_id == 10) bus.publish_kind(world_event_kind::item_dropped, 1, 20);
        ++nested_calls;
        bus.dispatch();  // re-entry returns at once
    });
    bus.publish(numbered(1));
    bus.publish(numbered(2));
    bus.dispatch();
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(nested_calls, 2);
    EXPECT_FALSE(bus.is_dispatching());

    bus.publish(numbered(3));  // published after the deferring dispatch: delivered after 10
    bus.dispatch();
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2, 10, 3}));
    bus.dispatch();
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2, 10, 3, 20}));
}

TEST(world_events, publish_kind_clear_and_names) {
    world_events bus;
    std::vector<world_event> heard;
    bus.add_listener([&](const world_event& e) { heard.push_back(e); });
    bus.publish_kind(world_event_kind::despawned, 0, 42);
    bus.dispatch();
    ASSERT_EQ(heard.size(), 1u);
    const world_event& e = heard[0];
    EXPECT_EQ(e.kind, world_event_kind::despawned);
    EXPECT_EQ(e.source_id, 0u);
    EXPECT_EQ(e.target_id, 42u);
    EXPECT_TRUE(e.spell.empty());
    EXPECT_TRUE(e.item.empty());
    EXPECT_FLOAT_EQ(e.amount, 0.0f);
    EXPECT_FLOAT_EQ(e.radius, 0.0f);
    EXPECT_EQ(e.position, glm::vec3(0.0f));
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.coins, 0);

    bus.publish(numbered(5));
    EXPECT_EQ(bus.waiting(), 1u);
    bus.clear();
    bus.dispatch();
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(bus.listener_count(), 1u);

    const std::vector<const char*> names = {"spawned",        "despawned", "cast started", "cast finished",
                                            "cast cancelled", "damaged",   "healed",       "died",
                                            "item dropped",   "item taken", "unknown"};
    // Indices 0 to 9 have names of their own; 10 is one past the last and must fall back to
    // unknown, as -1 does below.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_STREQ(quillmere::world_event_kind_name(static_cast<world_event_kind>(i)), names[i]);
    }
    EXPECT_STREQ(quillmere::world_event_kind_name(static_cast<world_event_kind>(-1)), "unknown");
}

TEST(world_events, a_throwing_listener_leaves_the_bus_usable) {
    world_events bus;
    std::vector<std::uint32_t> heard;
    bus.add_listener([&](const world_event& e) {
        heard.push_back(e.target_id);
        if (e.target_id == 1) {
            bus.publish(numbered(9));
            bus.add_listener([&](const world_event& late) { heard.push_back(100 + late.target_id); });
            throw std::runtime_error("listener failed");
        }
    });
    bus.publish(numbered(1));
    bus.publish(numbered(2));
    EXPECT_THROW(bus.dispatch(), std::runtime_error);
    EXPECT_FALSE(bus.is_dispatching());
    EXPECT_EQ(bus.listener_count(), 2u);
    bus.dispatch();
    // The throw drops event 2, which was still to be delivered, but event 9, published during that
    // dispatch, survives. The listener added meanwhile hears it too and records 100 + 9 = 109.
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 9, 109}));
}

}  // namespace
