#pragma once
// The line the game writes on its console when it keeps no log in the user folder, for what a
// test planted at the log's place (tests/support/planted.hpp).
#include <filesystem>
#include <string>

#include "tests/support/planted.hpp"

namespace qm_test {

inline std::string no_log_kept_line(const std::filesystem::path& log, planted what) {
    const char* why = "";
    switch (what) {
        case planted::fifo: why = "it is a FIFO"; break;
        case planted::hard_link: why = "it is a hard link to a file with another name"; break;
        case planted::symbolic_link: why = "it is a symbolic link"; break;
        case planted::folder: why = "it is a folder"; break;
    }
    return "\033[33mquillmere-online: no log is kept in " + log.string() + " (" + why + "); the game's lines go to the console alone\033[0m\n";
}

}  // namespace qm_test
