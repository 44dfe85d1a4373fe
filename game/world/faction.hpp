#pragma once
// The sides a unit can stand on: the two player sides and the creatures.
#include <cstdint>
#include <string>

namespace quillmere {

enum class faction : std::int32_t {
    humans = 0,
    smorcs = 1,
    monsters = 2,
};

inline const char* faction_name(faction side) {
    switch (side) {
        case faction::humans: return "humans";
        case faction::smorcs: return "smorcs";
        default: return "monsters";
    }
}

// Exact, case-sensitive; the output stays untouched when the text is unknown.
inline bool parse_faction(const std::string& text, faction& out) {
    if (text == "humans") {
        out = faction::humans;
    } else if (text == "smorcs") {
        out = faction::smorcs;
    } else if (text == "monsters") {
        out = faction::monsters;
    } else {
        return false;
    }
    return true;
}

// Compared unsigned, so a stray negative value is never a player side.
inline bool is_player_faction(faction side) {
    return static_cast<std::uint32_t>(side) <= 1u;
}

}  // namespace quillmere
