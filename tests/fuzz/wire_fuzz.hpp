#pragma once
// Fuzz entry points for the wire codec, shared by the libFuzzer targets (scripts/fuzz) and the
// corpus replay test. Each returns null when every check held, else a text naming the broken one.
#include "game/net/wire.hpp"
#include "tests/fuzz/fuzz_target.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qm_fuzz {

using quillmere::net::byte_vector;
using quillmere::net::frame_assembler;
using quillmere::net::message_reader;

// Reads the payload with a getter sequence chosen by the payload's own bytes, re-encodes every
// field that read cleanly and checks that this reproduces the bytes consumed.
inline const char* wire_reader_one(const std::uint8_t* data, std::size_t size) {
    message_reader r(data, size);
    if (size == 0) return r.ok() ? "empty payload reads as ok" : nullptr;
    if (r.type() != data[0] || r.position() != 1) return "type byte not consumed";

    byte_vector again = quillmere::net::start_message(r.type());
    while (r.ok() && r.remaining() > 0) {
        const std::uint8_t op = r.get_u8();
        quillmere::net::put_u8(again, op);
        const std::uint64_t before = r.position();
        switch (op % 8) {
            case 0: {
                const auto v = r.get_u8();
                if (r.ok()) quillmere::net::put_u8(again, v);
                else if (v != 0) return "failed u8 not zero";
                break;
            }
            case 1: {
                const auto v = r.get_u16();
                if (r.ok()) quillmere::net::put_u16(again, v);
                else if (v != 0) return "failed u16 not zero";
                break;
            }
            case 2: {
                const auto v = r.get_u32();
                if (r.ok()) quillmere::net::put_u32(again, v);
                else if (v != 0) return "failed u32 not zero";
                break;
            }
            case 3: {
                const auto v = r.get_u64();
                if (r.ok()) quillmere::net::put_u64(again, v);
                else if (v != 0) return "failed u64 not zero";
                break;
            }
            case 4: {
                const float v = r.get_f32();
                if (r.ok()) quillmere::net::put_f32(again, v);
                else if (std::memcmp(&v, "\0\0\0\0", 4) != 0) return "failed f32 not +0.0";
                break;
            }
            case 5: {
                const std::string v = r.get_string();
                if (v.size() > quillmere::net::max_string_bytes) return "string over the cap";
                if (r.ok()) quillmere::net::put_string(again, v);
                else if (!v.empty()) return "failed string not empty";
                break;
            }
            case 6: {
                const auto v = r.get_vec3();
                if (r.ok()) quillmere::net::put_vec3(again, v);
                break;
            }
            default: {
                const std::uint64_t n = op % 16;
                const bool had = r.remaining() >= n;
                if (r.require(n) != had) return "require disagrees with remaining";
                if (r.position() != before) return "require consumed bytes";
                break;
            }
        }
        if (r.position() > size) return "position past the end";
        if (r.position() < before) return "position went back";
    }
    if (r.position() > size) return "position past the end";
    if (r.ok()) {
        if (again.size() != r.position()) return "re-encoding has another length";
        if (std::memcmp(again.data(), data, again.size()) != 0) return "re-encoding differs";
    } else {
        // A failed reader stays failed and does not move.
        const std::uint64_t at = r.position();
        if (r.get_u8() != 0 || r.get_u64() != 0 || !r.get_string().empty() || r.ok()) return "failure not sticky";
        if (r.position() != at) return "failed reader moved";
    }
    return nullptr;
}

// Splits the input into chunks (each led by a size byte), feeds them to an assembler and checks
// the frames against a straight parse of the whole stream.
inline const char* frame_assembler_one(const std::uint8_t* data, std::size_t size) {
    // The stream the chunks carry, cut up as the assembler sees it.
    byte_vector stream;
    frame_assembler a;
    std::vector<byte_vector> got;
    byte_vector frame;
    std::size_t i = 0;
    std::size_t largest_chunk = 0;
    while (i < size) {
        std::size_t n = data[i++];
        // Size byte 255 means "the rest"; so one input can also be a single big chunk.
        if (n == 255 || n > size - i) n = size - i;
        const bool was_broken = a.broken();
        a.append(n ? data + i : nullptr, n);
        if (!was_broken) stream.insert(stream.end(), data + i, data + i + n);
        largest_chunk = std::max(largest_chunk, n);
        i += n;
        while (a.pop(frame)) {
            if (frame.empty() || frame.size() > quillmere::net::max_payload_bytes) return "frame size out of range";
            got.push_back(frame);
        }
        if (was_broken && !a.broken()) return "broken was cleared";
        // Unread bytes never exceed one incomplete frame plus the last chunk.
        if (!a.broken() && a.buffered() > 4 + quillmere::net::max_payload_bytes + largest_chunk) return "buffer grows";
    }

    // Straight parse of the stream as it arrived before the assembler broke.
    std::size_t at = 0;
    std::size_t k = 0;
    bool bad = false;
    while (stream.size() - at >= 4) {
        const std::uint32_t length = static_cast<std::uint32_t>(stream[at]) | (static_cast<std::uint32_t>(stream[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(stream[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(stream[at + 3]) << 24);
        if (length == 0 || length > quillmere::net::max_payload_bytes) {
            bad = true;
            break;
        }
        if (stream.size() - at - 4 < length) break;
        if (k >= got.size()) return "assembler missed a frame";
        if (got[k].size() != length || std::memcmp(got[k].data(), stream.data() + at + 4, length) != 0) {
            return "frame differs from the stream";
        }
        ++k;
        at += 4 + length;
    }
    if (k != got.size()) return "assembler made up a frame";
    if (bad != a.broken()) return "broken state disagrees with the stream";
    if (!bad && a.buffered() != stream.size() - at) return "buffered bytes disagree with the stream";
    return nullptr;
}

inline const target wire_reader_target{"wire_reader", wire_reader_one};
inline const target frame_assembler_target{"frame_assembler", frame_assembler_one};

}  // namespace qm_fuzz
