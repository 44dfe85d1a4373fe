#pragma once
// Running the scripts of scripts/ as a test does: commands found on PATH as the shell finds them,
// a program's output and status, and stand-ins put first on PATH in place of what a script would
// change on the machine.
#include <filesystem>
#include <string>
#include <vector>

namespace qm_test::scripts {

// The file `name` runs as, looked up on PATH as the shell looks it up; empty when none is there.
std::filesystem::path on_path(const std::string& name);

// What a program prints on its standard output, and its status.
struct program_output {
    int status = -1;
    std::string out;
};

// Runs `args` to its end (two minutes at most), with `input` as its standard input when given and
// `environment` over ours.
program_output run(std::vector<std::string> args, const std::filesystem::path& input = {},
                   const std::vector<std::string>& environment = {});

std::vector<std::string> lines_of(const std::string& text);

// apt-get, sudo and npm: apt-get writes its arguments as a line of FOLDER/apt-get.calls; sudo runs
// what it is given; npm fetches nothing.
inline const char* const apt_get_stand_in = "#!/usr/bin/env bash\necho \"$*\" >>\"$(dirname \"$0\")/apt-get.calls\"\n";
inline const char* const sudo_stand_in = "#!/usr/bin/env bash\nexec \"$@\"\n";
inline const char* const npm_stand_in = "#!/usr/bin/env bash\nexit 1\n";

// Writes `text` as the program FOLDER/NAME, runnable by its owner.
void write_stand_in(const std::filesystem::path& folder, const std::string& name, const char* text);

}  // namespace qm_test::scripts
