/*
 * Builds and takes apart the byte messages exchanged with the game server. A sender starts a
 * message with its type byte, appends fields and wraps the result behind a 4-byte length; a
 * receiver feeds raw chunks to a `frame_assembler`, takes whole frames out and reads each payload
 * with a `message_reader`. Fields carry no tags, so both ends must write and read the same types
 * in the same order. Errors stick: a bad length stops the assembler for good, and a failed read
 * makes the reader refuse everything after it.
 */
#include "game/net/wire.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quillmere::net {

namespace {

// Shifting gives the same bytes whatever the host's byte order: 0x1234 in two bytes goes out as 34
// 12. Higher bits are dropped silently, so `put_u8` with 0x1FF writes FF.
template <int Bytes>
void put_le(byte_vector& buffer, std::uint64_t value) {
    for (int i = 0; i < Bytes; ++i) {
        buffer.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

template <typename T>
T read_le(const std::uint8_t* p) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The byte is widened to T before the shift; shifting a plain 32-bit int by 32 or more, as
        // a 64-bit read needs, would be undefined.
        value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    }
    return value;
}

}  // namespace

byte_vector start_message(std::uint8_t type) {
    byte_vector buffer;
    // Most messages fit, so building one costs a single allocation.
    buffer.reserve(64);
    buffer.push_back(type);
    return buffer;
}

void put_u8(byte_vector& buffer, std::uint32_t value) { put_le<1>(buffer, value); }
void put_u16(byte_vector& buffer, std::uint32_t value) { put_le<2>(buffer, value); }
void put_u32(byte_vector& buffer, std::uint32_t value) { put_le<4>(buffer, value); }
void put_u64(byte_vector& buffer, std::uint64_t value) { put_le<8>(buffer, value); }
void put_f32(byte_vector& buffer, float value) { put_le<4>(buffer, std::bit_cast<std::uint32_t>(value)); }

void put_string(byte_vector& buffer, std::string_view text) {
    // The prefix holds the length after the cut, so a 5000-byte text goes out as 4096 followed by
    // exactly that many bytes and the next field still lines up.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), max_string_bytes));
    put_u32(buffer, n);
    buffer.insert(buffer.end(), text.begin(), text.begin() + n);
}

void put_vec3(byte_vector& buffer, float x, float y, float z) {
    put_f32(buffer, x);
    put_f32(buffer, y);
    put_f32(buffer, z);
}

byte_vector frame_message(const byte_vector& payload) {
    byte_vector frame;
    frame.reserve(payload.size() + 4);
    // Counts the payload alone, not these four bytes; `pop` relies on this when it adds 4 to find
    // the end of the frame.
    put_u32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// --- reader ---

message_reader::message_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    // Without a type byte there is no message, so the reader begins in the failed state and each
    // read yields zero.
    if (size == 0 || data == nullptr) {
        ok_ = false;
        size_ = 0;
        return;
    }
    type_ = data[0];
    position_ = 1;
}

const std::uint8_t* message_reader::take(std::uint64_t n) {
    if (!require(n)) return nullptr;
    const std::uint8_t* p = data_ + position_;
    position_ += n;
    return p;
}

bool message_reader::require(std::uint64_t n) {
    // Compares with what is left instead of adding n to the position, so a huge n cannot wrap
    // around and pass. A failure does not move the position.
    if (ok_ && remaining() >= n) return true;
    ok_ = false;
    return false;
}

std::uint8_t message_reader::get_u8() {
    const auto* p = take(1);
    return p ? *p : 0;
}

std::uint16_t message_reader::get_u16() {
    const auto* p = take(2);
    return p ? read_le<std::uint16_t>(p) : 0;
}

std::uint32_t message_reader::get_u32() {
    const auto* p = take(4);
    return p ? read_le<std::uint32_t>(p) : 0;
}

std::uint64_t message_reader::get_u64() {
    const auto* p = take(8);
    return p ? read_le<std::uint64_t>(p) : 0;
}

float message_reader::get_f32() {
    const auto* p = take(4);
    return p ? std::bit_cast<float>(read_le<std::uint32_t>(p)) : 0.0f;
}

