#include "engine/core/json_depth.hpp"

#include <algorithm>

namespace orv {

std::size_t json_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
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
