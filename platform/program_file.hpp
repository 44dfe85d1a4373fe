#pragma once
// The program file this process was started from, and running what lies at its place now
// instead: a game must not go on as an old program over a new release's files.
#include <filesystem>
#include <string>

namespace quillmere::platform {

// Where this process's program lies: the path it was started through, links resolved, taken at
// the first call (before anything changes the current folder). It names the program's place even
// when an update renamed another file over it, or moved it away, before the process looked: the
// system's own link then names a deleted file, or the old file's new place.
const std::filesystem::path& program_path();

enum class program_match {
    same,     // the file at program_path() is the one this process runs
    other,    // another file lies there now (an update renamed a new program over it)
    gone,     // nothing lies there any more
    unknown,  // the system does not say
};

// The file at program_path() against the file this process runs, as the process itself knows
// it (so whatever names it has now, or none).
program_match look_at_program_file();

// A restart in place, told across the exec: the process restarted into the file it runs, and the
// descriptor the program before it handed on (-1 for none; never 0 to 2, the standard streams).
struct restart_mark {
    bool restarted = false;
    int handed_on = -1;
};

// Takes the mark a restart in place left in this process's environment, and removes it there, so
// that nothing this process starts inherits it. The mark names the process (the pid an exec
// keeps) and the file executed (its device and inode): a mark that names another process
// (inherited from one that restarted) counts for nothing, and one that names no file, or another
// than this process runs, is no restart (a player's environment cannot switch the program check
// off). Where the system does not show the file the process runs (no /proc), the file at
// program_path() stands for it.
restart_mark take_restart_mark();

// Runs the file at program_path() in this process's place: same process, the environment with a
// mark that says so (and names that file), and `arguments` as they stand (argv[0] included; the
// program's path when empty). `hand_on` stays open across (-1 for none): the caller clears its close-on-exec flag.
// Returns only when it could not be started, with the system's reason.
std::string restart_in_place(const char* const* arguments, int hand_on);

// Runs another program file in this process's place: the same process, environment and streams,
// no argument but its path. Returns only when it could not be started, with the system's reason.
std::string run_in_place(const std::filesystem::path& program);

}  // namespace quillmere::platform
