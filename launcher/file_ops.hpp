#pragma once
// The calls through which an update changes names in the program folder and makes them last, in
// the form of renameat, linkat (never following a link), unlinkat, mkdirat, fsync and syncfs.
// Tests replace them to make one fail, to stop the process at a chosen one, or to see what was
// flushed before a rename.
#include <sys/types.h>

#include <functional>

namespace quillmere::launcher {

struct file_ops {
    std::function<int(int from_dir, const char* from, int to_dir, const char* to)> rename_at;
    std::function<int(int from_dir, const char* from, int to_dir, const char* to)> link_at;
    std::function<int(int dir, const char* name, int flags)> unlink_at;
    std::function<int(int dir, const char* name, mode_t mode)> mkdir_at;
    // One file or folder onto the disk.
    std::function<int(int fd)> fsync;
    // Everything written to the file system that holds `fd` onto the disk: one call for
    // thousands of files, where a flush of each would take seconds.
    std::function<int(int fd)> sync_fs;

    static file_ops system();
};

}  // namespace quillmere::launcher
