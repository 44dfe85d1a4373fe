/*
 * Reads whole files from the installed source or, when there is none, from the disk; a path that
 * an installed source does not give is not looked for on the disk here. Disk reads pass through
 * regular_file::open, which settles that the path is a regular file, and then read_to_end, which
 * fills whichever buffer the caller brings. source_mutex guards only the current_source pointer,
 * so the reading itself runs outside it.
 */
#include "engine/core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace orv::files {

namespace {

// Both are constant-initialised, so they exist before any static constructor can call the layer;
// the source, defined last, is destroyed first and the mutex after it.
std::mutex source_mutex;
std::shared_ptr<source> current_source;

// Hands out a copy of the pointer, so the caller uses the source without the lock and several
// threads can read at once. A source replaced meanwhile lives on until the last such copy is gone.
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
    // With the error code, a path whose status cannot be had gives false here instead of an
    // exception.
    return std::filesystem::is_regular_file(std::filesystem::status(path, ec));
}

std::optional<std::string> read(const std::string& path) {
    if (auto src = current()) return src->read(path);
    return read_from_disk(path);
}

std::optional<regular_file> regular_file::open(const std::string& path, std::string* why) {
    const auto refused = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    const auto system_says = [](int error) { return std::generic_category().message(error); };
    // A path with a zero byte would name a different, shorter file.
    if (path.empty()) return refused(system_says(ENOENT));
    if (path.find('\0') != std::string::npos) return refused("its name holds a zero byte");
    // The descriptor gets its owner at once, so each later return closes it. O_CLOEXEC keeps it
    // from programs the process starts, and O_NOCTTY keeps a terminal opened by mistake from
    // becoming the controlling one.
    regular_file file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), 0);
    if (file.fd_ < 0) return refused(system_says(errno));
    struct stat info {};
    if (::fstat(file.fd_, &info) != 0) return refused(system_says(errno));
    if (S_ISDIR(info.st_mode)) return refused(system_says(EISDIR));
    if (!S_ISREG(info.st_mode) || info.st_size < 0) return refused("it is not a regular file");
    file.length_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

std::string why_unreadable(const std::string& path) {
    std::string why;
    // The file opened here is closed again at once. Only a refusal writes to `why`, so it is still
    // empty after a success.
    regular_file::open(path, &why);
    return why;
}

regular_file::regular_file(regular_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), length_(other.length_) {}

regular_file& regular_file::operator=(regular_file&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The -1 left behind tells the other object's destructor that it has nothing to close;
        // otherwise one descriptor would be closed twice.
        fd_ = std::exchange(other.fd_, -1);
        length_ = other.length_;
    }
    return *this;
}

regular_file::~regular_file() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Reads the open file to its end into `content`; false on a read error or beyond `max_bytes`.
template <typename Bytes>
bool read_to_end(const regular_file& file, Bytes& content, std::size_t max_bytes) {
    // The size is a hint only: files may grow, shrink or report 0 (procfs).
    const std::size_t hint = file.length() > 0 && file.length() < max_bytes ? static_cast<std::size_t>(file.length()) + 1 : 4096;
    // The one byte beyond the length lets the end be found without growing: a 100-byte file gets
    // 101 bytes, the first read takes 100, and the next, with one byte of room, returns 0.
    content.resize(hint);
    std::size_t used = 0;
    for (;;) {
        // A full buffer must grow before the next read: a read asked for no bytes returns 0, which
        // would pass for the end of the file. The first size is never 0, so doubling does enlarge
        // it.
        if (used == content.size()) {
            if (used > max_bytes) return false;
            content.resize(content.size() * 2);
        }
        ssize_t got = ::read(file.descriptor(), content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;  // never hand out part of a file
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    if (used > max_bytes) return false;
    content.resize(used);
    return true;
}

// Memory for a file's bytes that is never zeroed: each byte is written by the read, and what was
// read is kept as the memory grows.
class unzeroed_bytes {
public:
    std::size_t size() const { return size_; }
    unsigned char* data() { return bytes_.get(); }
    void resize(std::size_t size) {
        if (size > capacity_) {
            auto larger = std::make_unique_for_overwrite<unsigned char[]>(size);
            // Only the first size_ bytes are carried over; what lies beyond them is uninitialised
            // until a read fills it.
            if (size_ > 0) std::memcpy(larger.get(), bytes_.get(), size_);
            bytes_ = std::move(larger);
            capacity_ = size;
        }
        size_ = size;
    }
    // Leaves size_ and capacity_ as they were although the memory is gone, so take the size from
    // it if needed, but do not resize or read it afterwards.
    std::unique_ptr<unsigned char[]> release() { return std::move(bytes_); }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace

std::optional<std::string> read_from_disk(const std::string& path) {
    const auto file = regular_file::open(path);
    if (!file) return std::nullopt;
    std::string content;
    // Half of max_size, because read_to_end doubles a full buffer that is within the limit: the
    // doubled size still fits a string.
    if (!read_to_end(*file, content, content.max_size() / 2)) return std::nullopt;
    return content;
}

read_result read_bytes(const std::string& path, std::vector<unsigned char>& out, std::size_t max_bytes) {
    if (auto src = current()) {
        const auto content = src->read(path);
        if (!content) return read_result::unreadable;
        if (content->size() > max_bytes) return read_result::too_large;
        out.assign(content->begin(), content->end());
        return read_result::ok;
    }
    const auto file = regular_file::open(path);
    if (!file) return read_result::unreadable;
    // Refuses by the length at opening, before any memory is taken. The file may have grown since,
    // so read_to_end gets the limit as well.
    if (file->length() > max_bytes) return read_result::too_large;
    if (!read_to_end(*file, out, max_bytes)) {
        return out.size() > max_bytes ? read_result::too_large : read_result::unreadable;
    }
    return read_result::ok;
}

read_result read_whole(const std::string& path, whole_file& out, std::size_t max_bytes) {
    // Emptied first, so a failure leaves no bytes of an earlier file, and read_ is null when
    // given_ is filled, which is how data() chooses between them.
    out = whole_file{};
    if (auto src = current()) {
        auto content = src->read(path);
        if (!content) return read_result::unreadable;
        if (content->size() > max_bytes) return read_result::too_large;
        out.size_ = content->size();
        out.given_ = std::move(*content);
        return read_result::ok;
    }
    const auto file = regular_file::open(path);
    if (!file) return read_result::unreadable;
    if (file->length() > max_bytes) return read_result::too_large;
    unzeroed_bytes bytes;
    if (!read_to_end(*file, bytes, max_bytes)) {
        return bytes.size() > max_bytes ? read_result::too_large : read_result::unreadable;
    }
    out.size_ = bytes.size();
    out.read_ = bytes.release();
    return read_result::ok;
}

}  // namespace orv::files
