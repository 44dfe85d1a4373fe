#pragma once
// Writing a file so that a crash or a power cut leaves either the old file or the whole new one:
// the bytes go to a temporary beside the target, reach the disk, and only then is the temporary
// renamed over the target; the folder is synced after it so the rename lasts too.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orv::files {

// The system calls a replacing write makes, in their own form. Tests wrap them to watch their
// order or to make one fail.
struct write_ops {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path)> unlink;

    static const write_ops& system();
};

// The temporary's name. `beside`: "<path>.tmp", a name the program keeps for itself in a folder
// of its own, where whatever lies there is its own leftover. `unique`: ".<name>.XXXXXX" beside the
// target, a name no file there has (made exclusively, another picked while one is taken), for a
// target anywhere the user names, where every other name may be the user's.
enum class temporary_name { beside, unique };

class replacing_file {
public:
    // Makes the temporary anew for writing and creates it exclusively. `beside`: whatever lies at
    // "<path>.tmp" is removed first (a FIFO there would hold the open, a hard link or a symbolic
    // link would carry the bytes elsewhere); `unique`: nothing is removed. `exact_mode`: with
    // exactly `mode`, whatever the umask (for files only their owner may read).
    replacing_file(const std::string& path, mode_t mode, bool exact_mode, const write_ops& ops = write_ops::system(),
                   temporary_name naming = temporary_name::beside);
    // Closes a file that was not finished; the temporary stays where it is.
    ~replacing_file();
    replacing_file(const replacing_file&) = delete;
    replacing_file& operator=(const replacing_file&) = delete;

    // False when the temporary could not be made (see error).
    bool opened() const { return opened_; }
    const std::string& temporary() const { return temporary_; }
    // The errno of the last call that failed.
    int error() const { return error_; }
    // Why the last call failed, in the system's words; when what lay at the temporary's name
    // could not be removed, what it is and that it lies there (a folder is never removed).
    std::string why() const;

    // Appends all of the bytes; false when a write fails.
    bool write(std::string_view bytes);
    // Puts what was written on the disk, then closes: only a file wholly on the disk may go in
    // place. False when either fails.
    bool finish();
    // Renames the finished temporary over the target, then syncs the folder. False when the
    // rename fails (the temporary then stays complete beside the old file).
    bool put_in_place();
    // Removes the temporary file, once made here and not yet put in place: never a file it did
    // not create.
    void discard();

private:
    write_ops ops_;
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int error_ = 0;
    std::string in_the_way_;  // what could not be removed from the temporary's name ("a folder", "a file", ...)
    bool opened_ = false;
    bool created_ = false;  // the temporary is the file made here, not yet renamed
    bool finished_ = false;
};

}  // namespace orv::files
