// qm-bundle: writes an asset bundle (".qma") of sealed files. What it takes: `rules` below, as --help
// prints it.
#include <iostream>

#include "engine/core/printable.hpp"
#include "game/assets/sealed_blob.hpp"
#include "tools/bundle_writer.hpp"
#include "tools/packing.hpp"

namespace {

// main asks for these switches by the same spelling, so a new one needs its entry here, its words
// in the help text and its branch in main.
const quillmere::tools::command_line_rules rules{
    .program = "qm-bundle",
    .synopsis = "qm-bundle [-C FOLDER] [--settings FILE | --key HEX] [--plain] [--no-compress] -o OUTPUT PATH...",
    .about = "\nWrites the asset bundle OUTPUT (\".qma\") of the files and folders PATH below FOLDER (the program\n"
             "folder being shipped; default: the current one), each file stored under the path the game reads it\n"
             "by (\"assets/characters/Wizard.gltf\"), so that a bundle placed in FOLDER/assets serves them. The seal\n"
             "key is --key (64 hexadecimal digits), else the \"seal_key\" setting of --settings FILE or of\n"
             "FOLDER/settings.default.json, else the built-in key. --plain stores the files and the directory\n"
             "unsealed; --no-compress seals without compressing.\n",
    .switches = {"--plain", "--no-compress"},
    .valued = quillmere::tools::pack_valued_options,
    .operands = "PATH...",
    .least_operands = 1,
};

}  // namespace

int main(int argc, char** argv) {
    const auto line = quillmere::tools::read_pack_command_line(argc, argv, rules);
    // When end_with is set, the command line has already settled the exit status. The steps below
    // dereference line.output and so must come after this return.
    if (line.given.end_with) return *line.given.end_with;
    quillmere::tools::bundle_options options;
    // Clears both seals together. Compression is a step of sealing, so with --plain the compress
    // option has no effect.
    if (line.given.has("--plain")) options.seal_directory = options.seal_files = false;
    if (line.given.has("--no-compress")) options.compress = false;

    const auto key = quillmere::tools::key_of_command_line(line, "qm-bundle", quillmere::seal_key_setting,
                                                           quillmere::read_seal_key);
    // Without a key the program ends with status 1 before it collects a file or touches the
    // output.
    if (!key) return 1;

    try {
        // Errors thrown while collecting, building or writing all end in the handler below, as one
        // message and status 1.
        const auto files = quillmere::tools::collect_bundle_files(line.root, line.given.operands);
        quillmere::tools::write_bundle_file(*line.output, files, *key, options);
        std::cout << "qm-bundle: wrote " << files.size() << " files to " << orv::printable(*line.output) << "\n";
        // The size shown is that of the file's own content, not of its sealed or compressed form
        // in the bundle.
        for (const auto& f : files) std::cout << "  " << orv::printable(f.path) << " (" << f.content.size() << " bytes)\n";
    } catch (const std::exception& e) {
        std::cerr << "qm-bundle: " << orv::printable(e.what()) << "\n";
        return 1;
    }
    return 0;
}
