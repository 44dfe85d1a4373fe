#pragma once
// Who holds a program folder, and which processes run a program file, as the system tells it:
// for the tests that run the real game and the real launcher on one folder.
//
//   const qm_test::end_when_done cleanup{fs::canonical(dir / "quillmere-online")};
//   ASSERT_TRUE(qm_test::wait_until([&] { return qm_test::a_game_holds(dir); }, 120s, 10ms));
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qm_test {

// A game holds the folder: no launcher can have it, and what keeps it out is a shared hold.
bool a_game_holds(const std::filesystem::path& dir);
// A launcher holds the folder: nobody can share it.
bool a_launcher_holds(const std::filesystem::path& dir);
// The processes holding a shared lock on the folder, as the system lists them.
std::vector<pid_t> shared_holders(const std::filesystem::path& dir);
// The locks of any kind the process holds, as the system lists them.
int locks_of(pid_t pid);

// The processes running the program file `program` (started by the test: no other runs from its
// temporary folder).
std::vector<pid_t> running(const std::filesystem::path& program);
// Whether the process runs the file that lies at `program` now (its /proc link names it, and is
// the same file).
bool runs_the_file_at(pid_t pid, const std::filesystem::path& program);
// A file of the process's /proc folder, whole (its command line, its environment).
std::string proc_file(pid_t pid, const char* name);

// Ends, at the close of a test, whatever still runs from the program file, passed or failed.
struct end_when_done {
    std::filesystem::path program;
    ~end_when_done();
};

// Copies the program built beside the tests into `dir`; false when it is not built.
bool copy_program(const std::string& name, const std::filesystem::path& dir);

// The files the game must find beside its program to open its window (its shaders, as built
// beside the tests), by path in the program folder and content.
std::vector<std::pair<std::string, std::string>> game_files();
// Copies them into `dir`, beside a copied game.
void place_game_files(const std::filesystem::path& dir);

// The game's log in the user folder `user` (its APPDATA), as a game that ended before it loaded
// anything left it: the folder holds that log and nothing else; its text, or what else is there.
std::string only_the_games_log(const std::filesystem::path& user);

}  // namespace qm_test
