#pragma once
// Limits for JSON from outside, checked before the parser builds anything. The parser, and the
// document's copies and destructor, recurse once per level: text nested deeper than any real file
// would overflow the stack. And a document costs far more than its text: an empty object of three
// bytes is about 100 bytes parsed, a record a reader keeps for it hundreds more.
#include <cstddef>
#include <limits>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orv {

inline constexpr std::size_t max_json_depth = 128;
// The most values is each reader's own, sized from what its document and records make of a
// value: game/assets/game_data.hpp for the data files, engine/model/gltf_reader.hpp for models.

struct json_extent {
    std::size_t depth = 0;   // the deepest nesting of arrays and objects
    std::size_t values = 0;  // at most this many values: one, and one more per bracket opened and comma
};

// The extent of the text, brackets and commas inside strings skipped. Cheap and not a validator:
// it runs before the parser, which judges the rest.
json_extent json_extent_of(std::string_view text);
std::size_t json_depth(std::string_view text);

// nlohmann::json::parse, refusing text deeper than max_json_depth, or holding more than
// `max_values` values, before any document is built: it throws a json::exception (so every
// reader's usual catch reports it like any other parse failure), or with `allow_exceptions` false
// gives a discarded value.
nlohmann::json parse_json(std::string_view text, bool allow_exceptions = true,
                          std::size_t max_values = std::numeric_limits<std::size_t>::max());

}  // namespace orv
