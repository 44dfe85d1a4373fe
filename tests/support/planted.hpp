#pragma once
// What a test plants at a path the game writes, to see that nothing there can hold the game or
// lead its bytes elsewhere: a FIFO nobody reads, a hard link or a symbolic link to a file of the
// player's in another folder, a folder with a file in it.
//
//   for (const auto& way : qm_test::planted_ways) {
//       qm_test::planted_at spot(folder / "settings.json.tmp", way.what);
//       ... write ...
//       EXPECT_EQ(spot.outside_changed(), "");
//   }
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace qm_test {

enum class planted { fifo, hard_link, symbolic_link, folder };

struct planted_way {
    const char* name;
    planted what;
};
inline constexpr planted_way planted_ways[] = {
    {"a FIFO", planted::fifo},
    {"a hard link to a file elsewhere", planted::hard_link},
    {"a symbolic link to a file elsewhere", planted::symbolic_link},
    {"a folder with a file in it", planted::folder},
};

class planted_at {
public:
    static constexpr const char* players_bytes = "the player's own, in another folder";

    planted_at(std::filesystem::path path, planted what) : path_(std::move(path)), what_(what) {
        namespace fs = std::filesystem;
        fs::create_directories(path_.parent_path());
        const fs::path mine = outside_.write("mine.txt", players_bytes);
        switch (what_) {
            case planted::fifo: ::mkfifo(path_.c_str(), 0644); break;
            case planted::hard_link: fs::create_hard_link(mine, path_); break;
            case planted::symbolic_link: fs::create_symlink(mine, path_); break;
            case planted::folder:
                fs::create_directories(path_);
                std::ofstream(path_ / "inside.txt") << players_bytes;
                break;
        }
    }

    const std::filesystem::path& path() const { return path_; }

    // What changed of the player's file elsewhere and the folder it lies in (empty when nothing).
    std::string outside_changed() const {
        namespace fs = std::filesystem;
        std::string changed;
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside_.path())) ++names;
        if (names != 1) changed += "the folder elsewhere holds " + std::to_string(names) + " names; ";
        if (file_text(outside_.path() / "mine.txt") != players_bytes) changed += "the player's file elsewhere was written; ";
        return changed;
    }

    // Whether what was planted still lies there as it was (empty when so).
    std::string planted_changed() const {
        namespace fs = std::filesystem;
        const fs::file_status s = fs::symlink_status(path_);
        switch (what_) {
            case planted::fifo: return fs::is_fifo(s) ? "" : "the FIFO is gone";
            case planted::hard_link:
                return fs::is_regular_file(s) && fs::equivalent(path_, outside_.path() / "mine.txt") ? "" : "the hard link is gone";
            case planted::symbolic_link:
                return fs::is_symlink(s) && fs::read_symlink(path_) == outside_.path() / "mine.txt" ? "" : "the link is gone";
            case planted::folder:
                return fs::is_directory(s) && file_text(path_ / "inside.txt") == players_bytes ? "" : "the folder changed";
        }
        return "?";
    }

private:
    std::filesystem::path path_;
    planted what_;
    temp_folder outside_;
};

}  // namespace qm_test
