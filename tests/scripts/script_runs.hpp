#pragma once
// Running the scripts of scripts/ as a test does: commands found on PATH as the shell finds them,
// a program's output and status, stand-ins put first on PATH in place of what a script would
// change on the machine, and a checkout of its own for a script to run in.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace qm_test::scripts {

// The file `name` runs as, looked up on PATH as the shell looks it up; empty when none is there.
std::filesystem::path on_path(const std::string& name);

// What a program prints on its standard output and its error stream, and its status.
struct program_output {
    int status = -1;
    std::string out;
    std::string errors;
};

// Runs `args` to its end (two minutes at most), with `input` as its standard input when given and
// `environment` over ours.
program_output run(std::vector<std::string> args, const std::filesystem::path& input = {},
                   const std::vector<std::string>& environment = {});

std::vector<std::string> lines_of(const std::string& text);
// Each of `parts` followed by `after`, as one text.
std::string joined(const std::vector<std::string>& parts, const std::string& after);

// apt-get, sudo and npm: apt-get writes its arguments as a line of FOLDER/apt-get.calls; sudo runs
// what it is given; npm fetches nothing.
inline const char* const apt_get_stand_in = "#!/usr/bin/env bash\necho \"$*\" >>\"$(dirname \"$0\")/apt-get.calls\"\n";
inline const char* const sudo_stand_in = "#!/usr/bin/env bash\nexec \"$@\"\n";
inline const char* const npm_stand_in = "#!/usr/bin/env bash\nexit 1\n";

// cmake: writes its arguments as a line of FOLDER/cmake.calls, and does nothing else.
inline const char* const cmake_stand_in = "#!/usr/bin/env bash\necho \"$*\" >>\"$(dirname \"$0\")/cmake.calls\"\n";

// Writes `text` as the program FOLDER/NAME, runnable by its owner.
void write_stand_in(const std::filesystem::path& folder, const std::string& name, const char* text);

// A checkout of its own to run our scripts in: ROOT/scripts holds a link to each file of our
// scripts/, ROOT/bin, first on PATH, the stand-ins for cmake, apt-get, sudo and npm above. What a
// script makes lands below ROOT (its build folders are ROOT's unless told otherwise).
class script_tree {
public:
    script_tree();

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path bin() const { return root() / "bin"; }
    // Puts a program of `text` in place of the link at scripts/NAME.
    void replace_script(const std::string& name, const char* text) const;
    // Runs scripts/NAME with `args`, `environment` over ours and PATH starting at bin/.
    program_output run(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {}) const;
    // The lines a stand-in of bin/ wrote down ("cmake": one a call).
    std::vector<std::string> calls(const std::string& stand_in) const;
    // What lies below ROOT besides scripts/ and bin/, sorted.
    std::vector<std::string> made() const;

private:
    qm_test::temp_folder root_;
};

}  // namespace qm_test::scripts
