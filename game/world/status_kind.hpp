#pragma once
// The fifteen kinds of timed status effect, their names and the harmful and periodic sets.
#include <array>
#include <cstdint>
#include <string>

namespace quillmere {

enum class status_kind : std::uint8_t {
    ward = 0,
    might = 1,
    frailty = 2,
    renewal = 3,
    affliction = 4,
    hobbled = 5,
    hastened = 6,
    stunned = 7,
    hidden = 8,
    seeing = 9,
    unfaltering = 10,
    evasive = 11,
    encased = 12,
    guarded = 13,
    taunted = 14,
};

inline constexpr std::size_t status_kind_count = 15;

inline constexpr std::array<const char*, status_kind_count> status_kind_names = {
    "ward",   "might",       "frailty", "renewal", "affliction", "hobbled", "hastened", "stunned",
    "hidden", "seeing", "unfaltering", "evasive", "encased",    "guarded", "taunted",
};

// Unknown values read as "ward" so that a name is always at hand for drawing.
inline const char* status_kind_name(status_kind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < status_kind_count ? status_kind_names[index] : status_kind_names[0];
}

// Exact, case-sensitive; the output stays untouched when the name is unknown.
inline bool parse_status_kind(const std::string& name, status_kind& out) {
    for (std::size_t i = 0; i < status_kind_count; ++i) {
        if (name == status_kind_names[i]) {
            out = static_cast<status_kind>(i);
            return true;
        }
    }
    return false;
}

// Bits 2, 4, 5, 7, 12 and 14: frailty, affliction, hobbled, stunned, encased, taunted.
inline constexpr std::uint32_t harmful_status_mask = 0x50B4;

inline bool is_harmful_status(status_kind kind) {
    const auto index = static_cast<std::uint32_t>(kind);
    return index < status_kind_count && ((harmful_status_mask >> index) & 1u) != 0;
}

inline bool is_periodic_status(status_kind kind) {
    return kind == status_kind::renewal || kind == status_kind::affliction;
}

}  // namespace quillmere
