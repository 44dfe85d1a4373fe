#pragma once
// Sealing blobs and writing asset bundles: for the bundler program and for tests that need
// bundles made by code.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/sealed_blob.hpp"

namespace quillmere::tools {

struct seal_options {
    bool compress = true;
    // A fresh random nonce when empty.
    std::optional<seal_nonce> nonce;
};

// A sealed blob of the content: compressed with zlib first when asked (and when that makes it
// smaller), then enciphered with the key and nonce.
std::string seal_blob(std::string_view content, const seal_key& key, const seal_options& options = {});
// A blob with the header fields as given and the payload enciphered as stored, for blobs the
// sealer would never make (wrong lengths, odd flags, damaged streams).
std::string seal_raw(std::uint8_t flags, std::uint64_t plain_length, std::string_view payload, const seal_key& key,
                     const seal_nonce& nonce);
// A zlib stream of the bytes (the stored form when compression does not help).
std::string zlib_compress(std::string_view bytes);
// A zlib stream of `head`, `unit` repeated `count` times and `tail`, deflated as it is made, so
// it may stand for far more than fits in memory: repeated text deflates about 1,000-fold.
std::string zlib_repeated(std::string_view head, std::string_view unit, std::uint64_t count, std::string_view tail);

struct bundle_file {
    std::string path;     // stored exactly as given: "assets/characters/Wizard.gltf"
    std::string content;  // plain bytes
};

struct bundle_options {
    bool seal_directory = true;
    bool seal_files = true;
    bool compress = true;
};

// The whole bundle file. Files are stored in the given order, back to back. Throws
// std::invalid_argument for more files, a longer file or a longer directory than the game reads.
std::string build_bundle(const std::vector<bundle_file>& files, const seal_key& key, const bundle_options& options = {});
// A bundle around a directory given as it is stored (plain or sealed text) and a data area, for
// bundles the builder would refuse to make.
std::string bundle_from_parts(std::string_view stored_directory, std::string_view data_area);

// The files named by `paths` (relative to `root`): a file is one entry, a folder every regular
// file below it, each stored under its path relative to `root` with '/' separators. Sorted by
// path; throws std::runtime_error for a missing path, an unreadable file or a path that leaves
// the root.
std::vector<bundle_file> collect_bundle_files(const std::filesystem::path& root, const std::vector<std::string>& paths);

// Writes the bundle beside `target` and moves it over. Throws std::runtime_error on failure.
void write_bundle_file(const std::filesystem::path& target, const std::vector<bundle_file>& files, const seal_key& key,
                       const bundle_options& options = {});

}  // namespace quillmere::tools
