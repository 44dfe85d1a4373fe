#pragma once
// The manifest reader's rules over an already parsed JSON document. parse_manifest parses
// leaving out what the rules never look at; the fuzz target compares it with this over a plain
// parse, so the pruning can never change a result.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "launcher/manifest.hpp"

namespace quillmere::launcher {

std::optional<manifest> manifest_from_document(const nlohmann::json& doc);
// With the reason a list cannot be installed, as parse_manifest gives it.
std::optional<manifest> manifest_from_document(const nlohmann::json& doc, std::string* why);

}  // namespace quillmere::launcher
