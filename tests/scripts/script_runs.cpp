#include "tests/scripts/script_runs.hpp"

#include <unistd.h>

#include <algorithm>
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
        // An empty PATH entry means the current folder: "/bin::/opt" is tried as /bin, then ".",
        // then /opt.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        std::error_code ec;
        // Folders can carry the execute bit too, so access() alone would accept one.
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
        // A program that did not start leaves status at -1.
        if (child.started()) result.status = child.wait(120s);
    }
    result.out = qm_test::read_file(logs.path() / "out");
    result.errors = qm_test::read_file(logs.path() / "errors");
    return result;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& parts, const std::string& after) {
    std::string out;
    for (const auto& part : parts) out += part + after;
    return out;
}

void write_stand_in(const fs::path& folder, const std::string& name, const char* text) {
    fs::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // anything runs the file.
    std::ofstream(folder / name, std::ios::binary) << text;
    fs::permissions(folder / name, fs::perms::owner_all);
}

script_tree::script_tree() {
    fs::create_directories(root() / "scripts");
    for (const auto& entry : fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "scripts"))
        fs::create_symlink(entry.path(), root() / "scripts" / entry.path().filename());
    write_stand_in(bin(), "cmake", cmake_stand_in);
    write_stand_in(bin(), "apt-get", apt_get_stand_in);
    write_stand_in(bin(), "sudo", sudo_stand_in);
    write_stand_in(bin(), "npm", npm_stand_in);
}

void script_tree::replace_script(const std::string& name, const char* text) const {
    // The link has to go first: opening it for writing would follow it and overwrite the real
    // script in the source folder.
    fs::remove(root() / "scripts" / name);
    write_stand_in(root() / "scripts", name, text);
}

program_output script_tree::run(const std::string& name, const std::vector<std::string>& args,
                                const std::vector<std::string>& environment) const {
    std::vector<std::string> command{(root() / "scripts" / name).string()};
    command.insert(command.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{"PATH=" + bin().string() + ":" + (path ? path : "")};
    env.insert(env.end(), environment.begin(), environment.end());
    // Qualified because the member run hides the free function of that name.
    return scripts::run(std::move(command), {}, env);
}

std::vector<std::string> script_tree::calls(const std::string& stand_in) const {
    return lines_of(qm_test::read_file(bin() / (stand_in + ".calls")));
}

std::vector<std::string> script_tree::made() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        const std::string rel = entry.path().lexically_relative(root()).string();
        // The slash in the prefixes keeps a sibling such as "bin-old" in the result.
        if (rel != "bin" && rel != "scripts" && !rel.starts_with("bin/") && !rel.starts_with("scripts/")) found.push_back(rel);
    }
    // Directory iteration has no set order, so sorting lets tests compare whole lists.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace qm_test::scripts
