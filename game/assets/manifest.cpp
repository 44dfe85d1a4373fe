/*
 * Lists the game's data files with a SHA-256 digest for each and compares two such lists. With a
 * pack loaded the digests are computed from its plain contents in memory; otherwise files on disk
 * are hashed, and a cache spares those whose size and write time are unchanged. The cache has no
 * mutex of its own and borrows the pack lock, which callers take before the helper that uses the
 * cache runs.
 */
#include "game/assets/manifest.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>

#include "game/assets/game_data.hpp"
#include "game/assets/sha256.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

struct cached_digest {
    std::int64_t size = 0;
    std::int64_t written = 0;
    std::string digest;
};

// Touched only while the pack lock is held.
std::map<std::string, cached_digest>& digest_cache() {
    static std::map<std::string, cached_digest> cache;
    return cache;
}

constexpr const char* data_files[] = {"items/items.json", "skills/skills.json", "characters/looks.json",
                                      "skins/catalog.json", "quests/quests.json"};

std::string hex_of(const std::string& bytes) {
    sha256 h;
    h.init();
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

// The caller holds the pack lock.
std::optional<std::string> digest_with_lock_held(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    std::error_code time_ec;
    // Taken before the bytes are read: if the file is written in between, the cache keeps the
    // older time and the next call hashes again.
    const auto written = fs::last_write_time(path, time_ec).time_since_epoch().count();
    const std::string key = path.generic_string();

    auto& cache = digest_cache();
    const auto it = cache.find(key);
    if (it != cache.end() && it->second.size == static_cast<std::int64_t>(size) &&
        it->second.written == static_cast<std::int64_t>(written))
        return it->second.digest;

    const auto bytes = read_disk_file(path.string());
    if (!bytes) return std::nullopt;
    std::string digest = hex_of(*bytes);
    // The size recorded is that of the bytes hashed, so a file that changed in between is
    // hashed again next time.
    cache[key] = cached_digest{static_cast<std::int64_t>(bytes->size()), static_cast<std::int64_t>(written), digest};
    return digest;
}

}  // namespace

std::optional<std::string> cached_file_digest(const fs::path& path) {
    const locked_pack lock;
    return digest_with_lock_held(path);
}

std::vector<data_file_hash> game_data_manifest(const std::string& content_folder, const std::string& levels_folder) {
    std::vector<data_file_hash> out;
    // Held to the end, so the loaded flag and the table belong together. The mutex is not
    // recursive: the loops below have to call digest_with_lock_held, as cached_file_digest would
    // lock it again.
    const locked_pack pack;
    if (pack.loaded()) {
        for (const auto& [name, content] : pack.table()) out.push_back({name, hex_of(content)});
    } else {
        for (const char* entry : data_files) {
            if (auto digest = digest_with_lock_held(fs::path(content_folder) / entry))
                out.push_back({std::string("assets/") + entry, std::move(*digest)});
        }
        std::error_code ec;
        // A levels folder that cannot be opened sets ec, and the loop is skipped, leaving the list
        // without levels.
        fs::directory_iterator it(levels_folder, ec);
        const fs::directory_iterator end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            if (path.extension() != ".json") continue;
            if (auto digest = digest_with_lock_held(path))
                out.push_back({"levels/" + path.filename().generic_string(), std::move(*digest)});
        }
    }
    // Directory iteration has no fixed order, so sorting is what makes equal data give equal
    // lists.
    std::sort(out.begin(), out.end(), [](const data_file_hash& a, const data_file_hash& b) { return a.name < b.name; });
    return out;
}

std::optional<std::string> first_manifest_mismatch(const std::vector<data_file_hash>& first,
                                                   const std::vector<data_file_hash>& second) {
    // Looks one way only: a name found just in second is no mismatch. Neither list needs to be
    // sorted.
    for (const auto& entry : first) {
        const auto match = std::find_if(second.begin(), second.end(),
                                        [&](const data_file_hash& other) { return other.name == entry.name; });
        if (match == second.end() || match->sha256 != entry.sha256) return entry.name;
    }
    return std::nullopt;
}

}  // namespace quillmere
