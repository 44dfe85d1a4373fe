#pragma once
// A nesting limit for JSON from outside. The parser, and the document's copies and destructor,
// recurse once per level: text nested deeper than any real file would overflow the stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orv {

inline constexpr std::size_t max_json_depth = 128;

// The deepest nesting of arrays and objects in the text, brackets inside strings skipped. Cheap
// and not a validator: it runs before the parser, which judges the rest.
std::size_t json_depth(std::string_view text);

// nlohmann::json::parse, refusing text deeper than max_json_depth before any document is built:
// it throws a json::exception (so every reader's usual catch reports it like any other parse
// failure), or with `allow_exceptions` false gives a discarded value.
nlohmann::json parse_json(std::string_view text, bool allow_exceptions = true);

}  // namespace orv
