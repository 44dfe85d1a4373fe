#include "game/world/level/terrain_codec.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the alphabet.
constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}
constexpr auto values = make_values();

}  // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (const char c : text) {
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        // Only the low pending bits matter; masking keeps the shift from running off the top.
        accumulator = ((accumulator << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFFFu;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> pending) & 0xFFu));
        }
    }
    return out;
}

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t a = bytes[i];
        const std::uint32_t b = left > 1 ? bytes[i + 1] : 0;
        const std::uint32_t c = left > 2 ? bytes[i + 2] : 0;
        text.push_back(alphabet[a >> 2]);
        text.push_back(alphabet[((a & 3u) << 4) | (b >> 4)]);
        text.push_back(left > 1 ? alphabet[((b & 15u) << 2) | (c >> 6)] : '=');
        text.push_back(left > 2 ? alphabet[c & 63u] : '=');
    }
    return text;
}

std::vector<float> decode_heightmap(std::string_view data, float low, float high) {
    const std::vector<std::uint8_t> bytes = decode_base64(data);
    std::vector<float> heights;
    heights.reserve(bytes.size() / 2);
    const float span = high - low;
    // Bounds at the ends of the float range overflow the span; such heights are worked out in
    // double and held at the largest float so nothing infinite reaches the terrain.
    const bool wide = !std::isfinite(span);
    const double wide_span = static_cast<double>(high) - static_cast<double>(low);
    constexpr double top = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned q = bytes[i] + 256u * bytes[i + 1];
        if (wide) {
            const double h = static_cast<double>(q) / 65535.0 * wide_span + static_cast<double>(low);
            heights.push_back(static_cast<float>(std::clamp(h, -top, top)));
        } else {
            heights.push_back(static_cast<float>(q) / 65535.0f * span + low);
        }
    }
    return heights;
}

std::string encode_heightmap(const std::vector<float>& heights, float& low, float& high) {
    if (heights.empty()) {
        low = 0.0f;
        high = 0.0f;
        return {};
    }
    const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
    low = *lowest;
    high = *highest;
    const float range = std::max(high - low, 0.000001f);
    // Bounds at the ends of the float range overflow it: those heights are placed in double, as
    // the decoder reads them, or every one would land on the low end.
    const bool wide = !std::isfinite(range);
    const double wide_range = static_cast<double>(high) - static_cast<double>(low);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(heights.size() * 2);
    for (const float h : heights) {
        const float f = wide ? static_cast<float>((static_cast<double>(h) - static_cast<double>(low)) / wide_range)
                             : (h - low) / range;
        std::uint32_t q = 0;
        if (f > 1.0f) {
            q = 65535;
        } else if (f >= 0.0f) {
            q = static_cast<std::uint32_t>(std::lround(65535.0f * f));
        }
        bytes.push_back(static_cast<std::uint8_t>(q & 0xFFu));
        bytes.push_back(static_cast<std::uint8_t>(q >> 8));
    }
    return encode_base64(bytes);
}

}  // namespace quillmere
