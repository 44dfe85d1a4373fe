#pragma once
// MurmurHash64A: the 64-bit hash that mixes a creature kind's name into its loot seed.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere {

// Blocks are read as little-endian 64-bit words, so the value is the same on every machine.
std::uint64_t murmur_hash_64a(const void* key, std::size_t length, std::uint64_t seed);

inline std::uint64_t murmur_hash_64a(std::string_view text, std::uint64_t seed) {
    return murmur_hash_64a(text.data(), text.size(), seed);
}

}  // namespace quillmere
