/*
 * Mixes a byte range and a seed into 64 bits, taking whole eight-byte blocks first, then up to
 * seven leftover bytes, then a closing scramble.
 */
#include "game/world/murmur_hash.hpp"

namespace quillmere {

std::uint64_t murmur_hash_64a(const void* key, std::size_t length, std::uint64_t seed) {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    const auto* bytes = static_cast<const std::uint8_t*>(key);

    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(length) * m);
    const std::size_t blocks = length / 8;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t k = 0;
        // Counting down puts byte 7 in the top bits, whatever the machine's own byte order.
        for (int i = 7; i >= 0; --i) k = (k << 8) | bytes[b * 8 + static_cast<std::size_t>(i)];
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }

    const std::uint8_t* tail = bytes + blocks * 8;
    const std::size_t rest = length & 7;
    if (rest != 0) {
        // Byte i lands at bit 8 * i, so three leftover bytes touch only the low 24 bits.
        for (std::size_t i = rest; i-- > 0;) h ^= static_cast<std::uint64_t>(tail[i]) << (8 * i);
        h *= m;
    }

    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}  // namespace quillmere
