#pragma once
// One process-wide file layer: every file the engine loads is read through it. By default it
// reads the disk; an application may install a source of its own (the game's bundles).
// Any thread may call it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::files {

// A provider of whole files. Consistent sources answer `exists` true exactly for the paths that
// `read` answers with content. read/exists may run on several threads at once.
class source {
public:
    virtual ~source() = default;
    virtual std::optional<std::string> read(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
};

// Installs `src` (pass it with std::move: the caller's pointer is left empty); an empty pointer
// goes back to the disk. The previous source may be destroyed here: its destructor must not call
// back into the layer.
void set_source(std::shared_ptr<source> src);

bool exists(const std::string& path);
std::optional<std::string> read(const std::string& path);

enum class read_result { ok, unreadable, too_large };

// The whole file into `out` (its old content replaced), read straight into it from the disk or
// copied once from the installed source. A file of more than `max_bytes` is refused, on disk
// without reading past the limit.
read_result read_bytes(const std::string& path, std::vector<unsigned char>& out, std::size_t max_bytes);

// A whole file's bytes for a reader that only looks at them: read from the disk into memory that
// is not zeroed first (a pass over all of it that the read then overwrites; for a 38 MB model,
// two fifths of the read's time), or kept as the installed source gave them, not copied.
class whole_file {
public:
    const unsigned char* data() const {
        return read_ ? read_.get() : reinterpret_cast<const unsigned char*>(given_.data());
    }
    std::size_t size() const { return size_; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }

private:
    friend read_result read_whole(const std::string& path, whole_file& out, std::size_t max_bytes);
    std::unique_ptr<unsigned char[]> read_;  // from the disk
    std::string given_;                      // from the installed source
    std::size_t size_ = 0;
};

// As read_bytes, into a whole_file.
read_result read_whole(const std::string& path, whole_file& out, std::size_t max_bytes);

// Why the disk will not give `path` to read_from_disk, in the system's words ("No such file or
// directory", "Permission denied", "Is a directory"); empty when it opens as a regular file.
std::string why_unreadable(const std::string& path);

// The disk alone, for sources that fall back to it. Only regular files (links followed) are
// read; a missing, unreadable or non-regular path gives an empty optional.
std::optional<std::string> read_from_disk(const std::string& path);

// A regular file (links followed) open for reading, closed when destroyed. Opened without
// blocking so that a FIFO cannot hang the caller; the type is checked on the open file itself,
// so a directory or device is refused even if the path changes meanwhile.
class regular_file {
public:
    // Empty for an empty path, one with a zero byte, or one that is not a readable regular file;
    // `why`, when given, then says why in the system's words.
    static std::optional<regular_file> open(const std::string& path, std::string* why = nullptr);

    regular_file(regular_file&& other) noexcept;
    regular_file& operator=(regular_file&& other) noexcept;
    ~regular_file();

    int descriptor() const { return fd_; }
    // The length when opened; files may change meanwhile (and procfs ones report 0).
    std::uint64_t length() const { return length_; }

private:
    regular_file(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

    int fd_ = -1;
    std::uint64_t length_ = 0;
};

}  // namespace orv::files
