/*
 * Builds a data pack in memory and stores it as a file. The pack is a header, then a directory of
 * names, offsets and sizes, then the contents back to back; only the contents are enciphered.
 * `game_data_paths` finds the paths, `collect_pack_entries` turns such paths into named contents,
 * and `write_data_pack_file` builds the pack from those.
 */
#include "tools/data_pack_writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "tools/packing.hpp"

namespace quillmere::tools {

namespace {

namespace fs = std::filesystem;

// The game looks names up relative to its folder: anything else could never be found.
bool names_a_game_file(std::string_view name) {
    return !(name.empty() || name == "." || name.front() == '/' || name.rfind("../", 0) == 0 || name == "..");
}

template <typename T>
void put_le(std::string& out, T value) {
    // Lowest byte first on any machine: a 32-bit 258 is written as the bytes 2, 1, 0, 0.
    for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string data_pack_header(std::uint32_t count) {
    std::string out(data_pack_magic);
    put_le(out, count);
    return out;
}

void append_directory_entry(std::string& out, std::string_view name, std::uint64_t offset, std::uint64_t size) {
    // The name has no terminator, only this 16-bit length. A name over 65535 bytes would have its
    // length cut short by the cast, so callers check it first, as `build_data_pack` does.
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
    // Offsets count from the start of the contents, not of the file: contents of 5 and 7 bytes get
    // offsets 0 and 5.
    std::uint64_t offset = 0;
    for (const auto& e : entries) {
        if (e.name.size() > 0xffff) throw std::invalid_argument("pack entry name too long: " + e.name.substr(0, 64));
        append_directory_entry(out, e.name, offset, e.content.size());
        offset += e.content.size();
    }
    // Must go through the entries in the same order as the loop above, or the offsets would point
    // at other contents.
    for (const auto& e : entries) {
        const std::size_t at = out.size();
        out += e.content;
        // Works on the copy inside `out`, so the entries stay plain. The address is taken after
        // the append, which may move the buffer. The name goes into the cipher, so an entry can't
        // be renamed in the directory alone.
        data_pack_cipher(key, e.name, out.data() + at, e.content.size());
    }
    return out;
}

std::vector<pack_entry> collect_pack_entries(const fs::path& root, const std::vector<std::string>& paths) {
    auto named = collect_named_files(root, paths, names_a_game_file);
    std::vector<pack_entry> entries;
    entries.reserve(named.size());
    for (auto& [name, content] : named) entries.push_back({std::move(name), std::move(content)});
    return entries;
}

// The paths are relative to `root`, as `collect_pack_entries` takes them: the fixed files in their
// listed order, then the levels.
std::vector<std::string> game_data_paths(const fs::path& root) {
    static constexpr const char* data_files[] = {"items/items.json", "skills/skills.json", "characters/looks.json",
                                                 "skins/catalog.json", "quests/quests.json"};
    std::vector<std::string> out;
    // Only what is not there is left out: one that cannot be looked at would be a pack missing it.
    const auto refused = [&](const std::string& rel, const char* what, const std::error_code& ec) {
        return std::runtime_error((root / rel).lexically_normal().string() + ": " + what + ": " + ec.message() + "; nothing written");
    };
    std::error_code ec;
    for (const char* f : data_files) {
        const std::string rel = std::string("assets/") + f;
        const auto status = fs::status(root / rel, ec);
        if (fs::is_regular_file(status)) out.push_back(rel);
        else if (ec && status.type() != fs::file_type::not_found) throw refused(rel, "cannot be looked at", ec);
    }
    std::vector<std::string> levels;
    fs::directory_iterator it(root / "levels", ec);
    // A failed step ends the loop with `ec` set, and the check below then throws instead of
    // returning a list cut short.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().extension() == ".json" && it->is_regular_file(type_ec))
            levels.push_back("levels/" + it->path().filename().generic_string());
    }
    // No levels folder at all is accepted and adds no levels.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw refused("levels", "cannot be listed", ec);
    // A folder is listed in no particular order; sorting gives the same list on each run.
    std::sort(levels.begin(), levels.end());
    out.insert(out.end(), levels.begin(), levels.end());
    return out;
}

void write_data_pack_file(const fs::path& target, const std::vector<pack_entry>& entries, const data_pack_key& key) {
    // The pack is complete before `replace_file` is called, so entries that `build_data_pack`
    // refuses leave the target as it was.
    replace_file(target, build_data_pack(entries, key));
}

}  // namespace quillmere::tools
