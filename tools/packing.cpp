#include "tools/packing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/printable.hpp"
#include "engine/core/replace_file.hpp"
#include "game/assets/game_data.hpp"

namespace quillmere::tools {

namespace fs = std::filesystem;

namespace {

// A path on the disk as the user would write it ("a.json" for "./a.json").
std::string shown(const fs::path& path) { return path.lexically_normal().string(); }

// Why the -C folder cannot be packed from, or nothing when it can.
std::optional<std::string> unusable_folder(const fs::path& root) {
    std::error_code ec;
    const auto status = fs::status(root, ec);
    if (fs::is_directory(status)) return std::nullopt;
    if (status.type() == fs::file_type::not_found) return "the folder " + root.string() + " (-C) does not exist";
    if (ec) return "the folder " + root.string() + " (-C) cannot be looked at: " + ec.message();
    return root.string() + " (-C) is not a folder";
}

// Every regular file below `folder` (links to files followed, links to folders not entered), each
// stored as `stored` + "/" + its path below the folder; throws, naming the folder, for one that
// cannot be listed: a pack missing part of a folder would pass unseen.
void list_folder(const fs::path& folder, const std::string& stored, std::vector<std::pair<std::string, fs::path>>& found) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = stored + "/" + it->path().filename().string();
        std::error_code type_ec;
        if (it->is_symlink(type_ec)) {
            if (it->is_regular_file(type_ec)) found.emplace_back(name, it->path());
        } else if (it->is_directory(type_ec)) {
            list_folder(it->path(), name, found);
        } else if (it->is_regular_file(type_ec)) {
            found.emplace_back(name, it->path());
        }
    }
    if (ec) throw std::runtime_error(shown(folder) + ": cannot be listed: " + ec.message() + "; nothing written");
}

// Why a settings file named on the command line cannot give the key `setting`, or nothing when it
// may (a file that is not JSON, or whose value is not a key, is the setting reader's to say).
std::optional<std::string> unusable_settings(const std::string& path, const char* setting) {
    const std::string named = "the settings file " + path + " (--settings)";
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return named + " does not exist";
    if (ec) return named + " cannot be looked at: " + ec.message();
    if (!fs::is_regular_file(status)) return named + " is " + kind_of(status.type()) + ", not a regular file";
    const auto text = read_disk_file(path);
    if (!text) return named + " cannot be read: " + why_unreadable(path);
    const auto settings = parse_game_data(*text, false);
    if (settings.is_discarded()) return std::nullopt;
    if (!settings.is_object() || !settings.contains(setting)) return named + " holds no \"" + setting + "\" setting";
    return std::nullopt;
}

}  // namespace

std::string kind_of(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular: return "a regular file";
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        default: return "neither a file nor a folder";
    }
}

std::string why_unreadable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    return "it changed while it was read";
}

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
            std::vector<std::pair<std::string, fs::path>> listed;
            list_folder(full, given, listed);
            // Named but adding nothing: a wrong folder, which would pass unseen (a pack of nothing).
            if (listed.empty()) throw std::runtime_error(shown(full) + ": a folder with no file in it; nothing written");
            for (auto& [name, file] : listed) found.emplace_back(pack_key(name), std::move(file));
        } else if (status.type() == fs::file_type::not_found) {
            throw std::runtime_error(shown(full) + ": no such file or folder; nothing written");
        } else if (ec) {
            throw std::runtime_error(shown(full) + ": cannot be looked at: " + ec.message() + "; nothing written");
        } else {
            throw std::runtime_error(shown(full) + ": " + kind_of(status.type()) + ", not a regular file or folder; nothing written");
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    files.reserve(found.size());
    for (auto& [name, file] : found) {
        if (!inside(name)) throw std::runtime_error(name + ": not a path inside the program folder; nothing written");
        auto content = read_disk_file(file.string());
        if (!content) throw std::runtime_error(shown(file) + ": cannot be read: " + why_unreadable(file) + "; nothing written");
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
    // Under a name of its own: OUTPUT.tmp or any other name beside OUTPUT may be the user's.
    orv::files::replacing_file file(target.string(), 0644, false, orv::files::write_ops::system(),
                                    orv::files::temporary_name::unique);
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
    for (const char* option : {"-o", "-C", "--settings"}) {
        if (line.given.value(option) == "") {
            line.given.end_with = refuse_command_line(rules, std::string(option) + " needs a name; an empty one names nothing");
            return line;
        }
    }
    if (!line.output) {
        line.given.end_with = refuse_command_line(rules, "needs -o OUTPUT");
    } else if (line.settings && key_hex) {
        line.given.end_with = refuse_command_line(rules, "takes --settings or --key, not both");
    } else if (key_hex && !line.key) {
        line.given.end_with = refuse_command_line(rules, "--key needs 64 hexadecimal digits");
    } else if (const auto missing = unusable_folder(line.root)) {
        // Said as what it is before anything is looked for in it.
        std::cerr << rules.program << ": " << orv::printable(*missing) << "; nothing written\n";
        line.given.end_with = 1;
    }
    return line;
}

std::optional<data_pack_key> key_of_command_line(const pack_command_line& line, std::string_view program, const char* setting,
                                                 key_setting_reader read_setting) {
    if (line.key) return line.key;
    // A file named on purpose that cannot give the key must not quietly give the built-in one.
    if (line.settings) {
        if (const auto wrong = unusable_settings(*line.settings, setting)) {
            std::cerr << program << ": " << orv::printable(*wrong) << "; nothing written\n";
            return std::nullopt;
        }
    }
    std::string error;
    auto key = read_setting(line.settings ? *line.settings : (line.root / "settings.default.json").string(), error);
    if (!key) std::cerr << program << ": " << orv::printable(error) << "\n";
    return key;
}

}  // namespace quillmere::tools
