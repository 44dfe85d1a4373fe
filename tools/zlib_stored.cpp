/*
 * Copies the input into blocks of at most 65535 bytes, each behind a five-byte header, then
 * appends a checksum taken over the whole input.
 */
#include "tools/zlib_stored.hpp"

#include <algorithm>
#include <cstdint>

namespace quillmere::tools {

std::string zlib_stored(std::string_view bytes) {
    std::string out("\x78\x01", 2);
    std::size_t done = 0;
    // The test comes last so that empty input still gets one final block, of length 0; 70000 bytes
    // give blocks of 65535 and 4465.
    do {
        const std::size_t n = std::min<std::size_t>(65535, bytes.size() - done);
        const bool last = done + n == bytes.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(bytes.substr(done, n));
        done += n;
    } while (done < bytes.size());
    std::uint32_t a = 1, b = 0;
    for (const unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const std::uint32_t sum = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((sum >> shift) & 0xFF);
    return out;
}

}  // namespace quillmere::tools
