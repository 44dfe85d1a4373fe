#include "tests/scripts/script_runs.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/child_process.hpp"

namespace qm_test::scripts {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path on_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return fs::exists(name) ? fs::path(name) : fs::path();
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

program_output run(std::vector<std::string> args, const fs::path& input, const std::vector<std::string>& environment) {
    qm_test::temp_folder logs;
    quillmere::tools::start_options how;
    how.errors = logs.path() / "errors";
    how.input = input;
    program_output result;
    {
        quillmere::tools::child_process child(std::move(args), logs.path() / "out", environment, how);
        if (child.started()) result.status = child.wait(120s);
    }
    result.out = qm_test::read_file(logs.path() / "out");
    return result;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_stand_in(const fs::path& folder, const std::string& name, const char* text) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
    fs::permissions(folder / name, fs::perms::owner_all);
}

}  // namespace qm_test::scripts
