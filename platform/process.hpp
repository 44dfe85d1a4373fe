#pragma once
// Starting another program from an argument vector, never through a shell: the launcher's game
// and the user's browser. The caller never waits for it and no zombie is left behind.
#include <string>
#include <vector>

namespace quillmere::platform {

struct process_start {
    std::string program;                 // absolute path of the program file; PATH is not searched
    std::vector<std::string> arguments;  // after argv[0], which is `program`
    std::string folder;                  // the child's current folder; empty keeps ours
    bool input_from_null = false;        // standard input from /dev/null instead of ours
};

// True once the program has been executed. The child keeps only the three standard streams,
// gets default signal handling and a session of its own, and is reaped on a detached thread.
// False for a program path that is not absolute, a NUL inside any text, a folder that cannot be entered or a
// program that cannot be executed.
bool start_process(const process_start& start);

}  // namespace quillmere::platform
