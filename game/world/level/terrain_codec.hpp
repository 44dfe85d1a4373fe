#pragma once
// Sculpted and painted ground as text: heights quantised to 16 bits between their lowest and
// highest value (least significant byte first), and bytes in standard base64.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Skips every character outside the alphabet ("=", white space, high bytes); padding is never
// required and leftover bits are dropped, so any text decodes.
std::vector<std::uint8_t> decode_base64(std::string_view text);
// Standard alphabet with "=" padding, no line breaks.
std::string encode_base64(const std::vector<std::uint8_t>& bytes);

// One height per complete byte pair: low + (high - low) x q / 65535.
std::vector<float> decode_heightmap(std::string_view data, float low, float high);
// The text, with the bounds used stored in low and high (0 and 0 for no heights).
std::string encode_heightmap(const std::vector<float>& heights, float& low, float& high);

}  // namespace quillmere
