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
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "game/assets/data_pack.hpp"
#include "game/assets/sealed_blob.hpp"
#include "tools/bundle_writer.hpp"

namespace {

int usage() {
    std::cerr << "usage: qm-bundle [-C FOLDER] [--settings FILE | --key HEX] [--plain] [--no-compress] -o OUTPUT "
                 "PATH...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path root = ".";
    std::optional<std::string> settings, key_hex, output;
    quillmere::tools::bundle_options options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-C" || arg == "--settings" || arg == "--key" || arg == "-o") {
            if (i + 1 >= argc) return usage();
            const std::string v = argv[++i];
            if (arg == "-C") root = v;
            if (arg == "--settings") settings = v;
            if (arg == "--key") key_hex = v;
            if (arg == "-o") output = v;
        } else if (arg == "--plain") {
            options.seal_directory = options.seal_files = false;
        } else if (arg == "--no-compress") {
            options.compress = false;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (!output || (settings && key_hex) || paths.empty()) return usage();

    quillmere::seal_key key{};
    if (key_hex) {
        auto k = quillmere::parse_data_pack_key(*key_hex);
        if (!k) {
            std::cerr << "qm-bundle: --key needs 64 hexadecimal digits\n";
            return 1;
        }
        key = *k;
    } else {
        std::string error;
        auto k = quillmere::read_seal_key(settings ? *settings : (root / "settings.default.json").string(), error);
        if (!k) {
            std::cerr << "qm-bundle: " << error << "\n";
            return 1;
        }
        key = *k;
    }

    try {
        const auto files = quillmere::tools::collect_bundle_files(root, paths);
        quillmere::tools::write_bundle_file(*output, files, key, options);
        std::cout << "qm-bundle: wrote " << files.size() << " files to " << *output << "\n";
        for (const auto& f : files) std::cout << "  " << f.path << " (" << f.content.size() << " bytes)\n";
    } catch (const std::exception& e) {
        std::cerr << "qm-bundle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
