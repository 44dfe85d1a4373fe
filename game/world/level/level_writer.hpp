#pragma once
// The reader's counterpart: a level record as the level file's JSON document, and saving it by
// way of a ".tmp" file beside the target.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/replace_file.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/level/level.hpp"

namespace quillmere {

nlohmann::json level_to_json(const level& level);
nlohmann::json terrain_noise_to_json(const orv::terrain_noise& noise);
// Drops with an empty item are left out.
nlohmann::json drops_to_json(const std::vector<level_drop>& drops);

// Throws std::runtime_error "could not write level <path>.tmp" (also, naming it, for a sculpted
// height or a vector's number that is not finite: neither could be read back), "could not replace
// level <path>: ...",
// and lets the library's error for text that is not UTF-8 pass. After a failure the target is
// as it was.
void write_level(const level& level, const std::string& path,
                 const orv::files::write_ops& ops = orv::files::write_ops::system());

}  // namespace quillmere