// The view is valid only as long as the payload bytes are. A count of 0 succeeds and also gives an
// empty view, so `ok` is what tells an empty text from a failed read.
std::string_view message_reader::get_string_view() {
    const auto* count = take(4);
    if (!count) return {};
    const std::uint32_t n = read_le<std::uint32_t>(count);
    // The count stays consumed; a refused string leaves the position just behind it.
    if (n > max_string_bytes) {
        ok_ = false;
        return {};
    }
    const auto* text = take(n);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), n};
}

std::string message_reader::get_string() { return std::string(get_string_view()); }

glm::vec3 message_reader::get_vec3() {
    // Separate statements fix the reading order. With only 8 bytes left, x and y are real, z is 0
    // and `ok` turns false, so check it before using the vector.
    const float x = get_f32();
    const float y = get_f32();
    const float z = get_f32();
    return {x, y, z};
}

// --- assembler ---

void frame_assembler::append(const std::uint8_t* bytes, std::size_t count) {
    if (broken_ || bytes == nullptr || count == 0) return;
    // Frames already taken out are erased here, once per chunk, before the new bytes go in.
    if (head_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

bool frame_assembler::pop(byte_vector& out) {
    if (broken_) return false;
    const std::size_t available = buffer_.size() - head_;
    if (available < 4) return false;
    const std::uint8_t* start = buffer_.data() + head_;
    const std::uint32_t length = read_le<std::uint32_t>(start);
    if (length == 0 || length > max_payload_bytes) {
        broken_ = true;
        return false;
    }
    // An incomplete frame is not an error: a length of 5 needs 9 bytes, and until they have
    // arrived nothing is consumed and `out` keeps its old content.
    if (available < std::size_t{length} + 4) return false;
    out.assign(start + 4, start + 4 + length);
    drop_front(std::size_t{length} + 4);
    return true;
}

std::size_t frame_assembler::pop_all(byte_vector& out) {
    // `end` runs ahead over whole frames while `head_` stays put, so one copy takes them all.
    // Payloads of 3 and 5 bytes followed by 2 stray bytes move `end` to 7 and then 16; 16 bytes
    // are copied, 2 frames are counted and 2 bytes stay buffered.
    std::size_t end = head_;
    std::size_t count = 0;
    while (!broken_ && buffer_.size() - end >= 4) {
        const std::uint32_t length = read_le<std::uint32_t>(buffer_.data() + end);
        if (length == 0 || length > max_payload_bytes) {
            // Whole frames found before the bad length are still copied out below; only later
            // calls come back empty.
            broken_ = true;
            break;
        }
        if (buffer_.size() - end < std::size_t{length} + 4) break;
        end += std::size_t{length} + 4;
        ++count;
    }
    if (end > head_) {
        out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_),
                   buffer_.begin() + static_cast<std::ptrdiff_t>(end));
        drop_front(end - head_);
    }
    return count;
}

void frame_assembler::drop_front(std::size_t n) {
    head_ += n;
    // With nothing left unread the buffer restarts at its beginning and keeps its capacity, so the
    // next `append` has nothing to erase.
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
}

// --- names ---

namespace {

// Names indexed by type, made from the one table at compile time.
constexpr std::array<const char*, 256> message_names = [] {
    std::array<const char*, 256> names{};
    names.fill("unknown");
    for (const auto& m : message_table)
        names[id_of(m.id)] = m.name.data();
    return names;
}();

}  // namespace

const char* message_name(std::uint8_t type) { return message_names[type]; }

const char* refusal_text(std::uint8_t reason) {
    switch (reason) {
        case 0: return "no reason";
        case 1: return "a new version is out -- start the game from the launcher, or Steam, to update";
        case 2: return "wrong name or password";
        case 3: return "that name is taken";
        case 4: return "that account is banned";
        case 5: return "no such thing";
        case 6: return "not allowed";
        case 7: return "already logged in";
        case 8: return "the server went wrong";
        case 9: return "the client sent nonsense";
        case 10: return "sign in with your browser";
        case 11:
            return "your game files do not match the world's -- repair them (in Steam: Properties, Installed "
                   "Files, Verify integrity) or download the game again";
        // A reason this list does not know still gets a text, so callers never receive null.
        default: return "unknown";
    }
}

}  // namespace quillmere::net
