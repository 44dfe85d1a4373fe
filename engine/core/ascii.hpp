#pragma once

#include <string>
#include <string_view>

namespace orv {

// ASCII case folding only, whatever the locale: file names, header keys and host names compare so.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace orv
