#pragma once
// Codec of the game-server protocol: length-prefixed frames, little-endian primitives,
// a bounds-checked reader and the assembler that cuts the received stream into frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "game/net/message_ids.hpp"

namespace quillmere::net {

using byte_vector = std::vector<std::uint8_t>;

// Longest text a string field carries; longer texts are cut by the writer and refused by the reader.
inline constexpr std::uint32_t max_string_bytes = 4096;
// Largest payload a receiver accepts; a length of 0 or above this breaks the stream.
inline constexpr std::uint32_t max_payload_bytes = 0x10000;

// Writing: each put appends to the end of a message buffer.
byte_vector start_message(std::uint8_t type);
inline byte_vector start_message(message_id type) { return start_message(id_of(type)); }
void put_u8(byte_vector& buffer, std::uint32_t value);
void put_u16(byte_vector& buffer, std::uint32_t value);
void put_u32(byte_vector& buffer, std::uint32_t value);
void put_u64(byte_vector& buffer, std::uint64_t value);
void put_f32(byte_vector& buffer, float value);
void put_string(byte_vector& buffer, std::string_view text);
void put_vec3(byte_vector& buffer, float x, float y, float z);
inline void put_vec3(byte_vector& buffer, const glm::vec3& v) { put_vec3(buffer, v.x, v.y, v.z); }
// Length prefix plus a copy of the payload; no bound is checked.
byte_vector frame_message(const byte_vector& payload);

// One read through one payload. Does not own the bytes; once a read fails every later read
// fails too and returns a zero value.
class message_reader {
public:
    message_reader(const std::uint8_t* data, std::size_t size);
    explicit message_reader(const byte_vector& payload) : message_reader(payload.data(), payload.size()) {}

    std::uint8_t type() const { return type_; }
    bool ok() const { return ok_; }
    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    bool require(std::uint64_t n);

    std::uint8_t get_u8();
    std::uint16_t get_u16();
    std::uint32_t get_u32();
    std::uint64_t get_u64();
    float get_f32();
    std::string get_string();
    // Same rules as get_string, but the text stays in the payload: no copy, no allocation.
    std::string_view get_string_view();
    glm::vec3 get_vec3();

private:
    // Advances over n bytes and returns where they start, or null (and ok false) when they are not there.
    const std::uint8_t* take(std::uint64_t n);

    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    bool ok_ = true;
    std::uint8_t type_ = 0;
};

// Receive side of one connection: collects chunks, hands out whole payloads in arrival order.
class frame_assembler {
public:
    void append(const std::uint8_t* bytes, std::size_t count);
    bool pop(byte_vector& out);
    // Appends every whole frame buffered, length prefixes included, to `out` in one copy and
    // returns how many; stops at a bad length (and breaks) or at an incomplete frame.
    std::size_t pop_all(byte_vector& out);
    bool broken() const { return broken_; }
    // Bytes received and not yet taken out as frames.
    std::size_t buffered() const { return buffer_.size() - head_; }

private:
    void drop_front(std::size_t n);

    byte_vector buffer_;
    // Start of the unread bytes; taken frames are dropped from the front when the next chunk
    // arrives, so a chunk of many small frames is not moved once per frame.
    std::size_t head_ = 0;
    bool broken_ = false;
};

const char* message_name(std::uint8_t type);
const char* refusal_text(std::uint8_t reason);

}  // namespace quillmere::net
