#pragma once
// What the launcher program does around its screen: clears left-overs of older releases from
// the program folder and starts the game program.
#include <array>
#include <filesystem>
#include <string_view>

#include "platform/folder_lock.hpp"

namespace quillmere::launcher {

// The game program's file in the program folder.
inline constexpr const char* game_program_name = "quillmere-online";

// Older releases' program files (the Windows ones and the launcher this platform's updater set
// aside), removed in this order at start. Never this platform's own programs.
inline constexpr std::array<std::string_view, 5> leftover_names = {
    "Quillmere Launcher.exe.old", "quillmere-online.exe", "quillmere-launcher.exe", "quillmere-launcher.exe.old",
    "quillmere-launcher.old"};

// Removes each left-over that is a file, a symbolic link or an empty folder; every error is
// ignored (a non-empty folder stays).
void remove_leftovers(const std::filesystem::path& program_folder);

// Starts the game program from the program folder with no arguments, that folder as its current
// folder, and does not wait for it. True once it runs. The launcher's lock on the folder, when
// held, is turned shared first, so the game can take its own shared lock at once.
bool start_game(const std::filesystem::path& program_folder, platform::folder_lock& folder_lock);

// The winter flag for today's local date.
bool winter_today();

}  // namespace quillmere::launcher
