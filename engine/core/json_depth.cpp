#include "engine/core/json_depth.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace orv {

namespace {

// What a byte means to the scan outside strings; most bytes mean nothing.
enum : unsigned char { plain, quote, open, close };

constexpr std::array<unsigned char, 256> byte_kinds = [] {
    std::array<unsigned char, 256> kinds{};
    kinds[static_cast<unsigned char>('"')] = quote;
    kinds[static_cast<unsigned char>('{')] = open;
    kinds[static_cast<unsigned char>('[')] = open;
    kinds[static_cast<unsigned char>('}')] = close;
    kinds[static_cast<unsigned char>(']')] = close;
    return kinds;
}();

// Thrown by parse_json for text nested deeper than max_json_depth.
class json_too_deep : public nlohmann::json::exception {
public:
    json_too_deep();
};

}  // namespace

std::size_t json_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    while (at < end) {
        switch (byte_kinds[*at++]) {
        case plain:
            break;
        case quote:
            // Inside a string only a quote (which ends it) and a backslash (which escapes the
            // next byte) count.
            while (at < end) {
                const unsigned char c = *at++;
                if (c == '"') break;
                if (c == '\\' && at < end) ++at;
            }
            break;
        case open:
            deepest = std::max(deepest, ++depth);
            break;
        default:
            if (depth > 0) --depth;
            break;
        }
    }
    return deepest;
}

json_too_deep::json_too_deep() : exception(101, "JSON nests deeper than 128 levels") {}

nlohmann::json parse_json(std::string_view text, bool allow_exceptions) {
    if (json_depth(text) > max_json_depth) {
        if (allow_exceptions) throw json_too_deep();
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(text, nullptr, allow_exceptions);
}

}  // namespace orv
