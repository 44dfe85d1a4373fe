/*
 * Packs bytes into base64 text, three bytes to four characters, and derives the URL form from that
 * result by swapping two characters and dropping the padding.
 */
#include "tools/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace quillmere::tools {

std::string base64(std::span<const std::uint8_t> bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // Here 0, 1 or 2 bytes are left. A lone 0x4D becomes 0x4D0000, whose top two sextets are 19
    // and 16, giving "TQ==".
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64url(std::string_view text) {
    std::string out = base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    // Padding stands only at the end, so trimming from the back removes all of it.
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

}  // namespace quillmere::tools
