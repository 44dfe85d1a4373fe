#include "tools/packing.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "game/assets/game_data.hpp"

namespace quillmere::tools {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> collect_named_files(const fs::path& root,
                                                                     const std::vector<std::string>& paths,
                                                                     bool (*inside)(std::string_view name)) {
    std::vector<std::pair<std::string, fs::path>> found;  // stored name, file on disk
    for (const auto& given : paths) {
        const fs::path full = root / given;  // an absolute path stands alone
        std::error_code ec;
        const auto status = fs::status(full, ec);
        if (fs::is_regular_file(status)) {
            found.emplace_back(pack_key(given), full);
        } else if (fs::is_directory(status)) {
            for (const auto& listed : list_disk_folder(full.string())) {
                // list_disk_folder gives full + "/" + relative path.
                const std::string rel = listed.substr(full.string().size() + 1);
                found.emplace_back(pack_key(given + "/" + rel), listed);
            }
        } else {
            throw std::runtime_error(given + ": no such file or folder");
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    files.reserve(found.size());
    for (auto& [name, file] : found) {
        if (!inside(name)) throw std::runtime_error(name + ": not a path inside the program folder");
        auto content = read_disk_file(file.string());
        if (!content) throw std::runtime_error(file.string() + ": cannot be read");
        files.emplace_back(name, std::move(*content));
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The same file named twice is stored once.
    files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                files.end());
    return files;
}

void replace_file(const fs::path& target, std::string_view bytes) {
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw std::runtime_error(temporary.string() + ": cannot be written");
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error(target.string() + ": " + ec.message());
    }
}

pack_command_line read_pack_command_line(int argc, const char* const* argv, const command_line_rules& rules) {
    pack_command_line line;
    line.given = read_command_line(argc, argv, rules);
    if (line.given.end_with) return line;
    if (const auto root = line.given.value("-C")) line.root = *root;
    line.settings = line.given.value("--settings");
    const auto key_hex = line.given.value("--key");
    if (key_hex) line.key = parse_data_pack_key(*key_hex);
    line.output = line.given.value("-o");
    if (!line.output) {
        line.given.end_with = refuse_command_line(rules, "needs -o OUTPUT");
    } else if (line.settings && key_hex) {
        line.given.end_with = refuse_command_line(rules, "takes --settings or --key, not both");
    } else if (key_hex && !line.key) {
        line.given.end_with = refuse_command_line(rules, "--key needs 64 hexadecimal digits");
    }
    return line;
}

std::optional<data_pack_key> key_of_command_line(const pack_command_line& line, std::string_view program,
                                                 key_setting_reader read_setting) {
    if (line.key) return line.key;
    std::string error;
    auto key = read_setting(line.settings ? *line.settings : (line.root / "settings.default.json").string(), error);
    if (!key) std::cerr << program << ": " << error << "\n";
    return key;
}

}  // namespace quillmere::tools
