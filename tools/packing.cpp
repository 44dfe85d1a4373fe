#include "tools/packing.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "engine/core/replace_file.hpp"
#include "game/assets/game_data.hpp"

namespace quillmere::tools {

namespace fs = std::filesystem;

namespace {

// Why the -C folder cannot be packed from, or nothing when it can.
std::optional<std::string> unusable_folder(const fs::path& root) {
    std::error_code ec;
    const auto status = fs::status(root, ec);
    if (fs::is_directory(status)) return std::nullopt;
    if (status.type() == fs::file_type::not_found) return "the folder " + root.string() + " (-C) does not exist";
    if (ec) return "the folder " + root.string() + " (-C) cannot be looked at: " + ec.message();
    return root.string() + " (-C) is not a folder";
}

}  // namespace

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
            const auto listed_files = list_disk_folder(full.string());
            // Named but adding nothing: a wrong folder, which would pass unseen (a pack of nothing).
            if (listed_files.empty()) throw std::runtime_error(given + ": a folder with no file in it; nothing written");
            for (const auto& listed : listed_files) {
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
    // Said of the file asked for, with the system's reason; the temporary never stays behind.
    const auto fail = [&](orv::files::replacing_file& file) {
        const std::string why = file.why();
        file.discard();
        throw std::runtime_error(target.string() + ": cannot be written: " + why);
    };
    orv::files::replacing_file file(target.string(), 0644, false);
    if (!file.opened()) fail(file);
    if (!file.write(bytes) || !file.finish() || !file.put_in_place()) fail(file);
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
    } else if (const auto missing = unusable_folder(line.root)) {
        // Said as what it is before anything is looked for in it.
        std::cerr << rules.program << ": " << *missing << "; nothing written\n";
        line.given.end_with = 1;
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
