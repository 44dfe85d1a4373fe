// qm-pack: writes the game's ciphered data pack. What it takes: `rules` below, as --help prints it.
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/printable.hpp"
#include "game/assets/data_pack.hpp"
#include "tools/data_pack_writer.hpp"
#include "tools/packing.hpp"

namespace {

// The shared reader looks up -C, --settings, --key and -o by these exact spellings, so `valued`
// has to go on listing them. "--game-data" stands here and again in main, and the two must stay
// the same.
const quillmere::tools::command_line_rules rules{
    .program = "qm-pack",
    .synopsis = "qm-pack [-C FOLDER] [--settings FILE | --key HEX] -o OUTPUT (--game-data | PATH...)",
    .about = "\nWrites the game's ciphered data pack OUTPUT. PATHs are files or folders below FOLDER (the program\n"
             "folder being shipped; default: the current one), each file stored under the name the game reads it\n"
             "by (\"assets/items/items.json\"); --game-data takes the game's catalogues and levels there. The key is\n"
             "--key (64 hexadecimal digits), else the \"data_pack_key\" setting of --settings FILE or of\n"
             "FOLDER/settings.default.json, else the built-in key.\n",
    .switches = {"--game-data"},
    .valued = quillmere::tools::pack_valued_options,
};

}  // namespace

// Runs from the cheapest check to the costliest: the command line, the list of paths, the key,
// then the contents of the files. The write comes last, so a failure in any earlier step leaves an
// existing OUTPUT as it was.
int main(int argc, char** argv) {
    const auto line = quillmere::tools::read_pack_command_line(argc, argv, rules);
    // The optional holds the exit status itself, so what counts is whether it is set: a status of
    // 0 ends the program here too.
    if (line.given.end_with) return *line.given.end_with;
    const bool game_data = line.given.has("--game-data");
    if (game_data && !line.given.operands.empty()) {
        return quillmere::tools::refuse_command_line(rules, "takes --game-data or PATH..., not both");
    }
    if (!game_data && line.given.operands.empty()) {
        return quillmere::tools::refuse_command_line(rules, "needs PATH... or --game-data");
    }
    try {
        const std::vector<std::string> paths = game_data ? quillmere::tools::game_data_paths(line.root) : line.given.operands;
        // A pack of nothing would only hide a wrong folder until the game finds its catalogues missing.
        if (paths.empty()) {
            std::cerr << "qm-pack: no game data in " << orv::printable(line.root.string()) << ": no catalogue under "
                      << orv::printable((line.root / "assets").string()) << " and no level in "
                      << orv::printable((line.root / "levels").string())
                      << "; nothing written\n";
            return 1;
        }

        const auto key = quillmere::tools::key_of_command_line(line, "qm-pack", quillmere::data_pack_key_setting,
                                                               quillmere::read_data_pack_key);
        // An empty key means key_of_command_line has already printed the reason, so only the
        // status is left to give.
        if (!key) return 1;

        const auto entries = quillmere::tools::collect_pack_entries(line.root, paths);
        // `output` can be dereferenced without a test because read_pack_command_line sets
        // `end_with` when -o is absent, and main has returned by then.
        quillmere::tools::write_data_pack_file(*line.output, entries, *key);
        std::cout << "qm-pack: wrote " << entries.size() << " entries to " << orv::printable(*line.output) << "\n";
        for (const auto& e : entries) std::cout << "  " << orv::printable(e.name) << " (" << e.content.size() << " bytes)\n";
    } catch (const std::exception& e) {
        std::cerr << "qm-pack: " << orv::printable(e.what()) << "\n";
        return 1;
    }
    return 0;
}
