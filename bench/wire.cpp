// Wire codec speed: assembling and decoding a recorded mix of server frames (bytes per second),
// and building the client's move and cast messages (time per message). The counters
// "allocs/frame" and "allocs/msg" count heap allocations, which decoding must not need.
#include "game/net/wire.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

namespace {

// Counts calls of the replaced operator new across the whole program, whichever thread makes them.
// It is never reset: each benchmark reads it before and after the work it measures and keeps the
// difference.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Out of line so that the compiler does not pair the malloc and free below with new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // Relaxed order is enough, since no other data is published through the count. The default
    // array new forwards to this operator and is counted too; the over-aligned forms are not
    // replaced here and go uncounted.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation, while new must give a
    // non-null pointer even for zero bytes. So a size of 0 asks for 1.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both deletes must use free, because the memory came from malloc above. The compiler may call
// either the plain or the sized form, so both are replaced together.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace quillmere::net;

// A session's worth of server traffic in the proportions a busy level produces: mostly movement
// batches and single moves, then combat, statuses, world events, chat and loot.
byte_vector recorded_stream(std::size_t frames) {
    // The fixed seed gives the same bytes on each call within a build, so runs with different
    // chunk sizes, with or without decoding, work through the same traffic.
    std::mt19937 rng(7);
    auto f = [&] { return std::uniform_real_distribution<float>(-500.0f, 500.0f)(rng); };
    auto u = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    byte_vector stream;
    for (std::size_t i = 0; i < frames; ++i) {
        byte_vector p;
        // The thresholds below are cumulative, so a branch's share is the gap to the one before: a
        // pick of 62 fails 30 and 50 and lands under 65, the 15 in 100 that are monster hurt
        // messages. The field order in each branch has to match the case of the same type number
        // in decode().
        const std::uint32_t pick = u(100);
        if (pick < 30) {  // monsters moved
            p = start_message(100);
            // From 1 to 12 monsters. The count goes ahead of the entries because the decoder loops
            // on it.
            const std::uint32_t n = 1 + u(12);
            put_u16(p, n);
            for (std::uint32_t k = 0; k < n; ++k) {
                put_u32(p, u(5000));
                put_vec3(p, f(), f(), f());
                put_f32(p, f());
            }
        } else if (pick < 50) {  // player moved
            p = start_message(71);
            put_u32(p, u(300));
            put_vec3(p, f(), f(), f());
            put_f32(p, f());
            put_u8(p, u(6));
        } else if (pick < 65) {  // monster hurt
            p = start_message(81);
            put_u32(p, u(5000));
            put_f32(p, f());
            put_f32(p, f());
            put_u32(p, u(300));
        } else if (pick < 75) {  // world event
            p = start_message(72);
            put_u8(p, u(6));
            put_u32(p, u(300));
            put_u32(p, u(5000));
            put_f32(p, f());
            put_string(p, "frostbolt");
            put_vec3(p, f(), f(), f());
            put_f32(p, f());
        } else if (pick < 85) {  // monster statuses
            p = start_message(110);
            put_u32(p, u(5000));
            // From 0 to 3 statuses; with 0 the message ends after the count.
            const std::uint32_t n = u(4);
            put_u8(p, n);
            for (std::uint32_t k = 0; k < n; ++k) {
                put_u8(p, u(15));
                put_f32(p, f());
                put_f32(p, f());
                put_u32(p, u(300));
                put_string(p, "chilled");
                put_string(p, "Chilled by the frost of the northern wastes");
                put_string(p, "frost_ring");
            }
        } else if (pick < 93) {  // chat
            p = start_message(102);
            put_string(p, "world");
            put_string(p, "Aldwin");
            // Text of 16 to 195 characters, so chat frames vary widely in length.
            put_string(p, std::string(16 + u(180), 'x'));
        } else if (pick < 97) {  // loot dropped
            p = start_message(83);
            put_u32(p, u(100000));
            put_vec3(p, f(), f(), f());
            put_string(p, "iron_sword");
            put_u32(p, 1);
            put_u8(p, u(4));
            put_u64(p, u(200));
            put_u32(p, u(300));
        } else {  // monster spawned
            p = start_message(79);
            put_u32(p, u(5000));
            put_string(p, "frost_wolf");
            put_vec3(p, f(), f(), f());
            put_f32(p, f());
            put_f32(p, 120.0f);
            put_f32(p, 120.0f);
            put_string(p, "wolves_north");
            put_u16(p, u(60));
            put_u8(p, u(2));
        }
        // Frames are laid end to end with no padding, so the fixed-size chunks cut later fall
        // anywhere, also in the middle of a frame.
        const byte_vector framed = frame_message(p);
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    return stream;
}

// Reads every field the way the client's decoder does, folding them into a checksum.
std::uint64_t decode(const byte_vector& payload) {
    message_reader r(payload);
    std::uint64_t sum = r.type();
    // Reads one status entry of message 110. It captures the reader by reference, so each call
    // carries on where the last one stopped.
    auto status = [&] {
        sum += r.get_u8();
        sum += static_cast<std::uint64_t>(r.get_f32() + r.get_f32());
        sum += r.get_u32();
        // Only the lengths are added: copying the text into a std::string could allocate and would
        // show up in the count.
        sum += r.get_string_view().size() + r.get_string_view().size() + r.get_string_view().size();
    };
    switch (r.type()) {
        case 100: {
            const std::uint16_t n = r.get_u16();
            // The count comes from the message and can be as high as 65535, so the loop also stops
            // once the reader has failed.
            for (std::uint16_t k = 0; k < n && r.ok(); ++k) {
                sum += r.get_u32();
                const glm::vec3 v = r.get_vec3();
                sum += static_cast<std::uint64_t>(v.x + v.y + v.z + r.get_f32());
            }
            break;
        }
        case 71: {
            sum += r.get_u32();
            const glm::vec3 v = r.get_vec3();
            sum += static_cast<std::uint64_t>(v.x + r.get_f32()) + r.get_u8();
            break;
        }
        case 81: sum += r.get_u32() + static_cast<std::uint64_t>(r.get_f32() + r.get_f32()) + r.get_u32(); break;
        case 72: {
            sum += r.get_u8() + r.get_u32() + r.get_u32() + static_cast<std::uint64_t>(r.get_f32());
            sum += r.get_string_view().size();
            const glm::vec3 v = r.get_vec3();
            sum += static_cast<std::uint64_t>(v.y + r.get_f32());
            break;
        }
        case 110: {
            sum += r.get_u32();
            const std::uint8_t n = r.get_u8();
            for (std::uint8_t k = 0; k < n; ++k) status();
            break;
        }
        case 102: sum += r.get_string_view().size() + r.get_string_view().size() + r.get_string_view().size(); break;
        case 83: {
            sum += r.get_u32();
            const glm::vec3 v = r.get_vec3();
            sum += static_cast<std::uint64_t>(v.z) + r.get_string_view().size() + r.get_u32() + r.get_u8() + r.get_u64() +
                   r.get_u32();
            break;
        }
        case 79: {
            sum += r.get_u32() + r.get_string_view().size();
            const glm::vec3 v = r.get_vec3();
            sum += static_cast<std::uint64_t>(v.x + r.get_f32() + r.get_f32() + r.get_f32());
            sum += r.get_string_view().size() + r.get_u16() + r.get_u8();
            break;
        }
        default: break;
    }
    // A frame whose reads failed adds nothing to the checksum.
    return r.ok() ? sum : 0;
}

// Shared body of the two benchmarks below. With decode_frames false the frames are only cut out of
// the stream, so the difference between the two results is the cost of decode().
void feed_and_decode(benchmark::State& state, bool decode_frames) {
    // Built before the timed loop, so neither its time nor its allocations are counted.
    const byte_vector stream = recorded_stream(20000);
    // Must be above zero, or the loop over the stream would never advance.
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    byte_vector frame;
    std::uint64_t frames = 0;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        // Each pass starts with an empty assembler, so what it allocates while taking in the
        // stream is counted anew each time. Its construction comes before the count is read and is
        // left out.
        frame_assembler a;
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        std::uint64_t sum = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk is cut to what is left: 3000 bytes in chunks of 1400 go in as 1400,
            // 1400 and 200.
            a.append(stream.data() + at, std::min(chunk, stream.size() - at));
            // One chunk can complete several frames or none, so the assembler is drained before
            // the next chunk goes in.
            while (a.pop(frame)) {
                ++frames;
                if (decode_frames) sum += decode(frame);
            }
        }
        allocs += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    // Both totals run over all passes, so this is an average: 40 allocations over two passes of
    // 20000 frames would print 0.001.
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}

void assemble(benchmark::State& state) { feed_and_decode(state, false); }
void assemble_and_decode(benchmark::State& state) { feed_and_decode(state, true); }

// The socket thread reads chunks of at most 4096 bytes; 1400 is one TCP segment.
BENCHMARK(assemble)->Arg(1400)->Arg(4096);
BENCHMARK(assemble_and_decode)->Arg(1400)->Arg(4096);

void encode_move(benchmark::State& state) {
    float x = 1.0f;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        // The counted span covers building the payload and framing it. Both buffers are local to
        // the iteration, so no capacity carries over from one message to the next.
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        byte_vector p = start_message(7);
        put_vec3(p, x, 12.5f, -40.25f);
        put_f32(p, 270.0f);
        put_u8(p, 1);
        byte_vector framed = frame_message(p);
        allocs += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(framed.data());
        // The position changes each time, so the messages are not all identical.
        x += 0.5f;
    }
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(encode_move);

// Same measurement as encode_move, on a longer message that also carries a string; here the target
// id is what changes between messages.
void encode_cast(benchmark::State& state) {
    std::uint32_t target = 1;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        byte_vector p = start_message(16);
        put_string(p, "frostbolt");
        put_u8(p, 0);
        put_u32(p, target++);
        put_vec3(p, 0.0f, 0.0f, 0.0f);
        put_f32(p, 0.0f);
        put_f32(p, 42.0f);
        put_u8(p, 2);
        put_u8(p, 3);
        put_f32(p, 0.5f);
        byte_vector framed = frame_message(p);
        allocs += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(framed.data());
    }
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(encode_cast);

}  // namespace
