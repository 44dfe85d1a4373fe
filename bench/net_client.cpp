// The game-server client on loopback: move messages to a peer and back, and the rate at which a
// long server stream is received and decoded.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/thread_clock.hpp"
#include "game/net/client.hpp"
#include "game/net/wire.hpp"
#include "platform/socket.hpp"

namespace {

namespace net = quillmere::net;
using quillmere::platform::io_status;
using quillmere::platform::tcp_socket;

// Sends may take only part of the buffer, so this goes on from `at` until every byte is out. An
// interrupted send is tried again from the same place; any other status but ok ends it with false,
// perhaps with part of a frame already sent. Empty input returns true without a send.
bool send_all(tcp_socket& s, const net::byte_vector& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto r = s.send(bytes.data() + at, bytes.size() - at);
        if (r.status == io_status::ok)
            at += r.bytes;
        else if (r.status != io_status::interrupted)
            return false;
    }
    return true;
}

// Two whole frames back to back in one buffer, message 66 before 68. echo sends them before it
// reads anything, and bm_move_round_trip holds its first move until wait_playing sees the client
// in the playing state.
net::byte_vector entered_world_frames() {
    auto logged = net::start_message(66);
    net::put_u64(logged, 1);
    net::put_string(logged, "bench");
    net::put_u8(logged, 0);
    auto entered = net::start_message(68);
    net::put_u32(entered, 7);
    net::put_u64(entered, 1);
    for (const char* s : {"Hero", "humans", "rogue", "town"})
        net::put_string(entered, s);
    net::put_vec3(entered, 0, 0, 0);
    net::put_u8(entered, 0);
    net::put_u8(entered, 0);
    auto out = net::frame_message(logged);
    const auto second = net::frame_message(entered);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// Experience messages: each adds 1 to the gain the client reports, so it can count them.
net::byte_vector stream_frame() {
    // 32 names joined by commas, the first without one: "skill_0" and 20 x's, then ",skill_1" and
    // so on. That is 10 names of 27 bytes, 22 of 28 and 31 commas, 917 bytes, which makes up most
    // of the message.
    std::string bar;
    for (int i = 0; i < 32; ++i)
        bar += (i ? ",skill_" : "skill_") + std::to_string(i) + std::string(20, 'x');
    auto line = net::start_message(85);
    // The gain of 1 that bm_server_stream multiplies by the frame size to learn how many bytes
    // have arrived. With another value here its count would be off by that factor.
    net::put_u64(line, 1);
    net::put_u64(line, 100);
    net::put_u8(line, 9);
    net::put_u64(line, 1000);
    net::put_u64(line, 50);
    net::put_u8(line, 0);
    net::put_u8(line, 0);
    net::put_string(line, "health:3,strength:4,dexterity:5,intelligence:6");
    net::put_string(line, "fire:3,frost:2");
    net::put_string(line, bar);
    net::put_u64(line, 7);
    return net::frame_message(line);
}

// A loopback peer on its own thread for one client connection.
class peer {
public:
    // echo_moves answers what the client sends; stream pushes data without being asked and throws
    // away what the client sends. stream_bytes matters to stream alone.
    enum class mode { echo_moves, stream };

    peer(mode m, std::size_t stream_bytes = 0) : mode_(m), stream_bytes_(stream_bytes) {
        // The order counts: the socket listens before the port is read, and both are done before
        // the thread starts. A client can therefore connect as soon as the constructor returns,
        // even if run has not reached accept yet.
        listener_ = tcp_socket::listen_loopback();
        port_ = listener_.local_port();
        thread_ = std::thread([this] { run(); });
    }
    ~peer() {
        // Set before the join, since the loops in echo and stream end by reading it. While they
        // wait for input they look at it at least every 50 ms.
        stopping_ = true;
        listener_.shutdown_send();
        // The thread works on this object's members, so it has to end before they go, and
        // destroying a std::thread that is still joinable would terminate the program.
        if (thread_.joinable())
            thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void run() {
        // Gives up after 5 seconds without a connection, so a client that never arrives cannot
        // hold the destructor's join for good. One connection is accepted, and the thread ends
        // with it.
        if (!listener_.wait_readable(5000).readable())
            return;
        tcp_socket s = listener_.accept();
        if (!s)
            return;
        // Turns off the coalescing of small writes, which could hold back short replies and add
        // its delay to the round trip being timed.
        s.set_no_delay(true);
        if (mode_ == mode::echo_moves)
            echo(s);
        else
            stream(s);
    }

    // Every move comes back as a "monster moved" for the same place.
    void echo(tcp_socket& s) {
        if (!send_all(s, entered_world_frames()))
            return;
        // A read from TCP can end in the middle of a message or hold many, so the assembler keeps
        // the bytes between reads and pop hands out whole frames only.
        net::frame_assembler in;
        net::byte_vector frame, out;
        std::uint8_t chunk[65536];
        while (!stopping_) {
            if (!s.wait_readable(50).readable())
                continue;
            const auto r = s.receive(chunk, sizeof chunk);
            if (r.status != io_status::ok)
                return;
            in.append(chunk, r.bytes);
            // The replies to one read are gathered here and sent with a single send_all instead of
            // one send for each move.
            out.clear();
            while (in.pop(frame)) {
                // The first byte of a popped frame is its message type. Whatever is not a move
                // gets no reply, so the replies match the moves one for one, which the count in
                // bm_move_round_trip relies on.
                if (frame[0] != 7)
                    continue;
                net::message_reader m(frame);
                const glm::vec3 p = m.get_vec3();
                auto moved = net::start_message(80);
                net::put_u32(moved, 1);
                net::put_vec3(moved, p);
                // The float that follows the position in the move is passed back as it came; the
                // rest of the move is not read.
                net::put_f32(moved, m.get_f32());
                const auto f = net::frame_message(moved);
                out.insert(out.end(), f.begin(), f.end());
            }
            if (!out.empty() && !send_all(s, out))
                return;
        }
    }

    // Unlike echo, this sends no entering messages first, which is why bm_server_stream does not
    // call wait_playing.
    void stream(tcp_socket& s) {
        const auto one = stream_frame();
        net::byte_vector block;
        // Whole frames are added until the block reaches 1 MiB, so it ends on a frame boundary and
        // can be sent over and over as one valid stream. It is less than one frame over 1 MiB, so
        // a request for 100 MiB takes 100 blocks.
        while (block.size() < (1u << 20))
            block.insert(block.end(), one.begin(), one.end());
        std::size_t sent = 0;
        // Stops at the first block that reaches stream_bytes_, so the client gets at least that
        // many bytes, never fewer unless a send fails or the peer is stopping.
        while (!stopping_ && sent < stream_bytes_) {
            if (!send_all(s, block))
                return;
            sent += block.size();
        }
        // Keep the connection open until the client is done.
        std::uint8_t sink[4096];
        while (!stopping_) {
            if (s.wait_readable(50).readable() && s.receive(sink, sizeof sink).status != io_status::ok)
                return;
        }
    }

    mode mode_;
    std::size_t stream_bytes_;
    tcp_socket listener_;
    std::uint16_t port_ = 0;
    // Written by the thread that destroys the peer and read by the peer's own thread, hence
    // atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Polls for up to 5 seconds, calling update_from_server between looks at the state. Only playing
// ends the wait early: a connection that has failed still uses up the whole 5 seconds before false
// comes back.
bool wait_playing(net::client& c) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (c.state() != net::connection_state::playing) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        c.update_from_server();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void bm_move_round_trip(benchmark::State& state) {
    constexpr int moves = 10000;
    for (auto _ : state) {
        // Starting the peer, connecting and entering the world stay out of the measured time.
        state.PauseTiming();
        // Declared before the client, so it is destroyed after it and the peer outlives its client
        // on the early returns too.
        peer p(peer::mode::echo_moves);
        net::client c;
        c.connect("127.0.0.1", p.port());
        if (!wait_playing(c)) {
            state.SkipWithError("no world");
            return;
        }
        state.ResumeTiming();
        // In windows of 1000, well below the event queue's bound, as a frame update would take them.
        constexpr int window = 1000;
        int back = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // There is no step in the loop header because the inner loop moves i on by a whole window:
        // 10 windows of 1000 make up the 10,000 moves. `moves` must stay a multiple of `window`,
        // or the last window would send more than `moves`.
        for (int i = 0; i < moves && std::chrono::steady_clock::now() < until;) {
            const int end = i + window;
            for (; i < end; ++i)
                c.send_move({static_cast<float>(i), 0, 0}, 0, 1, 0.1f);
            // `back` counts over all windows and is held against `end`, so the second window waits
            // for 2000 in total. A lost connection or the deadline also ends the wait, and the
            // check after the loop then reports the shortfall.
            while (back < end && c.state() == net::connection_state::playing &&
                   std::chrono::steady_clock::now() < until) {
                c.update_from_server();
                back += static_cast<int>(c.take_monster_events().size());
            }
        }
        if (back < moves) {
            state.SkipWithError(("only " + std::to_string(back) + " moves came back; " +
                                 net::connection_state_name(c.state()) + " " + c.error_text()).c_str());
            return;
        }
        benchmark::DoNotOptimize(back);
        state.PauseTiming();
        c.stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * moves);
}
// Wall time, because much of the round trip is spent on the peer's thread and in waiting, which
// this thread's CPU time would miss.
BENCHMARK(bm_move_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void bm_server_stream(benchmark::State& state) {
    const std::size_t total = 100u << 20;
    for (auto _ : state) {
        state.PauseTiming();
        peer p(peer::mode::stream, total);
        net::client c;
        c.connect("127.0.0.1", p.port());
        state.ResumeTiming();
        std::size_t got = 0;
        const std::size_t frame_bytes = stream_frame().size();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Counts whole frames and stops when one more would not fit in `total`. Were a frame 1,000
        // bytes, it would stop at 104,857 frames, as the 600 bytes left of 100 MiB hold no full
        // one. The peer sends at least `total`, so that count can be reached.
        while (got + frame_bytes <= total && std::chrono::steady_clock::now() < until) {
            c.update_from_server();
            std::uint64_t gained = 0, all = 0;
            c.take_experience(gained, all);
            // Adding up like this is right only because each take hands over what was gained since
            // the take before.
            got += static_cast<std::size_t>(gained) * frame_bytes;
        }
        if (got + frame_bytes <= total)
            state.SkipWithError("the stream did not arrive in time");
        benchmark::DoNotOptimize(got);
        state.PauseTiming();
        c.stop();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(bm_server_stream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- decoding alone: a busy world's traffic into the client model, beside the bare wire reader

// One frame update's worth of what a busy world sends: moves of players and creatures, hits,
// world events, chat and experience (about 256 KiB, inside every queue's bound).
std::vector<net::byte_vector> traffic_mix() {
    // Holds payloads without the frame prefix, 2,770 in all: 20 of message 69, then 13 in each of
    // 200 rounds, with 100 of message 100 and 50 experience messages spread among them. The 69s
    // come first because they carry the ids 1 to 20 that the later 99s move.
    std::vector<net::byte_vector> mix;
    for (std::uint32_t id = 1; id <= 20; ++id) {
        auto p = net::start_message(69);
        net::put_u32(p, id);
        net::put_string(p, "Player" + std::to_string(id));
        net::put_string(p, "humans");
        net::put_vec3(p, 1, 2, 3);
        for (float f : {10.0f, 50.0f, 80.0f})
            net::put_f32(p, f);
        for (const char* s : {"warrior", "axe"})
            net::put_string(p, s);
        net::put_u8(p, 1);
        net::put_string(p, "shield");
        net::put_u8(p, 1);
        net::put_string(p, "plate");
        net::put_u8(p, 0);
        net::put_string(p, "");
        net::put_u8(p, 0);
        net::put_string(p, "Owls");
        mix.push_back(std::move(p));
    }
    for (int round = 0; round < 200; ++round) {
        auto p = net::start_message(99);
        net::put_u16(p, 20);
        for (std::uint32_t id = 1; id <= 20; ++id) {
            net::put_u32(p, id);
            net::put_vec3(p, static_cast<float>(round), 0, static_cast<float>(id));
            net::put_f32(p, 90);
            net::put_u8(p, 1);
        }
        mix.push_back(std::move(p));
        if (round % 2 == 0) {
            auto m = net::start_message(100);
            net::put_u16(m, 20);
            for (std::uint32_t id = 1; id <= 20; ++id) {
                net::put_u32(m, 1000 + id);
                net::put_vec3(m, static_cast<float>(round), 0, static_cast<float>(id));
                net::put_f32(m, 45);
            }
            mix.push_back(std::move(m));
        }
        for (int i = 0; i < 5; ++i) {
            auto hurt = net::start_message(81);
            net::put_u32(hurt, 1001);
            net::put_f32(hurt, 40);
            net::put_f32(hurt, 3);
            net::put_u32(hurt, 7);
            mix.push_back(std::move(hurt));
            auto event = net::start_message(72);
            net::put_u8(event, 1);
            net::put_u32(event, 7);
            net::put_u32(event, 1001);
            net::put_f32(event, 3);
            net::put_string(event, "fireball");
            net::put_vec3(event, 1, 2, 3);
            net::put_f32(event, 0);
            mix.push_back(std::move(event));
        }
        for (int i = 0; i < 2; ++i) {
            auto line = net::start_message(102);
            net::put_u8(line, 1);
            net::put_string(line, "Bo");
            net::put_string(line, "anyone up for the cave run tonight?");
            net::put_u8(line, 0);
            mix.push_back(std::move(line));
        }
        if (round % 4 == 0) {
            const auto frame = stream_frame();
            // Skips the 4 bytes frame_message puts in front, since the rest of the mix was never
            // framed and read_fields expects the type first.
            mix.emplace_back(frame.begin() + 4, frame.end());
        }
    }
    return mix;
}

std::size_t bytes_of(const std::vector<net::byte_vector>& mix) {
    std::size_t n = 0;
    for (const auto& p : mix)
        n += p.size();
    return n;
}

// The bare wire reader over the same frames: every field read, nothing filed.
std::uint64_t read_fields(const net::byte_vector& payload) {
    // Each case has to list the same fields as traffic_mix puts in that message, a vec3 being
    // three floats. When a message changes there, its case must change too, or the two benchmarks
    // no longer read the same data.
    net::message_reader r(payload);
    std::uint64_t sum = 0;
    // The cast to unsigned needs values that are not negative, which holds for every float in the
    // mix.
    const auto f = [&] { sum += static_cast<std::uint64_t>(r.get_f32()); };
    const auto s = [&] { sum += r.get_string_view().size(); };
    switch (r.type()) {
    case 69:
        sum += r.get_u32(); s(); s(); f(); f(); f(); f(); f(); f(); s(); s(); sum += r.get_u8(); s();
        sum += r.get_u8(); s(); sum += r.get_u8(); s(); sum += r.get_u8(); s();
        break;
    case 99:
        for (int n = r.get_u16(); n > 0; --n) {
            sum += r.get_u32(); f(); f(); f(); f(); sum += r.get_u8();
        }
        break;
    case 100:
        for (int n = r.get_u16(); n > 0; --n) {
            sum += r.get_u32(); f(); f(); f(); f();
        }
        break;
    case 81: sum += r.get_u32(); f(); f(); sum += r.get_u32(); break;
    case 72: sum += r.get_u8() + r.get_u32() + r.get_u32(); f(); s(); f(); f(); f(); f(); break;
    case 102: sum += r.get_u8(); s(); s(); sum += r.get_u8(); break;
    case 85:
        sum += r.get_u64() + r.get_u64() + r.get_u8() + r.get_u64() + r.get_u64() + r.get_u8() + r.get_u8();
        s(); s(); s(); sum += r.get_u64();
        break;
    default: break;
    }
    // Adding ok() makes the reader's final state part of the result, so the checks behind it count
    // as used work.
    return sum + r.ok();
}

void bm_wire_reader_alone(benchmark::State& state) {
    const auto mix = traffic_mix();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const auto& p : mix)
            sum += read_fields(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(mix)));
}
BENCHMARK(bm_wire_reader_alone)->Unit(benchmark::kMicrosecond);

// The received frames are queued untimed, as the socket thread would; decoding and the frame
// update's takes are timed, both halves in thread CPU time so the ratio holds on a loaded machine.
void bm_decode_into_model(benchmark::State& state) {
    const auto mix = traffic_mix();
    net::client c;
    std::vector<net::monster_event> monsters;
    std::vector<net::server_event> world;
    std::vector<net::chat_line> chat;
    using fine_clock = qm_bench::thread_cpu_clock;
    // The braces set both sums to zero; a duration declared without them would start with an
    // indeterminate value.
    fine_clock::duration decoding{}, reading{};
    for (auto _ : state) {
        state.PauseTiming();
        // This client never connects: the payloads go straight into its inbound queue, so no
        // socket or second thread takes part.
        for (const auto& p : mix)
            c.push_inbound(p);
        // The reference in the same run: the bare reader over the same frames.
        const auto read_start = fine_clock::now();
        std::uint64_t sum = 0;
        for (const auto& p : mix)
            sum += read_fields(p);
        benchmark::DoNotOptimize(sum);
        reading += fine_clock::now() - read_start;
        state.ResumeTiming();
        const auto start = fine_clock::now();
        c.update_from_server();
        // One client serves all iterations, so what the update queued is taken each time, as a
        // frame would, and does not pile up towards the queues' bounds.
        c.take_monster_events(monsters);
        c.take_world_events(world);
        c.take_chat(chat);
        benchmark::DoNotOptimize(monsters.size() + world.size() + chat.size());
        std::uint64_t gained = 0, all = 0;
        c.take_experience(gained, all);
        benchmark::DoNotOptimize(gained);
        decoding += fine_clock::now() - start;
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytes_of(mix));
    const double decode_s = std::chrono::duration<double>(decoding).count();
    const double read_s = std::chrono::duration<double>(reading).count();
    state.counters["decode_MBps"] = bytes / decode_s / 1e6;
    state.counters["reader_MBps"] = bytes / read_s / 1e6;
    // Both rates cover the same bytes, so their ratio is the times turned over: 1 ms of reading
    // against 4 ms of decoding gives 0.25, a quarter of the bare reader's speed.
    state.counters["decode_vs_reader"] = read_s / decode_s;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(bm_decode_into_model)->Unit(benchmark::kMicrosecond);


}  // namespace
