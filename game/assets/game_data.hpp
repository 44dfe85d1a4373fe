#pragma once
// The one read path of the game: asset files through the installed asset source (or the disk),
// and game data through the data pack first, then the asset road. Any thread may call these.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quillmere {

// A provider of the game's files (the sealed bundles). Operations may run on several threads at
// once, with no lock of this module held.
class asset_source {
public:
    virtual ~asset_source() = default;
    virtual std::optional<std::string> read(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Every file below the folder, sorted byte-wise, each as folder + "/" + relative path.
    virtual std::vector<std::string> list(const std::string& folder) = 0;
};

// Installs the source (pass it with std::move); an empty pointer goes back to the disk.
void set_asset_source(std::shared_ptr<asset_source> source);

std::optional<std::string> read_asset(const std::string& path);
bool asset_exists(const std::string& path);
std::vector<std::string> list_asset_folder(const std::string& folder);

// The pack entry for the name when a pack is loaded and holds it; else read_asset(name).
std::optional<std::string> read_game_data(const std::string& name);
// The most values a data file may hold, counted before parsing, each reader's from what its
// document (about 100 bytes a value) and its records make of a value at most (bench_game_data):
// a level of empty monster slots about 430 bytes a value, so a level at the cap takes 170 MB, and
// 400 MB read from a bundle with the longest text a stored file may hold; the largest honest
// level (every list at the world builder's bound, every slot with all its drops:
// tools::make_full_level) holds 295,036. The catalogues (items, skills, quests, looks, skins, the
// store, the news) take at most about 510 bytes a value, and hold under 8,000 in the game's own
// content.
inline constexpr std::size_t max_level_values = std::size_t{3} << 17;
inline constexpr std::size_t max_data_file_values = std::size_t{1} << 18;
// The document of a JSON data file as every reader of the game's own files parses it: text of
// more than `max_values` values (or nested too deep) is refused before parsing, so that no file
// makes a reader's document and records outgrow the memory a reader may take. Refusals are
// parse failures: a json::exception, or a discarded value with `allow_exceptions` false.
nlohmann::json parse_game_data(std::string_view text, bool allow_exceptions = true,
                               std::size_t max_values = max_data_file_values);
bool data_pack_loaded();

// The disk alone. Only regular files are read or listed.
std::optional<std::string> read_disk_file(const std::string& path);
std::vector<std::string> list_disk_folder(const std::string& folder);

// The form in which names are stored in, and looked up in, the data pack: lexically normalised
// with '/' and '\' both separating, '/' written, no leading "./".
std::string pack_key(const std::string& name);

// The pack table and its loaded flag, held while the object lives (the pack mutex). Do not call
// read_game_data, data_pack_loaded or install_pack_table while holding one.
class locked_pack {
public:
    locked_pack();
    bool loaded() const;
    const std::map<std::string, std::string>& table() const;

private:
    std::unique_lock<std::mutex> lock_;
};

// Replaces the pack table as a whole and marks the pack loaded.
void install_pack_table(std::map<std::string, std::string> table);

}  // namespace quillmere
