#include "tools/data_pack_writer.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "game/assets/game_data.hpp"

namespace quillmere::tools {

namespace {

namespace fs = std::filesystem;

template <typename T>
void put_le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string data_pack_header(std::uint32_t count) {
    std::string out(data_pack_magic);
    put_le(out, count);
    return out;
}

void append_directory_entry(std::string& out, std::string_view name, std::uint64_t offset, std::uint64_t size) {
    put_le(out, static_cast<std::uint16_t>(name.size()));
    out.append(name);
    put_le(out, offset);
    put_le(out, size);
}

std::string build_data_pack(const std::vector<pack_entry>& entries, const data_pack_key& key) {
    if (entries.size() > data_pack_max_entries)
        throw std::invalid_argument("a data pack holds at most " + std::to_string(data_pack_max_entries) +
                                    " entries, not " + std::to_string(entries.size()));
    std::string out = data_pack_header(static_cast<std::uint32_t>(entries.size()));
    std::uint64_t offset = 0;
    for (const auto& e : entries) {
        if (e.name.size() > 0xffff) throw std::invalid_argument("pack entry name too long: " + e.name.substr(0, 64));
        append_directory_entry(out, e.name, offset, e.content.size());
        offset += e.content.size();
    }
    for (const auto& e : entries) {
        const std::size_t at = out.size();
        out += e.content;
        data_pack_cipher(key, e.name, out.data() + at, e.content.size());
    }
    return out;
}

std::vector<pack_entry> collect_pack_entries(const fs::path& root, const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, fs::path>> files;  // entry name, file on disk
    for (const auto& given : paths) {
        const fs::path full = fs::path(given).is_absolute() ? fs::path(given) : root / given;
        std::error_code ec;
        const auto status = fs::status(full, ec);
        if (fs::is_regular_file(status)) {
            files.emplace_back(pack_key(given), full);
        } else if (fs::is_directory(status)) {
            for (const auto& listed : list_disk_folder(full.string())) {
                // list_disk_folder gives full + "/" + relative path.
                const std::string rel = listed.substr(full.string().size() + 1);
                files.emplace_back(pack_key(given + "/" + rel), listed);
            }
        } else {
            throw std::runtime_error(given + ": no such file or folder");
        }
    }
    std::vector<pack_entry> entries;
    entries.reserve(files.size());
    for (auto& [name, file] : files) {
        // The game looks names up relative to its folder: anything else could never be found.
        if (name.empty() || name == "." || name.front() == '/' || name.rfind("../", 0) == 0 || name == "..")
            throw std::runtime_error(name + ": not a path inside the program folder");
        auto content = read_disk_file(file.string());
        if (!content) throw std::runtime_error(file.string() + ": cannot be read");
        entries.push_back({name, std::move(*content)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // The same file named twice is stored once.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.name == b.name; }),
                  entries.end());
    return entries;
}

std::vector<std::string> game_data_paths(const fs::path& root) {
    static constexpr const char* data_files[] = {"items/items.json", "skills/skills.json", "characters/looks.json",
                                                 "skins/catalog.json", "quests/quests.json"};
    std::vector<std::string> out;
    std::error_code ec;
    for (const char* f : data_files) {
        const std::string rel = std::string("assets/") + f;
        if (fs::is_regular_file(root / rel, ec)) out.push_back(rel);
    }
    std::vector<std::string> levels;
    for (fs::directory_iterator it(root / "levels", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().extension() == ".json" && it->is_regular_file(type_ec))
            levels.push_back("levels/" + it->path().filename().generic_string());
    }
    std::sort(levels.begin(), levels.end());
    out.insert(out.end(), levels.begin(), levels.end());
    return out;
}

void write_data_pack_file(const fs::path& target, const std::vector<pack_entry>& entries, const data_pack_key& key) {
    const std::string bytes = build_data_pack(entries, key);
    fs::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw std::runtime_error(temp.string() + ": cannot be written");
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error(target.string() + ": cannot be replaced");
    }
}

}  // namespace quillmere::tools
