#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmere::platform {

folder_lock::~folder_lock() { release(); }

folder_lock::folder_lock(folder_lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

folder_lock& folder_lock::operator=(folder_lock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

lock_outcome folder_lock::try_take(const std::filesystem::path& folder) {
    if (held()) return lock_outcome::taken;
    // The folder itself is locked: no file to create in a read-only folder, none left behind,
    // and none a release could replace. Close-on-exec, so a program started meanwhile never
    // holds it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock_outcome::failed;
    // flock, not fcntl: the lock belongs to this open folder, so closing another descriptor of
    // the same folder elsewhere in the process does not drop it.
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? lock_outcome::busy : lock_outcome::failed;
    }
    fd_ = fd;
    return lock_outcome::taken;
}

void folder_lock::release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace quillmere::platform
