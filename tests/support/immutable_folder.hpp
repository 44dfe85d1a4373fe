#pragma once
// `chattr +i` on a folder: nothing may be added to it, removed from it or renamed in it, by root
// either; on a file, it may not be changed, replaced or removed. A test skips where the file
// system or user cannot set it.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qm_test {

// The folder's (or file's) immutable flag set or cleared; the error when the file system cannot.
inline int set_immutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    ::close(fd);
    return error;
}

// Clears the flag when it goes, so the folder can be removed.
struct mutable_again {
    std::filesystem::path folder;
    ~mutable_again() { set_immutable(folder, false); }
};

}  // namespace qm_test
