#pragma once
// The ciphered data pack ("data.pak"): the game's data files in one file, each entry enciphered
// with a SHA-256 keystream that depends on the key and the entry's name.
//
// Layout (little-endian, no padding): "QMPACK01", uint32 count (at most 100,000), then count
// directory entries {uint16 name length, name bytes, uint64 offset, uint64 size}, then the data
// area; offsets count from the first byte after the directory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

using data_pack_key = std::array<std::uint8_t, 32>;

inline constexpr std::string_view data_pack_magic = "QMPACK01";
inline constexpr std::uint32_t data_pack_max_entries = 100000;
// The most bytes the entries of a pack of `file_length` bytes may name together (of two entries
// with one name only the later counts). A packer stores each entry once; each entry is
// deciphered and held on its own, so many names on one range would cost far more than the file.
constexpr std::uint64_t data_pack_max_content(std::uint64_t file_length) { return 2 * file_length; }
// The setting in the defaults file beside the program (and given to the packer) that holds the
// key as 64 hexadecimal digits.
inline constexpr const char* data_pack_key_setting = "data_pack_key";

// The key used when no setting names one.
const data_pack_key& default_data_pack_key();

// 64 hexadecimal digits (either case) to a key; empty for anything else.
std::optional<data_pack_key> parse_data_pack_key(std::string_view hex);
std::string data_pack_key_hex(const data_pack_key& key);

// A key held as 64 hexadecimal digits under `setting` in the settings file at `path`: `fallback`
// when the file is absent or has no such setting. Empty, with `error` set, when the file cannot be
// read or parsed, or the setting is not 64 hexadecimal digits.
std::optional<data_pack_key> read_key_setting(const std::string& path, const char* setting,
                                              const data_pack_key& fallback, std::string& error);

// The key from the settings file at `path`: the default key when the file is absent or has no
// such setting. Empty, with `error` set, when the file cannot be read or parsed, or the setting
// is not 64 hexadecimal digits.
std::optional<data_pack_key> read_data_pack_key(const std::string& path, std::string& error);

// The key for this program: from settings.default.json beside the program, or the default key
// (with one "assets: " line on the error stream when that file's setting is unusable).
data_pack_key configured_data_pack_key();

// Enciphers or deciphers (the same operation) `size` bytes of the entry `name` in place.
void data_pack_cipher(const data_pack_key& key, std::string_view name, char* bytes, std::size_t size);

// Reads, checks and deciphers the pack and installs its table as a whole (read_game_data then
// answers from it). Entries may share ranges, up to data_pack_max_content in all. On any failure
// returns false and leaves the earlier table as it was. Logs nothing. The one-argument form uses
// configured_data_pack_key().
bool load_data_pack(const std::string& path);
bool load_data_pack(const std::string& path, const data_pack_key& key);

}  // namespace quillmere
