#pragma once
// Base64 for the fixture makers (data URIs) and the demo world's sign-in tokens.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::tools {

// Standard alphabet, padded with '='.
std::string base64(std::span<const std::uint8_t> bytes);
// URL alphabet ('-', '_'), no padding, as in compact web tokens.
std::string base64url(std::string_view text);

}  // namespace quillmere::tools
