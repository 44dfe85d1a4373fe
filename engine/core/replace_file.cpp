#include "engine/core/replace_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace orv::files {

const write_ops& write_ops::system() {
    static const write_ops ops{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
        [](const char* path) { return ::unlink(path); },
    };
    return ops;
}

namespace {

// What lies at `path`, as the player would call it.
std::string kind_at(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "a file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a file";
}

// ".<name>.XXXXXX" beside `path`, the X's random letters and digits.
std::string unique_temporary(const std::string& path) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No randomness from the system yet (early in a boot): the clock and a count serve, as a
        // name that is taken is only passed over.
        static std::atomic<std::uint64_t> count{0};
        std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                            (count++ << 40);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix >>= 7;
        }
    }
    const std::filesystem::path target(path);
    std::string name = "." + target.filename().string() + ".";
    for (const unsigned char b : bytes) name += letters[b % (sizeof letters - 1)];
    return (target.parent_path() / name).string();
}

}  // namespace

replacing_file::replacing_file(const std::string& path, mode_t mode, bool exact_mode, const write_ops& ops,
                               temporary_name naming)
    : ops_(ops), path_(path), temporary_(path + ".tmp") {
    constexpr int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (naming == temporary_name::unique) {
        // A name nobody's file has: one that is taken is passed over, never removed.
        for (int tries = 0; tries < 100; ++tries) {
            temporary_ = unique_temporary(path);
            fd_ = ops_.open(temporary_.c_str(), create, mode);
            if (fd_ >= 0) break;
            error_ = errno;
            if (error_ != EEXIST) break;
        }
        if (fd_ < 0) return;
    } else {
        // Made anew, so nobody else holds it open, no old permissions come along and nothing that
        // lay at the name is written through. A folder there stays, and then the open fails.
        int not_removed = 0;
        if (ops_.unlink(temporary_.c_str()) != 0 && errno != ENOENT) not_removed = errno;
        fd_ = ops_.open(temporary_.c_str(), create, mode);
        if (fd_ < 0) {
            error_ = errno;
            // "File exists" would hide why: what lies there could not be removed.
            if (error_ == EEXIST && not_removed != 0) {
                in_the_way_ = not_removed == EISDIR ? "a folder" : kind_at(temporary_);
                error_ = not_removed;
            }
            return;
        }
    }
    created_ = true;
    if (exact_mode && ops_.fchmod(fd_, mode) != 0) {
        // The umask may have taken bits away; a file that is not exactly as asked is not used.
        error_ = errno;
        ops_.close(fd_);
        fd_ = -1;
        discard();
        return;
    }
    opened_ = true;
}

replacing_file::~replacing_file() {
    if (fd_ >= 0) ops_.close(fd_);
}

bool replacing_file::write(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ops_.write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool replacing_file::finish() {
    if (fd_ < 0) return false;
    // On the disk before the rename: a crash then leaves the old file or the new one, never a
    // renamed file whose blocks never arrived.
    const bool synced = ops_.fsync(fd_) == 0;
    if (!synced) error_ = errno;
    const bool closed = ops_.close(fd_) == 0;
    if (!closed && synced) error_ = errno;
    fd_ = -1;
    finished_ = synced && closed;
    return finished_;
}

bool replacing_file::put_in_place() {
    if (!finished_) return false;
    if (ops_.rename(temporary_.c_str(), path_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    created_ = false;  // the name is free again: whatever comes to lie there is not ours
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path target(path_);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const int dir = ops_.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        ops_.fsync(dir);
        ops_.close(dir);
    }
    return true;
}

std::string replacing_file::why() const {
    const std::string words = std::error_code(error_, std::generic_category()).message();
    if (in_the_way_.empty()) return words;
    const std::string named = in_the_way_ + " named " + std::filesystem::path(temporary_).filename().string() + " lies beside it";
    // A folder is never removed, so it is why enough; anything else could not be.
    if (in_the_way_ == "a folder") return named;
    return named + " and cannot be removed: " + words;
}

void replacing_file::discard() {
    if (!created_) return;
    ops_.unlink(temporary_.c_str());
    created_ = false;
}

}  // namespace orv::files
