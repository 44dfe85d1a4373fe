#pragma once
// What the packing programs (qm-pack, qm-bundle) share: gathering the files to store, writing the
// result in place, and their common command-line options.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/assets/data_pack.hpp"
#include "tools/command_line.hpp"

namespace quillmere::tools {

// The files named by `paths` (relative to `root`, or absolute) as {stored name, content}: a file
// is one entry, a folder every regular file below it, each named by pack_key of the path as given.
// Sorted by name, a name given twice kept once; throws std::runtime_error, saying what is wrong, for
// a path that is missing, that cannot be looked at, that is neither a regular file nor a folder,
// a folder that cannot be listed or holds no file, an unreadable file or a name that `inside`
// refuses.
std::vector<std::pair<std::string, std::string>> collect_named_files(const std::filesystem::path& root,
                                                                     const std::vector<std::string>& paths,
                                                                     bool (*inside)(std::string_view name));

// What a file type is, in words: "a FIFO", "a folder"...
std::string kind_of(std::filesystem::file_type type);
// Why `file` cannot be opened for reading, in the system's words.
std::string why_unreadable(const std::filesystem::path& file);

// Writes `bytes` beside `target`, under a name no file there has, and moves them over it; nothing
// else beside it is touched. Throws std::runtime_error on failure, the temporary removed.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// The options both programs take: [-C FOLDER] [--settings FILE | --key HEX] -o OUTPUT, then
// their own switches and PATHs.
inline const std::vector<std::string_view> pack_valued_options = {"-C", "--settings", "--key", "-o"};

struct pack_command_line {
    std::filesystem::path root = ".";
    std::optional<std::string> settings;
    std::optional<data_pack_key> key;  // --key, read
    std::optional<std::string> output;
    command_line given;  // the program's own switches, the PATHs, and whether it ends at once
};

// `rules` name pack_valued_options among their valued options. Ends the program (`given.end_with`)
// as read_command_line does, and also without -o, with an empty -o, -C or --settings, with both
// --settings and --key, or with a --key that is not 64 hexadecimal digits.
pack_command_line read_pack_command_line(int argc, const char* const* argv, const command_line_rules& rules);

// The key given by --key, else the one `read_setting` finds under `setting` in --settings FILE or
// FOLDER/settings.default.json (the built-in key where that file or the setting is absent). Empty,
// with a "PROGRAM: " line on the error stream, when the setting cannot be read, and when a FILE
// named by --settings is missing, cannot be read or holds no `setting`.
using key_setting_reader = std::optional<data_pack_key> (*)(const std::string& path, std::string& error);
std::optional<data_pack_key> key_of_command_line(const pack_command_line& line, std::string_view program, const char* setting,
                                                 key_setting_reader read_setting);

}  // namespace quillmere::tools
