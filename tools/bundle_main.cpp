// qm-bundle: writes an asset bundle (".qma") of sealed files.
//
//   qm-bundle [-C FOLDER] [--settings FILE | --key HEX] [--plain] [--no-compress] -o OUTPUT PATH...
//
// PATHs are files or folders relative to FOLDER (the program folder being shipped, default the
// current one; OUTPUT is relative to the current one); each file is stored under the path the
// game reads it by ("assets/characters/Wizard.gltf"), so a bundle placed in FOLDER/assets serves
// them. The seal key is the "seal_key" setting of FOLDER/settings.default.json (or of
// --settings FILE), the built-in key when that is absent, or --key. --plain stores the files and
// the directory unsealed; --no-compress seals without compressing.
#include <iostream>

#include "game/assets/sealed_blob.hpp"
#include "tools/bundle_writer.hpp"
#include "tools/packing.hpp"

namespace {

int usage() {
    std::cerr << "usage: qm-bundle [-C FOLDER] [--settings FILE | --key HEX] [--plain] [--no-compress] -o OUTPUT "
                 "PATH...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = quillmere::tools::parse_pack_command_line(argc, argv, {"--plain", "--no-compress"});
    if (line && line->help) {
        usage();
        return 0;
    }
    if (!line || line->paths.empty()) return usage();
    quillmere::tools::bundle_options options;
    if (has_switch(*line, "--plain")) options.seal_directory = options.seal_files = false;
    if (has_switch(*line, "--no-compress")) options.compress = false;

    const auto key = quillmere::tools::key_of_command_line(*line, "qm-bundle", quillmere::read_seal_key);
    if (!key) return 1;

    try {
        const auto files = quillmere::tools::collect_bundle_files(line->root, line->paths);
        quillmere::tools::write_bundle_file(*line->output, files, *key, options);
        std::cout << "qm-bundle: wrote " << files.size() << " files to " << *line->output << "\n";
        for (const auto& f : files) std::cout << "  " << f.path << " (" << f.content.size() << " bytes)\n";
    } catch (const std::exception& e) {
        std::cerr << "qm-bundle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
