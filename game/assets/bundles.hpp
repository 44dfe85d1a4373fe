#pragma once
// Asset bundles ("*.qma"): many asset files packed into one, each stored as a sealed blob (or
// plain), served to both the game's read path and the engine's file layer. Paths no bundle holds
// are answered from the disk.
//
// Layout (little-endian): magic 8B 'Q' 'M' 'B' 'N' 'D' 'L' 01, uint64 directory length D (at
// most 256 MiB), the directory (a sealed blob or plain text, at most 4 MiB unsealed) holding the
// JSON object {"files": [[path, offset, size], ...]} (at most 65,536 files), then the data area
// (each file at most 64 MiB unsealed); offsets count from 16 + D. Paths are relative to the folder
// that holds the mounted folder ("assets/characters/Wizard.gltf").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/assets/sealed_blob.hpp"

namespace quillmere {

inline constexpr std::string_view bundle_magic{"\x8bQMBNDL\x01", 8};
inline constexpr std::size_t bundle_header_size = 16;
inline constexpr std::uint64_t bundle_max_directory = std::uint64_t{256} << 20;
// The directory once unsealed, and the files it lists, at most: the game's own bundles list under
// a hundred files in a few kilobytes, and 65,536 files of ordinary paths take under 4 MiB. A
// sealed directory may inflate a thousandfold, so its plain length is checked before unsealing.
inline constexpr std::uint64_t bundle_max_directory_text = std::uint64_t{4} << 20;
inline constexpr std::size_t bundle_max_entries = 65536;
// One stored file once unsealed, at most: no reader keeps more than a 64 MiB music track, and the
// game's own files are under 400 KB. A compressed file may inflate a thousandfold, so a longer
// one is refused, before anything is made for it, as a file that does not unseal.
inline constexpr std::uint64_t bundle_max_file_length = std::uint64_t{64} << 20;
inline constexpr std::string_view bundle_extension = ".qma";

// Mounts every ".qma" file directly in the folder (in byte order of their names, so a later name
// wins a path two bundles hold) and, when at least one stored file was indexed, installs them as
// the game's asset source and the engine's file source and returns true. A bundle that cannot be
// read is skipped with one "assets: " line on the error stream. The one-argument form unseals
// with configured_seal_key().
bool mount_bundles(const std::string& folder);
bool mount_bundles(const std::string& folder, const seal_key& key);
// Installs no source in either layer.
void unmount_bundles();

// The path made absolute against the current folder and lexically normal, with '/' separators
// and no trailing separator (except for the root itself); empty when it cannot be made absolute.
std::string normalise_path(const std::string& path);

// Whether a path stored in a bundle directory is safe to serve: not empty, relative, no '\' or
// zero byte, and no empty, "." or ".." segment.
bool is_safe_bundle_path(std::string_view path);

}  // namespace quillmere
