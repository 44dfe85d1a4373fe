#pragma once
// Names and paths that come from level files or the server, checked before they become file
// paths: a level name must not leave the levels folder, an asset path not the asset root.
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/printable.hpp"

namespace quillmere {

// Refuses an empty name, an absolute or drive path, a ".." segment, '\', NUL and other control
// characters; dots, spaces and any UTF-8 are fine.
bool is_safe_level_name(std::string_view name);
// "levels/" + name + ".json", or nothing for a refused name.
std::optional<std::string> level_file_path(std::string_view name);

// Whether the path, joined to an asset root, stays below that root after lexical normalisation
// ('\' counts as a separator too): relative, no NUL, never climbing above its start.
bool stays_under_asset_root(std::string_view path);

// Log lines carry level text through the engine's one printable form.
using orv::printable;

}  // namespace quillmere
