// qm-pack: writes the game's ciphered data pack.
//
//   qm-pack [-C FOLDER] [--settings FILE | --key HEX] -o OUTPUT (--game-data | PATH...)
//
// PATHs are files or folders relative to FOLDER (the program folder being shipped, default the
// current one; OUTPUT is relative to the current one); each file is stored under the name the
// game reads it by ("assets/items/items.json").
// --game-data takes the game's catalogue files and the level files. The key is the
// "data_pack_key" setting of FOLDER/settings.default.json (or of --settings FILE), the built-in
// key when that is absent, or --key.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "game/assets/data_pack.hpp"
#include "tools/data_pack_writer.hpp"

namespace {

int usage() {
    std::cerr << "usage: qm-pack [-C FOLDER] [--settings FILE | --key HEX] -o OUTPUT (--game-data | PATH...)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path root = ".";
    std::optional<std::string> settings, key_hex, output;
    bool game_data = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "-C" || arg == "--settings" || arg == "--key" || arg == "-o") {
            auto v = value();
            if (!v) return usage();
            if (arg == "-C") root = *v;
            if (arg == "--settings") settings = v;
            if (arg == "--key") key_hex = v;
            if (arg == "-o") output = v;
        } else if (arg == "--game-data") {
            game_data = true;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (!output || (settings && key_hex) || (!game_data && paths.empty())) return usage();

    quillmere::data_pack_key key{};
    if (key_hex) {
        auto k = quillmere::parse_data_pack_key(*key_hex);
        if (!k) {
            std::cerr << "qm-pack: --key needs 64 hexadecimal digits\n";
            return 1;
        }
        key = *k;
    } else {
        std::string error;
        auto k = quillmere::read_data_pack_key(settings ? *settings : (root / "settings.default.json").string(), error);
        if (!k) {
            std::cerr << "qm-pack: " << error << "\n";
            return 1;
        }
        key = *k;
    }

    try {
        if (game_data) {
            auto found = quillmere::tools::game_data_paths(root);
            paths.insert(paths.end(), found.begin(), found.end());
        }
        const auto entries = quillmere::tools::collect_pack_entries(root, paths);
        quillmere::tools::write_data_pack_file(*output, entries, key);
        std::cout << "qm-pack: wrote " << entries.size() << " entries to " << *output << "\n";
        for (const auto& e : entries) std::cout << "  " << e.name << " (" << e.content.size() << " bytes)\n";
    } catch (const std::exception& e) {
        std::cerr << "qm-pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
