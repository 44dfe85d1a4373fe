#include "engine/core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <utility>

namespace orv::files {

namespace {

// Both are constant-initialised, so they exist before any static constructor can call the layer;
// the source, defined last, is destroyed first and the mutex after it.
std::mutex source_mutex;
std::shared_ptr<source> current_source;

std::shared_ptr<source> current() {
    std::lock_guard lock(source_mutex);
    return current_source;
}

}  // namespace

void set_source(std::shared_ptr<source> src) {
    std::shared_ptr<source> previous;
    {
        std::lock_guard lock(source_mutex);
        previous = std::exchange(current_source, std::move(src));
        // The previous source is released here, with the lock held.
        previous.reset();
    }
}

bool exists(const std::string& path) {
    if (auto src = current()) return src->exists(path);
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::status(path, ec));
}

std::optional<std::string> read(const std::string& path) {
    if (auto src = current()) return src->read(path);
    return read_from_disk(path);
}

std::optional<regular_file> regular_file::open(const std::string& path) {
    // A path with a zero byte would name a different, shorter file.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    regular_file file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), 0);
    if (file.fd_ < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
    file.length_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

regular_file::regular_file(regular_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), length_(other.length_) {}

regular_file& regular_file::operator=(regular_file&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        length_ = other.length_;
    }
    return *this;
}

regular_file::~regular_file() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> read_from_disk(const std::string& path) {
    const auto file = regular_file::open(path);
    if (!file) return std::nullopt;

    std::string content;
    // The size is a hint only: files may grow, shrink or report 0 (procfs).
    std::size_t capacity = file->length() > 0 ? static_cast<std::size_t>(file->length()) + 1 : 4096;
    content.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        ssize_t got = ::read(file->descriptor(), content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;  // never hand out part of a file
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return content;
}

}  // namespace orv::files
