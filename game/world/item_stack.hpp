#pragma once
// One bag or worn slot: an item id with its count, upgrade level and bound flag.
#include <cstdint>
#include <string>

namespace quillmere {

struct item_stack {
    std::string id;
    std::int32_t count = 0;
    std::uint8_t level = 0;
    std::uint8_t bound = 0;

    bool empty() const { return id.empty() || count <= 0; }

    void clear() {
        id.clear();
        count = 0;
        level = 0;
        bound = 0;
    }

    // Stacks that match may be merged.
    bool matches(const item_stack& other) const {
        return id == other.id && level == other.level && bound == other.bound;
    }
};

}  // namespace quillmere
