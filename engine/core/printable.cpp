/*
 * Walks the text once from the front: a helper measures the UTF-8 sequence at the current byte,
 * then that sequence is copied whole or replaced by a single '?'.
 */
#include "engine/core/printable.hpp"

#include <cstddef>
#include <cstdint>

namespace orv {

namespace {

// Length of the well-formed UTF-8 sequence starting at `at` (1 to 4), or 0 when it is not one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // bounds of the second byte, which rule out overlong forms and surrogates
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // A second byte of 0x90 after 0xF4 would mean U+110000, past Unicode's last code point,
        // U+10FFFF.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Tested before any later byte is read: a lone 0xE2 at the end leaves 1 byte of 3, so the
    // answer is 0.
    if (text.size() - at < length) {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequence_length(text, at);
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (length == 0) {
            // Only one byte is passed, so good text after a bad lead survives: 0xE2 then 'A' gives
            // "?A".
            out += '?';
            ++at;
            continue;
        }
        const bool c0_or_del = length == 1 && (lead < 0x20 || lead == 0x7F);
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F; 0xC2 0xA0, the no-break space, is kept.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0;
        if (c0_or_del || c1) {
            out += '?';
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace orv
