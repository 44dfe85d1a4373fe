#pragma once
// The program file this process runs, and running what now lies at its place instead: a game
// that waited while a launcher replaced its files must not go on as the old program over them.
#include <cstdint>
#include <string>

namespace quillmere::platform {

class program_file {
public:
    // Where the program file lies (/proc/self/exe's target: symbolic links resolved, so the
    // program folder's own file) and which file this process runs. Taken at start, before anyone
    // could replace it: once a release is renamed over it, the link names the old file's new
    // place, or none.
    static program_file of_this_process();

    const std::string& path() const { return path_; }
    // Another file lies at the path now (an update renamed a new program over it), or the same
    // file changed. False when nothing can be read there: there is nothing to run instead.
    bool replaced() const;
    // Runs the file at the path in this process's place: same process, same environment, and
    // `arguments` as they stand (argv[0] included; the program's own path when empty). Returns
    // only when it could not be started, with the system's reason.
    std::string run_in_place(const char* const* arguments) const;

private:
    struct identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified_s = 0, modified_ns = 0;
        bool operator==(const identity&) const = default;
    };
    static bool identify(const char* path, identity& out);

    std::string path_;
    identity running_;
};

}  // namespace quillmere::platform
