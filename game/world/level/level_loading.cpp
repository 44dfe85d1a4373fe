/*
 * Turns a level file into a whole level or only its gate. Both paths fetch the text with
 * read_game_data and parse it strictly, but they differ on failure: the whole level throws, while
 * the gate of a file that cannot be fetched or parsed is the default one with found left false.
 * The named variants first pass the name through level_file_path and treat a refusal like a
 * missing file.
 */
#include "game/world/level/level_loading.hpp"

#include <exception>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "game/assets/game_data.hpp"
#include "game/world/level/level_paths.hpp"
#include "game/world/level/level_reader.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// Strict: nothing but white space after the value, no comments.
json parse_level_text(const std::string& text) { return parse_game_data(text, true, max_level_values); }

}  // namespace

level load_level(const std::string& path) {
    const auto text = read_game_data(path);
    if (!text) throw std::runtime_error("could not open level " + path);
    try {
        return level_from_json(parse_level_text(*text));
    } catch (const std::exception& e) {
        // Errors from level_from_json are wrapped here too, so a level in too new a format also
        // reports as one that could not be parsed.
        throw std::runtime_error("could not parse level " + path + ": " + e.what());
    }
}

level_gate peek_level_gate(const std::string& path) {
    level_gate gate;
    const auto text = read_game_data(path);
    if (!text) return gate;
    json document;
    try {
        document = parse_level_text(*text);
    } catch (const std::exception&) {
        return gate;
    }
    gate.found = true;
    if (!document.is_object()) {
        // Raises the library's own type error 306, as its value() lookup does.
        gate.min_level = document.value("min_level", 1);
        return gate;
    }
    const auto min_level = document.find("min_level");
    if (min_level != document.end()) {
        // Anything but a number or a boolean raises the library's type error 302.
        if (!min_level->is_number() && !min_level->is_boolean()) gate.min_level = min_level->get<std::int32_t>();
        // Goes through the same conversion as the full reader, so both agree on odd values: 12.7
        // becomes 12 and true becomes 1.
        gate.min_level = json_value_or(document, "min_level", std::int32_t{1});
    }
    const auto factions = document.find("factions");
    if (factions != document.end() && factions->is_array()) {
        for (const json& e : *factions) {
            if (e.is_string()) gate.factions.push_back(e.get<std::string>());
        }
    }
    return gate;
}

level load_level_named(const std::string& name) {
    const auto path = level_file_path(name);
    // The refused name may hold control characters, hence printable; the wording matches
    // load_level's own message for a missing file.
    if (!path) throw std::runtime_error("could not open level levels/" + printable(name) + ".json");
    return load_level(*path);
}

level_gate peek_level_gate_named(const std::string& name) {
    const auto path = level_file_path(name);
    if (!path) return {};
    return peek_level_gate(*path);
}

}  // namespace quillmere
