#include "game/assets/sealed_blob.hpp"

// The input side of zlib's stream as const, so the payload is never written through.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <iostream>
#include <new>

#include "engine/core/log.hpp"
#include "game/assets/data_pack.hpp"
#include "game/assets/little_endian.hpp"
#include "game/assets/paths.hpp"

namespace quillmere {

namespace {

constexpr seal_key built_in_seal_key = {0x3a, 0xc5, 0x71, 0x0e, 0x98, 0x2d, 0xf4, 0x67, 0xb0, 0x1c, 0x5f,
                                        0xe2, 0x86, 0x49, 0xd3, 0x2a, 0x7c, 0x05, 0xbe, 0x93, 0x41, 0xe8,
                                        0x6f, 0x12, 0xa7, 0x58, 0xcb, 0x34, 0x9d, 0x60, 0xf1, 0x8e};

constexpr std::uint64_t keccak_round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Rotation of lane x + 5y.
constexpr unsigned rotations[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43,
                                    25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};

constexpr std::uint64_t rotl(std::uint64_t v, unsigned n) { return n == 0 ? v : (v << n) | (v >> (64 - n)); }

// Key material must not linger in memory the optimiser considers dead.
void wipe(void* bytes, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    while (size--) *p++ = 0;
}

// zlib's inflate state, ended however we leave.
class inflater {
public:
    inflater() : ready_(inflateInit(&stream_) == Z_OK) {}
    ~inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;

    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ready_;
};

// The content of a zlib stream that must make exactly `claim` bytes, or empty. The claim is not
// trusted: the output starts small and doubles only when the stream has filled it, up to the claim
// and never past it, each try inflating afresh into one buffer (so only one is held at a time).
// The payload must be the stream and nothing more: bytes after its end, a wrong Adler-32 or a
// preset dictionary are refused.
std::optional<std::string> inflate_exactly(const std::string& payload, std::size_t claim) {
    inflater z;
    if (!z.ready()) return std::nullopt;
    z_stream& s = z.stream();
    std::size_t room = std::min(claim, 4 * payload.size() + 4096);
    for (;;) {
        std::string plain(room, '\0');
        if (inflateReset(&s) != Z_OK) return std::nullopt;
        s.next_in = reinterpret_cast<const Bytef*>(payload.data());
        s.avail_in = static_cast<uInt>(payload.size());
        s.next_out = reinterpret_cast<Bytef*>(plain.data());
        s.avail_out = static_cast<uInt>(room);
        const int status = inflate(&s, Z_FINISH);
        if (status == Z_STREAM_END) {
            if (s.avail_in != 0 || s.total_out != claim) return std::nullopt;
            return plain;
        }
        // A full buffer is the one failure more room can mend; a truncated stream stops with room
        // to spare, a bad one with an error.
        if (status != Z_BUF_ERROR || s.avail_out != 0 || room == claim) return std::nullopt;
        room = std::min(claim, 2 * room);
    }
}

}  // namespace

void keccak_f1600(std::uint64_t a[25]) {
    for (std::uint64_t rc : keccak_round_constants) {
        std::uint64_t c[5], b[25];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
        }
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], rotations[x + 5 * y]);
        }
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
        }
        a[0] ^= rc;
    }
}

void shake128::update(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        lanes_[position_ / 8] ^= static_cast<std::uint64_t>(bytes[i]) << (8 * (position_ % 8));
        if (++position_ == rate) {
            keccak_f1600(lanes_);
            position_ = 0;
        }
    }
}

void shake128::squeeze(void* out, std::size_t count) {
    if (!squeezing_) {
        lanes_[position_ / 8] ^= std::uint64_t{0x1F} << (8 * (position_ % 8));
        lanes_[(rate - 1) / 8] ^= std::uint64_t{0x80} << (8 * ((rate - 1) % 8));
        squeezing_ = true;
        position_ = rate;  // the first byte wanted permutes first
    }
    auto* bytes = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        if (position_ == rate) {
            keccak_f1600(lanes_);
            position_ = 0;
        }
        bytes[i] = static_cast<unsigned char>(lanes_[position_ / 8] >> (8 * (position_ % 8)));
        ++position_;
    }
}

shake128::~shake128() { wipe(lanes_, sizeof lanes_); }

const seal_key& default_seal_key() { return built_in_seal_key; }

std::optional<seal_key> read_seal_key(const std::string& path, std::string& error) {
    return read_key_setting(path, seal_key_setting, built_in_seal_key, error);
}

const seal_key& configured_seal_key() {
    static const seal_key key = [] {
        std::string error;
        if (auto found = read_seal_key(default_settings_file_path(), error)) return *found;
        // The defaults file is the settings reader's to report; only an unusable key is ours.
        if (error.find(seal_key_setting) != std::string::npos)
            orv::say_line(std::cerr, "assets: ", error, "; the built-in seal key is used");
        return built_in_seal_key;
    }();
    return key;
}

void seal_keystream(const seal_key& key, const seal_nonce& nonce, char* bytes, std::size_t size) {
    unsigned char message[48];
    std::copy(key.begin(), key.end(), message);
    std::copy(nonce.begin(), nonce.end(), message + 32);
    shake128 sponge;
    sponge.update(message, sizeof message);
    wipe(message, sizeof message);
    unsigned char block[shake128::rate];
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(shake128::rate, size - done);
        sponge.squeeze(block, n);
        for (std::size_t j = 0; j < n; ++j) bytes[done + j] = static_cast<char>(bytes[done + j] ^ block[j]);
        done += n;
    }
    wipe(block, sizeof block);
}

bool is_sealed(const std::string& blob) {
    return blob.size() > 32 && std::string_view(blob).substr(0, sealed_blob_magic.size()) == sealed_blob_magic;
}

std::uint64_t unsealed_length(const std::string& blob) {
    return is_sealed(blob) ? read_le64(blob.data() + 9) : blob.size();
}

std::optional<std::string> unseal(std::string blob) { return unseal(std::move(blob), configured_seal_key()); }

std::optional<std::string> unseal(std::string blob, const seal_key& key) try {
    if (!is_sealed(blob)) return blob;
    const auto flags = static_cast<std::uint8_t>(blob[8]);
    const std::uint64_t plain_length = read_le64(blob.data() + 9);
    if (plain_length > sealed_max_plain_length) return std::nullopt;
    seal_nonce nonce;
    std::copy(blob.begin() + 17, blob.begin() + 33, reinterpret_cast<char*>(nonce.data()));

    std::string payload = std::move(blob);
    payload.erase(0, sealed_header_size);
    if (!payload.empty()) seal_keystream(key, nonce, payload.data(), payload.size());

    if (flags & sealed_flag_compressed) {
        // Compressed blobs have always been held below 2^31 on both sides (the writer keeps to it).
        constexpr std::uint64_t length_limit = std::uint64_t{1} << 31;
        if (plain_length >= length_limit || payload.size() >= length_limit) return std::nullopt;
        if (plain_length > sealed_max_inflated_length(payload.size())) return std::nullopt;
        return inflate_exactly(payload, static_cast<std::size_t>(plain_length));
    }
    if (payload.size() != plain_length) return std::nullopt;
    return payload;
} catch (const std::bad_alloc&) {
    return std::nullopt;
}

}  // namespace quillmere
