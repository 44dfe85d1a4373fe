#include "tests/support/refusing_folder.hpp"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace qm_test {

namespace {

// A user no test runs as: the saving thread is that user, the folder root's.
constexpr uid_t another_user = 65534;

std::string system_words(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

const char* refusal_name(refusal way) {
    switch (way) {
        case refusal::read_only: return "a read-only folder";
        case refusal::full: return "a full disk";
        case refusal::another_users: return "another user's folder";
        case refusal::folder_at_temporary: return "a folder at the temporary's name";
    }
    return "?";
}

refusing_folder::refusing_folder(std::filesystem::path folder, std::string file_name, refusal way)
    : folder_(std::move(folder)), file_name_(std::move(file_name)), way_(way) {
    std::filesystem::create_directories(folder_);
    const bool root = ::geteuid() == 0;
    switch (way_) {
        case refusal::read_only:
            // Root writes whatever the permission bits say; a read-only mount stops root too.
            if (!root) {
                error_ = EACCES;
            } else if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
                mounted_ = true;
                error_ = EROFS;
            } else {
                why_not_ = std::string("no bind mounts here (they need root): ") + std::strerror(errno);
            }
            break;
        case refusal::full:
            if (::mount("none", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0) {
                mounted_ = true;
                error_ = ENOSPC;
            } else {
                why_not_ = std::string("no file systems mounted here (it needs root): ") + std::strerror(errno);
            }
            break;
        case refusal::another_users: {
            const int was = ::setfsuid(another_user);
            const int became = ::setfsuid(was);
            if (static_cast<uid_t>(became) == another_user) error_ = EACCES;
            else why_not_ = "a thread cannot act as another user here (it needs root)";
            break;
        }
        case refusal::folder_at_temporary: break;
    }
}

refusing_folder::~refusing_folder() {
    disarm();
    if (mode_changed_) ::chmod(folder_.c_str(), 0700);
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void refusing_folder::arm() {
    switch (way_) {
        case refusal::read_only:
            if (mounted_) {
                ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
            } else {
                mode_changed_ = ::chmod(folder_.c_str(), 0500) == 0;
            }
            break;
        case refusal::full: {
            // Every page the file system has is taken: the next byte written anywhere in it fails.
            const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const std::vector<char> page(4096, 'f');
            while (fd >= 0 && ::write(fd, page.data(), page.size()) > 0) {
            }
            if (fd >= 0) ::close(fd);
            break;
        }
        case refusal::another_users:
            ::setfsuid(another_user);
            acting_as_another_ = true;
            break;
        case refusal::folder_at_temporary:
            std::filesystem::create_directories(folder_ / (file_name_ + ".tmp") / "inside");
            break;
    }
}

void refusing_folder::disarm() {
    if (acting_as_another_) ::setfsuid(0);
    acting_as_another_ = false;
}

std::string refusing_folder::reason() const {
    if (way_ == refusal::folder_at_temporary) return "a folder named " + file_name_ + ".tmp lies beside it";
    return system_words(error_);
}

}  // namespace qm_test
