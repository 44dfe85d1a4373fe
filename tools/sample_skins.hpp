#pragma once
// The sample skins that give the hero another body: a catalogue entry each, with the body models
// for both sides, so a hero wearing one is dressed in it whatever the calling. Paths are relative
// to the folder beside the programs.
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quillmere::tools {

// A skin every calling may wear, with its own body on each side.
inline constexpr const char* sample_body_skin = "gilded_warden";

// The entries for assets/skins/catalog.json.
nlohmann::json sample_body_skins();
// Their body models, "assets/characters/skins/...".
std::map<std::string, std::string> sample_skin_files();

}  // namespace quillmere::tools
