#pragma once
// The game-data manifest: the data files this program has, each with its SHA-256, as the server
// wants them in the hello message. From the data pack when one is loaded, else from the disk
// through a digest cache kept by size and modification time.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

struct data_file_hash {
    std::string name;    // "assets/items/items.json", "levels/town.json"
    std::string sha256;  // lower-case hex of the plain content

    friend bool operator==(const data_file_hash&, const data_file_hash&) = default;
};

// Sorted by name. With a loaded pack: every pack entry. Otherwise the five catalogue files of the
// content folder that exist and every ".json" file directly in the levels folder, named under the
// fixed prefixes "assets/" and "levels/".
std::vector<data_file_hash> game_data_manifest(const std::string& content_folder, const std::string& levels_folder);

// The file's digest, hashed again only when its size or modification time changed since the last
// call for the same path. Empty when the file is missing, not a file, or unreadable.
std::optional<std::string> cached_file_digest(const std::filesystem::path& path);

// The first name of `first` that `second` lacks or holds with another digest.
std::optional<std::string> first_manifest_mismatch(const std::vector<data_file_hash>& first,
                                                   const std::vector<data_file_hash>& second);

}  // namespace quillmere
