#pragma once
// One entry of a monster slot's drop table, as the level reader fills it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmere {

// The most entries a monster slot keeps; the reader ignores the rest.
inline constexpr std::size_t max_level_drops = 10;

struct level_drop {
    std::string item;      // an item id or a rarity tag such as "@rare"
    float chance = 0.1f;   // 0..1
    std::int32_t least = 1;
    std::int32_t most = 1;
    std::int32_t level = 0;  // upgrade level of the dropped stack
};

}  // namespace quillmere
