#pragma once
// Writing data packs: for the packer program and for tests that need packs made by code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/data_pack.hpp"

namespace quillmere::tools {

struct pack_entry {
    std::string name;     // stored exactly as given
    std::string content;  // plain bytes
};

// The whole pack file. Entries are stored in the given order, back to back. Throws
// std::invalid_argument for more than 100,000 entries or a name longer than 65,535 bytes.
std::string build_data_pack(const std::vector<pack_entry>& entries, const data_pack_key& key);

// Low-level pieces, for packs that the builder would refuse to make (damaged or hostile ones).
std::string data_pack_header(std::uint32_t count);
void append_directory_entry(std::string& out, std::string_view name, std::uint64_t offset, std::uint64_t size);

// The files named by `paths` (relative to `root`, or absolute): a file is one entry, a folder
// every regular file below it. Each entry is named by pack_key of the path as given, so that
// read_game_data finds it ("assets/items/items.json"). Sorted by name; throws
// std::runtime_error for a missing path, an unreadable file or a name outside the root.
std::vector<pack_entry> collect_pack_entries(const std::filesystem::path& root, const std::vector<std::string>& paths);

// The game's data files below `root` as the game reads them: the five catalogue files of
// "assets" that exist and every ".json" file directly in "levels". Throws std::runtime_error, naming
// it, for one of them that cannot be looked at or a "levels" folder that cannot be listed.
std::vector<std::string> game_data_paths(const std::filesystem::path& root);

// Writes the pack beside `target` and moves it over. Throws std::runtime_error on failure.
void write_data_pack_file(const std::filesystem::path& target, const std::vector<pack_entry>& entries,
                          const data_pack_key& key);

}  // namespace quillmere::tools
