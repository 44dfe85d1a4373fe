#pragma once
// The launcher's background levels for the sample content: a small valley with a hall, stones
// and trees around the point the launcher's camera looks at, in a summer and a winter dress,
// with their box-built models. Paths are relative to the folder beside the programs.
#include <map>
#include <string>

namespace quillmere::tools {

// "levels/stages/launcher.json", "levels/stages/launcher_winter.json" and their models.
std::map<std::string, std::string> sample_stage_files();

}  // namespace quillmere::tools
