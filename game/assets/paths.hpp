#pragma once
// Where the program lives and where the player's settings are kept. The program's place is
// taken once, at the first call; the rest asks the system again at every call.
#include <filesystem>
#include <string>

namespace quillmere {

// The folder of the program file this process was started from (platform::program_path); the
// current folder when that cannot be had.
std::filesystem::path program_directory();
// Makes program_directory() the current folder, so that "assets", "levels" and "data.pak" are
// found beside the program. Failures are ignored.
void enter_program_directory();
// The per-user folder, created if missing: $APPDATA, else $XDG_CONFIG_HOME, else ~/.config (the
// program folder when none of them is known), then "quillmere". Every per-user file of the
// game (settings, sign-in token) lives here.
std::filesystem::path settings_folder();
std::string settings_file_path();          // settings_folder() / "settings.json"
std::string default_settings_file_path();  // program_directory() / "settings.default.json"

}  // namespace quillmere
