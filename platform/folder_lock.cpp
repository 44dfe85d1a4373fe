#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmere::platform {

namespace {

int flock_operation(lock_kind kind) { return (kind == lock_kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB; }

// flock, not fcntl: the lock belongs to this open folder, so closing another descriptor of the
// same folder elsewhere in the process does not drop it.
lock_outcome lock(int fd, lock_kind kind) {
    int r;
    while ((r = ::flock(fd, flock_operation(kind))) != 0 && errno == EINTR) {
    }
    if (r == 0) return lock_outcome::taken;
    return errno == EWOULDBLOCK ? lock_outcome::busy : lock_outcome::failed;
}

// The mark of a holder that only keeps the folder open: a read lock on the open folder's first
// byte. An open-file lock: like the flock it belongs to the open folder (closing another
// descriptor of the folder in the process does not drop it), and the system keeps it apart from
// flocks, so it keeps nobody out of the folder.
struct flock open_only_range(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

}  // namespace

folder_lock::~folder_lock() { release(); }

folder_lock::folder_lock(folder_lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

folder_lock& folder_lock::operator=(folder_lock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

lock_outcome folder_lock::try_take(const std::filesystem::path& folder, lock_kind kind) {
    if (held()) return lock_outcome::taken;
    // The folder itself is locked: no file to create in a read-only folder, none left behind,
    // and none a release could replace. Close-on-exec, so a program started meanwhile never
    // holds it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock_outcome::failed;
    const lock_outcome outcome = lock(fd, kind);
    if (outcome == lock_outcome::taken) fd_ = fd;
    else ::close(fd);
    return outcome;
}

lock_outcome folder_lock::change_to(lock_kind kind) {
    if (!held()) return lock_outcome::failed;
    const lock_outcome outcome = lock(fd_, kind);
    // The system drops the old lock before it asks for the new one: nothing is held now.
    if (outcome != lock_outcome::taken) release();
    return outcome;
}

int folder_lock::hand_on() {
    if (!held()) return -1;
    const int flags = ::fcntl(fd_, F_GETFD);
    if (flags < 0 || ::fcntl(fd_, F_SETFD, flags & ~FD_CLOEXEC) != 0) return -1;
    return fd_;
}

lock_outcome folder_lock::take_handed_on(int fd, const std::filesystem::path& folder) {
    // The standard streams are never a handed-on folder, and their flags are the player's.
    if (held() || fd <= STDERR_FILENO) return lock_outcome::failed;
    // Nor is anything but an open folder: left as it is.
    struct stat open_one {}, named {};
    if (::fstat(fd, &open_one) != 0 || !S_ISDIR(open_one.st_mode)) return lock_outcome::failed;
    // Close-on-exec again whether taken or not: a program this one starts (a browser, say) must
    // not inherit the folder's share and keep it after the game has closed.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    if (::stat(folder.c_str(), &named) != 0 || open_one.st_dev != named.st_dev || open_one.st_ino != named.st_ino)
        return lock_outcome::failed;
    // The lock belongs to the open folder, which the exec kept: asking again for the share it
    // holds answers at once (one that held nothing takes the share now, when nobody keeps it out).
    if (lock(fd, lock_kind::shared) != lock_outcome::taken) return lock_outcome::failed;
    fd_ = fd;
    return lock_outcome::taken;
}

bool folder_lock::mark_open_only() {
    if (!held()) return false;
    struct flock range = open_only_range(F_RDLCK);
    int r;
    while ((r = ::fcntl(fd_, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

void folder_lock::release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool only_shared_holders(const std::filesystem::path& folder) {
    folder_lock probe;
    return probe.try_take(folder, lock_kind::shared) == lock_outcome::taken;
}

bool only_held_open(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Would a write lock be kept out there: only by the mark.
    struct flock range = open_only_range(F_WRLCK);
    const bool marked = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return marked;
}

}  // namespace quillmere::platform
