#pragma once

#include <cstdint>

namespace quillmere {

// An unsigned 64-bit value stored least significant byte first, as our pack formats keep lengths.
inline std::uint64_t read_le64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

}  // namespace quillmere
