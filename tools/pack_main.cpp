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
#include <iostream>
#include <string>
#include <vector>

#include "game/assets/data_pack.hpp"
#include "tools/data_pack_writer.hpp"
#include "tools/packing.hpp"

namespace {

int usage() {
    std::cerr << "usage: qm-pack [-C FOLDER] [--settings FILE | --key HEX] -o OUTPUT (--game-data | PATH...)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = quillmere::tools::parse_pack_command_line(argc, argv, {"--game-data"});
    if (line && line->help) {
        usage();
        return 0;
    }
    const bool game_data = line && has_switch(*line, "--game-data");
    if (!line || (!game_data && line->paths.empty())) return usage();

    const auto key = quillmere::tools::key_of_command_line(*line, "qm-pack", quillmere::read_data_pack_key);
    if (!key) return 1;

    try {
        std::vector<std::string> paths = line->paths;
        if (game_data) {
            auto found = quillmere::tools::game_data_paths(line->root);
            paths.insert(paths.end(), found.begin(), found.end());
        }
        const auto entries = quillmere::tools::collect_pack_entries(line->root, paths);
        quillmere::tools::write_data_pack_file(*line->output, entries, *key);
        std::cout << "qm-pack: wrote " << entries.size() << " entries to " << *line->output << "\n";
        for (const auto& e : entries) std::cout << "  " << e.name << " (" << e.content.size() << " bytes)\n";
    } catch (const std::exception& e) {
        std::cerr << "qm-pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
