// qm-sample-content FOLDER: writes the demo's sample content (catalogues, models, a level) below
// FOLDER (run by the build into the build folder, beside the programs).
#include <exception>
#include <filesystem>
#include <iostream>

#include "tools/command_line.hpp"
#include "tools/packing.hpp"
#include "tools/sample_content.hpp"

namespace {

// main reads the first operand without counting operands itself, so it depends on these limits
// asking for exactly one.
const quillmere::tools::command_line_rules rules{
    .program = "qm-sample-content",
    .synopsis = "qm-sample-content FOLDER",
    .about = "\nWrites the demo's sample content below FOLDER: item, skill and quest catalogues, skins, bodies and\n"
             "creatures, looks, the levels and the launcher's background levels (the build runs it).\n",
    .operands = "FOLDER",
    .least_operands = 1,
    .most_operands = 1,
};

}  // namespace

int main(int argc, char** argv) {
    const auto line = quillmere::tools::read_command_line(argc, argv, rules);
    if (line.end_with) return *line.end_with;
    try {
        const std::filesystem::path folder = line.operands[0];
        for (const auto& [path, bytes] : quillmere::tools::make_sample_content()) {
            const std::filesystem::path target = folder / path;
            // A path such as assets/items/items.json needs its folders first. Folders that already
            // exist are left as they are, so running again into the same folder works.
            std::filesystem::create_directories(target.parent_path());
            quillmere::tools::replace_file(target, bytes);
        }
    } catch (const std::exception& e) {
        // Files written before the failure stay in place. The exit code of 1 is what tells the
        // build that the set may be incomplete.
        std::cerr << "qm-sample-content: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
