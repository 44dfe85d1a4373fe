// qm-sample-content FOLDER: writes the demo's sample content (catalogues, models, a level) below
// FOLDER (run by the build into the build folder, beside the programs).
#include <exception>
#include <filesystem>
#include <iostream>

#include "tools/packing.hpp"
#include "tools/sample_content.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qm-sample-content FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        for (const auto& [path, bytes] : quillmere::tools::make_sample_content()) {
            const std::filesystem::path target = folder / path;
            std::filesystem::create_directories(target.parent_path());
            quillmere::tools::replace_file(target, bytes);
        }
    } catch (const std::exception& e) {
        std::cerr << "qm-sample-content: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
