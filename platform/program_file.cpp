#include "platform/program_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quillmere::platform {

bool program_file::identify(const char* path, identity& out) {
    struct stat s {};
    if (::stat(path, &s) != 0) return false;
    // A rename brings another inode; size and time catch the same file written over in place.
    out = {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino), static_cast<std::uint64_t>(s.st_size),
           static_cast<std::int64_t>(s.st_mtim.tv_sec), static_cast<std::int64_t>(s.st_mtim.tv_nsec)};
    return true;
}

program_file program_file::of_this_process() {
    program_file self;
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // stat follows the link to the file this process runs, wherever it lies by now.
    if (ec || path.empty() || !identify("/proc/self/exe", self.running_)) return self;
    self.path_ = std::move(path);
    return self;
}

bool program_file::replaced() const {
    identity now;
    return !path_.empty() && identify(path_.c_str(), now) && now != running_;
}

std::string program_file::run_in_place(const char* const* arguments) const {
    if (path_.empty()) return "the program's own file is not known";
    const char* const own[] = {path_.c_str(), nullptr};
    if (arguments == nullptr || arguments[0] == nullptr) arguments = own;
    // execv keeps the environment; the folder's lock is close-on-exec, so the new program takes
    // its own.
    ::execv(path_.c_str(), const_cast<char* const*>(arguments));
    return std::generic_category().message(errno);
}

}  // namespace quillmere::platform
