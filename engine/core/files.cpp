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

class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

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

std::optional<std::string> read_from_disk(const std::string& path) {
    // A path with a zero byte would name a different, shorter file.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    // Non-blocking so that opening a FIFO cannot hang; the type is checked on the open file
    // itself, so a directory or device is refused even if the path changes meanwhile.
    descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    std::string content;
    // The size is a hint only: files may grow, shrink or report 0 (procfs).
    std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    content.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        ssize_t got = ::read(fd.get(), content.data() + used, content.size() - used);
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
