#pragma once
// The gates of the levels that portals lead to, read once per level name without loading the
// levels. A gate that cannot be read (a top level that is not an object, a "min_level" that is
// no number) is told in one red line and answers as the default gate.
#include <map>
#include <string>
#include <utility>

#include "game/world/level/level_loading.hpp"

namespace quillmere {

class level_gate_cache {
public:
    explicit level_gate_cache(std::string folder = "levels") : folder_(std::move(folder)) {}

    // The gate of <folder>/<name>.json; a refused name answers as a missing file.
    const level_gate& gate(const std::string& name);
    void clear() { gates_.clear(); }

private:
    std::string folder_;
    std::map<std::string, level_gate> gates_;
};

}  // namespace quillmere
