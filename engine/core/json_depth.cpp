/*
 * Scans JSON text once, byte by byte, to bound its nesting and value count, and hands it to the
 * parser only if both are within limits. The scan looks each byte up in a table built at compile
 * time and keeps just a few counters, so its own stack use doesn't grow with the nesting.
 */
#include "engine/core/json_depth.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace orv {

namespace {

// What a byte means to the scan outside strings; most bytes mean nothing.
enum : unsigned char { plain, quote, open, close, comma };

constexpr std::array<unsigned char, 256> byte_kinds = [] {
    // Zero-filled, and plain is the enumerator 0, so bytes not set below mean nothing.
    std::array<unsigned char, 256> kinds{};
    kinds[static_cast<unsigned char>('"')] = quote;
    kinds[static_cast<unsigned char>('{')] = open;
    kinds[static_cast<unsigned char>('[')] = open;
    kinds[static_cast<unsigned char>('}')] = close;
    kinds[static_cast<unsigned char>(']')] = close;
    kinds[static_cast<unsigned char>(',')] = comma;
    return kinds;
}();

// Thrown by parse_json for text it refuses before parsing.
class json_refused : public nlohmann::json::exception {
public:
    explicit json_refused(const std::string& why) : exception(101, why.c_str()) {}
};

}  // namespace

std::size_t json_depth(std::string_view text) { return json_extent_of(text).depth; }

json_extent json_extent_of(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t values = 1;
    // Read as unsigned, so that UTF-8 bytes above 127 index the table's upper half, not below its
    // start.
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
                // The bound check keeps a backslash that ends the text from moving past it.
                if (c == '\\' && at < end) ++at;
            }
            break;
        case open:
            deepest = std::max(deepest, ++depth);
            // [1,{"a":2}] gives 1, then 2, 3 and 4 at its bracket, comma and brace, with depth 2;
            // an empty [] counts as 2.
            ++values;
            break;
        case comma:
            ++values;
            break;
        default:
            // A stray closing bracket must not wrap the unsigned depth round.
            if (depth > 0) --depth;
            break;
        }
    }
    return {deepest, values};
}

nlohmann::json parse_json(std::string_view text, bool allow_exceptions, std::size_t max_values) {
    const json_extent extent = json_extent_of(text);
    std::string why;
    if (extent.depth > max_json_depth) {
        why = "JSON nests deeper than " + std::to_string(max_json_depth) + " levels";
    } else if (extent.values > max_values) {
        why = "JSON holds more than " + std::to_string(max_values) + " values";
    }
    if (why.empty()) return nlohmann::json::parse(text, nullptr, allow_exceptions);
    if (allow_exceptions) throw json_refused(why);
    return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace orv
