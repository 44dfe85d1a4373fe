#pragma once
// Reading level files through the game's data read path: the whole level, or only the gate that
// decides who may enter it.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/level/level.hpp"

namespace quillmere {

struct level_gate {
    std::vector<std::string> factions;  // empty admits every side
    std::int32_t min_level = 1;
    bool found = false;  // the file was read and parsed
};

// Throws std::runtime_error "could not open level <path>" or "could not parse level <path>: ...".
level load_level(const std::string& path);
// Never fails for a missing, unreadable or unparsable file (the default gate); a top level that
// is not an object, or a "min_level" that is no number, raises the JSON library's type error.
level_gate peek_level_gate(const std::string& path);

// The same by level name (a portal's target or a name from the server), through
// level_file_path: a refused name loads as a missing file would.
level load_level_named(const std::string& name);
level_gate peek_level_gate_named(const std::string& name);

}  // namespace quillmere
