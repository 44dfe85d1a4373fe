/*
 * Turns an enciphered pack file into the table of plain contents that game data is read from, and
 * finds the key for it. The key comes from a JSON settings file, with the built-in bytes as the
 * fallback, and an unusable setting is returned as error text. Loading goes in stages: the
 * directory is read and measured against the file's length, duplicates and totals are settled,
 * then the kept entries are read and deciphered into a local table. Only when that table is
 * complete is it installed, so a failure part way leaves the earlier one in use.
 */
#include "game/assets/data_pack.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/assets/paths.hpp"
#include "game/assets/sha256.hpp"

namespace quillmere {

namespace {

constexpr data_pack_key built_in_pack_key = {0x51, 0x6d, 0x2a, 0x9c, 0xe3, 0x07, 0x4b, 0xd8, 0x61, 0xf0, 0x35,
                                             0x8e, 0xa4, 0x19, 0xc2, 0x7b, 0x0d, 0x96, 0x53, 0xe8, 0x2f, 0xb1,
                                             0x74, 0x4a, 0xcd, 0x12, 0x88, 0x3e, 0xf5, 0x60, 0x9b, 0x27};

struct directory_record {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Builds the value byte by byte, so the result does not depend on the byte order of the machine:
// bytes 0x12 0x01 give 0x0112. A short read returns false and leaves value as it was.
template <typename T>
bool read_le(std::istream& in, T& value) {
    unsigned char bytes[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
    value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[i]) << (8 * i);
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const data_pack_key& default_data_pack_key() { return built_in_pack_key; }

std::optional<data_pack_key> parse_data_pack_key(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    data_pack_key key{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The high digit comes first: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

std::string data_pack_key_hex(const data_pack_key& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<data_pack_key> read_key_setting(const std::string& path, const char* setting,
                                              const data_pack_key& fallback, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return fallback;
    auto text = read_disk_file(path);
    if (!text) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    try {
        const auto settings = orv::parse_json(*text);
        if (!settings.is_object() || !settings.contains(setting)) return fallback;
        const auto& value = settings[setting];
        if (value.is_string()) {
            if (auto key = parse_data_pack_key(value.get_ref<const std::string&>())) return key;
        }
        // Reached by a value that is not a string as well as by a string that does not parse. The
        // setting's name must stay in this text, since configured_data_pack_key looks for it to
        // tell a bad key from an unreadable file.
        error = path + ": " + setting + " is not 64 hexadecimal digits";
    } catch (const nlohmann::json::exception& e) {
        error = path + ": " + e.what();
    }
    return std::nullopt;
}

std::optional<data_pack_key> read_data_pack_key(const std::string& path, std::string& error) {
    return read_key_setting(path, data_pack_key_setting, built_in_pack_key, error);
}

data_pack_key configured_data_pack_key() {
    std::string error;
    if (auto key = read_data_pack_key(default_settings_file_path(), error)) return *key;
    // The defaults file is the settings reader's to report; only an unusable key is ours.
    if (error.find(data_pack_key_setting) != std::string::npos)
        orv::say_line(std::cerr, "assets: ", error, "; the built-in data pack key is used");
    return built_in_pack_key;
}

void data_pack_cipher(const data_pack_key& key, std::string_view name, char* bytes, std::size_t size) {
    // The key and name lead every block's hash input: hash them once and copy the state.
    sha256 prefix;
    prefix.init();
    prefix.update(key.data(), key.size());
    prefix.update(name.data(), name.size());
    // Block i covers up to 32 bytes from 32 * i, and its number is hashed as eight bytes, lowest
    // first. For 70 bytes the blocks are 0, 1 and 2, the last using 6 bytes of its digest; for
    // size 0 the loop does not run.
    for (std::uint64_t i = 0; i * 32 < size; ++i) {
        std::uint8_t counter[8];
        for (int b = 0; b < 8; ++b) counter[b] = static_cast<std::uint8_t>(i >> (8 * b));
        // update changes the state it runs on, so each block works on a copy and prefix stays as
        // it was after the name.
        sha256 h = prefix;
        h.update(counter, sizeof counter);
        const auto stream = h.digest();
        const std::size_t start = static_cast<std::size_t>(i * 32);
        const std::size_t n = std::min<std::size_t>(32, size - start);
        for (std::size_t j = 0; j < n; ++j) bytes[start + j] = static_cast<char>(bytes[start + j] ^ stream[j]);
    }
}

bool load_data_pack(const std::string& path) { return load_data_pack(path, configured_data_pack_key()); }

bool load_data_pack(const std::string& path, const data_pack_key& key) try {
    std::error_code ec;
    if (path.find('\0') != std::string::npos || !std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || end < 0) return false;
    const std::uint64_t file_length = static_cast<std::uint64_t>(end);

    char magic[8];
    if (!in.read(magic, sizeof magic) || std::string_view(magic, sizeof magic) != data_pack_magic) return false;
    std::uint32_t count = 0;
    if (!read_le(in, count) || count > data_pack_max_entries) return false;
    // Each directory entry takes at least 18 bytes of the file.
    if (count > (file_length - 12) / 18) return false;

    // Every length is checked against what is left of the file before anything is made for it,
    // so a damaged or hostile directory cannot make the program allocate more than the file holds.
    std::vector<directory_record> directory(count);
    // The directory starts after 8 bytes of magic and 4 of count. position does not pass
    // file_length, as each step is checked first, so the subtractions below cannot wrap.
    std::uint64_t position = 12;
    for (auto& record : directory) {
        std::uint16_t name_length = 0;
        if (file_length - position < 2 || !read_le(in, name_length)) return false;
        position += 2;
        if (file_length - position < std::uint64_t{name_length} + 16) return false;
        record.name.resize(name_length);
        if (!in.read(record.name.data(), name_length)) return false;
        if (!read_le(in, record.offset) || !read_le(in, record.size)) return false;
        position += std::uint64_t{name_length} + 16;
    }
    const std::uint64_t data_start = position;
    const std::uint64_t data_length = file_length - data_start;
    // Of two entries with one name the later is kept, so an earlier one is checked but never read;
    // the kept ones together may name at most data_pack_max_content.
    std::vector<bool> kept(directory.size());
    {
        // The views point into the directory's names, so this set has to be gone before the names
        // are moved into the table.
        std::unordered_set<std::string_view> names;
        const std::uint64_t most = data_pack_max_content(file_length);
        std::uint64_t total = 0;
        // Going from the last entry to the first makes the later of two equal names the one that
        // enters the set.
        for (std::size_t i = directory.size(); i-- > 0;) {
            const auto& record = directory[i];
            // Subtracting instead of adding offset and size avoids overflow: with 100 data bytes,
            // offset 90 and size 20, 20 exceeds the 10 left and the pack is refused.
            if (record.offset > data_length || record.size > data_length - record.offset) return false;
            if (!names.insert(record.name).second) continue;
            if (record.size > most - total) return false;
            total += record.size;
            kept[i] = true;
        }
    }

    std::map<std::string, std::string> table;
    std::uint64_t at = data_start;
    for (std::size_t i = 0; i < directory.size(); ++i) {
        if (!kept[i]) continue;
        auto& record = directory[i];
        std::string content(static_cast<std::size_t>(record.size), '\0');
        // Entries usually follow each other: seeking anyway would throw the stream's buffer away.
        if (at != data_start + record.offset) {
            at = data_start + record.offset;
            in.seekg(static_cast<std::streamoff>(at), std::ios::beg);
        }
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        if (in.fail() || in.bad()) return false;  // the file changed under us
        at += record.size;
        // The name feeds the keystream, so this must come before the name is moved away.
        data_pack_cipher(key, record.name, content.data(), content.size());
        table.emplace(std::move(record.name), std::move(content));
    }
    // Names go in as the pack spells them, while read_game_data looks them up by pack_key(name),
    // so a pack must already hold names in that form.
    install_pack_table(std::move(table));
    return true;
} catch (const std::bad_alloc&) {
    return false;
} catch (const std::length_error&) {
    return false;
}

}  // namespace quillmere
