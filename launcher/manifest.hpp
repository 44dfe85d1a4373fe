#pragma once
// The release manifest and the installed-files record: one JSON format for both. Readers turn
// every error into an empty result and never throw.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/update_left.hpp"

namespace quillmere::launcher {

struct file_entry {
    std::string path;    // relative to the program folder, '/'-separated; passes is_safe_path
    std::uint64_t size = 0;
    std::string sha256;  // 64 characters

    friend bool operator==(const file_entry&, const file_entry&) = default;
};

struct manifest {
    std::string version;
    std::vector<file_entry> files;

    friend bool operator==(const manifest&, const manifest&) = default;
};

// Names the updater keeps for itself in the program folder (the game looks at the first two).
inline constexpr std::string_view record_name = installed_record_name;
inline constexpr std::string_view record_new_name = "installed.json.new";
inline constexpr std::string_view staging_name = update_staging_name;
// This platform's programs: files of the release, made executable, never folders.
inline constexpr std::array<std::string_view, 2> program_names = {"quillmere-online", "quillmere-launcher"};
inline constexpr std::uint64_t max_record_bytes = max_installed_record_bytes;
// The longest name of one file or folder, in bytes, that a file system here takes (NAME_MAX).
inline constexpr std::size_t max_name_bytes = 255;

// Whether the text may name a file inside the program folder: not empty, relative, no ':',
// no '\\', no NUL, no empty, "." or ".." component, no trailing '/', and nothing the launcher
// keeps for itself, whatever its case: not the record or its ".new", nothing in the staging
// folder or in a folder of those names, no left-over the launcher deletes at start, and nothing
// inside a folder named as one of the programs. Every name the launcher writes under while it
// updates lies in the staging folder, so no other name is kept from a release.
bool is_safe_path(std::string_view path);

// The first name of the path (a folder's or the file's own) longer than `most` bytes.
std::optional<std::string_view> first_name_longer_than(std::string_view path, std::size_t most);

// Exactly 64 hexadecimal characters (either case): only such a digest may name a staged object
// or an address on the website.
bool is_digest(std::string_view text);

// Empty when the text is not a manifest, or when it cannot be installed whole: one entry's path
// is unsafe or has a name longer than `max_name_bytes`, its digest is not 64 hexadecimal
// characters, or, with case folded, it names another entry's path or folder. With `why`, the
// reason a release list that reads as JSON cannot be installed, in the player's words (empty for
// a text that is no release list at all).
std::optional<manifest> parse_manifest(std::string_view json_text);
std::optional<manifest> parse_manifest(std::string_view json_text, std::string* why);

// The record in `dir`, or an empty manifest when it is missing, unreadable or broken.
manifest read_installed(const std::filesystem::path& dir);

// Pretty-printed with one space per level, keys in order, UTF-8 unescaped, no final newline.
std::string manifest_to_json(const manifest& m);

}  // namespace quillmere::launcher
