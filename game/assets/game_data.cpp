#include "game/assets/game_data.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "engine/core/json_depth.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

// Defined in this order so that at exit the pointer and the table go before their mutexes.
std::mutex asset_mutex;
std::shared_ptr<asset_source> installed_source;

struct pack_state {
    std::mutex mutex;
    std::map<std::string, std::string> table;
    bool loaded = false;
};

pack_state& pack() {
    // Made on first use, so loaders running from static initialisers still find it.
    static pack_state state;
    return state;
}

std::shared_ptr<asset_source> current_source() {
    std::lock_guard lock(asset_mutex);
    return installed_source;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

void set_asset_source(std::shared_ptr<asset_source> source) {
    std::lock_guard lock(asset_mutex);
    std::shared_ptr<asset_source> previous = std::exchange(installed_source, std::move(source));
    previous.reset();  // released before the mutex is let go
}

std::optional<std::string> read_asset(const std::string& path) {
    if (auto source = current_source()) return source->read(path);
    return read_disk_file(path);
}

bool asset_exists(const std::string& path) {
    if (auto source = current_source()) return source->exists(path);
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

std::vector<std::string> list_asset_folder(const std::string& folder) {
    if (auto source = current_source()) return source->list(folder);
    return list_disk_folder(folder);
}

std::optional<std::string> read_game_data(const std::string& name) {
    {
        auto& p = pack();
        std::lock_guard lock(p.mutex);
        if (p.loaded) {
            auto it = p.table.find(pack_key(name));
            if (it != p.table.end()) return it->second;
        }
    }
    return read_asset(name);
}

nlohmann::json parse_game_data(std::string_view text, bool allow_exceptions, std::size_t max_values) {
    return orv::parse_json(text, allow_exceptions, max_values);
}

bool data_pack_loaded() {
    auto& p = pack();
    std::lock_guard lock(p.mutex);
    return p.loaded;
}

std::optional<std::string> read_disk_file(const std::string& path) { return orv::files::read_from_disk(path); }

std::vector<std::string> list_disk_folder(const std::string& folder) {
    std::vector<std::string> out;
    if (folder.find('\0') != std::string::npos) return out;
    std::error_code ec;
    const fs::path base(folder);
    if (!fs::is_directory(fs::status(base, ec))) return out;
    fs::recursive_directory_iterator it(base, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // Follows symbolic links to files; links to folders are listed by nothing and not entered.
        if (!it->is_regular_file(type_ec)) continue;
        const fs::path rel = it->path().lexically_relative(base);
        if (rel.empty()) continue;
        out.push_back(folder + "/" + rel.generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string pack_key(const std::string& name) {
    const bool absolute = !name.empty() && is_separator(name.front());
    std::vector<std::string> parts;
    std::string last;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = i;
        while (j < name.size() && !is_separator(name[j])) ++j;
        std::string part = name.substr(i, j - i);
        i = j + 1;
        last = part;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(std::move(part));
            }  // ".." at the root stays at the root
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string key = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) key += '/';
        key += parts[k];
    }
    // A name that ended in a separator, "." or ".." names a folder; keep the trailing separator
    // so that it never equals a file's key.
    if (!parts.empty() && (last.empty() || last == "." || last == "..") && parts.back() != "..") key += '/';
    if (key.empty()) key = ".";
    return key;
}

locked_pack::locked_pack() : lock_(pack().mutex) {}
bool locked_pack::loaded() const { return pack().loaded; }
const std::map<std::string, std::string>& locked_pack::table() const { return pack().table; }

void install_pack_table(std::map<std::string, std::string> table) {
    std::map<std::string, std::string> previous;
    {
        auto& p = pack();
        std::lock_guard lock(p.mutex);
        previous.swap(p.table);
        p.table.swap(table);
        p.loaded = true;
    }
    // The old table is freed after the lock is let go.
}

}  // namespace quillmere
