#pragma once
// The line the game writes on its console when it keeps no log in the user folder, for what a
// test planted at the log's place (tests/support/planted.hpp).
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/planted.hpp"

namespace qm_test {

// A user no test runs as.
inline constexpr uid_t another_user = 65534;

// For what lies there, said as `why` ("it belongs to another user").
inline std::string no_log_kept_line(const std::filesystem::path& log, const std::string& why) {
    return "\033[33mquillmere-online: no log is kept in " + log.string() + " (" + why + "); the game's lines go to the console alone\033[0m\n";
}

inline std::string no_log_kept_line(const std::filesystem::path& log, planted what) {
    const char* why = "";
    switch (what) {
        case planted::fifo: why = "it is a FIFO"; break;
        case planted::hard_link: why = "it is a hard link to a file with another name"; break;
        case planted::symbolic_link: why = "it is a symbolic link"; break;
        case planted::folder: why = "it is a folder"; break;
    }
    return no_log_kept_line(log, std::string(why));
}

// A file at `path` holding `text`, given to a user no test runs as; false where that needs root.
inline bool another_users_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return ::chown(path.c_str(), another_user, another_user) == 0;
}

}  // namespace qm_test
