/*
 * Answers a level's gate by name, reading its file at the first question and keeping the answer,
 * failed and missing ones included, until clear() empties the map.
 */
#include "game/world/level/level_gate_cache.hpp"

#include <exception>

#include "engine/core/log.hpp"
#include "game/world/level/level_paths.hpp"

namespace quillmere {

const level_gate& level_gate_cache::gate(const std::string& name) {
    if (const auto found = gates_.find(name); found != gates_.end()) return found->second;
    level_gate read;
    try {
        if (is_safe_level_name(name)) read = peek_level_gate(folder_ + "/" + name + ".json");
    } catch (const std::exception& e) {
        orv::log_error("level:", printable(name), "has a gate that cannot be read:", printable(e.what()));
        read = level_gate{};
    }
    // References into a std::map outlive later insertions, so a caller may keep one until clear().
    return gates_.emplace(name, std::move(read)).first->second;
}

}  // namespace quillmere
