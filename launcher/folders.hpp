#pragma once
// Folders inside the program folder, reached one component at a time so that no symbolic link
// inside it can lead a write elsewhere, and a few of them kept open at a time however many files
// an update touches.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::launcher {

class fd_owner {
public:
    fd_owner() = default;
    explicit fd_owner(int fd) : fd_(fd) {}
    fd_owner(fd_owner&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    fd_owner& operator=(fd_owner&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;
    ~fd_owner();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes and reports whether the close succeeded (a deferred write error shows up here).
    bool close();

private:
    int fd_ = -1;
};

// A folder below `at`, never through a link in its place.
fd_owner open_folder(int at, const char* name);
// The folder that holds the open folder `child`, whose name in it is `name`: reached through
// "..", and only when that folder still holds `child` under that name.
fd_owner parent_of(int child, const std::string& name);

// Why a call on the folder failed, in the player's words ("the folder does not allow it"), from
// its errno.
std::string failure_reason(int error);
// Whether that failure comes back at every start until something outside the launcher changes:
// a folder that may not be written, a read-only one, a full disk, a name too long for the file
// system, a folder on another mount or behind a link.
bool lasting_failure(int error);
// Why a folder inside the program folder ("" for that folder itself) cannot take the update's
// files, from the errno its check gave: "the folder data does not allow new files", "data is a
// link, which the launcher does not write through" (ELOOP), "data is a file where the release has
// a folder" (ENOTDIR), another mount (EXDEV).
std::string folder_refusal(const std::string& folder, int error);
// Why what lies at `path` in the program folder refuses what the launcher does to it, where its
// folder was found to allow it: the entry itself stands in the way (immutable, or another user's
// in a folder that lets only owners rename their files). Named, with the system's words:
// "data/a.json in the program folder may not be replaced (operation not permitted)". Other errors
// as `failure_reason` gives them.
std::string refused_by(const std::string& path, const char* may_not_be, int error);

// The entry's status without following a link; absent when there is none (or no access).
std::optional<struct stat> status_at(int dir, const std::string& name);

// Reads `fd` to its end in pieces, handing each to `use`; false on a read error or when `use`
// returns false.
template <typename Use>
bool read_pieces(int fd, Use&& use) {
    auto buffer = std::make_unique<char[]>(65536);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), 65536);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!use(buffer.get(), static_cast<std::size_t>(got))) return false;
    }
}

// Whether the regular file below `dir` holds exactly `size` bytes with that SHA-256 digest (a
// link to one counts only with `follow`).
bool holds_bytes(int dir, const std::string& name, std::uint64_t size, const std::string& sha256, bool follow);

// "a/b" and "c.txt" of "a/b/c.txt"; the folder is empty for a top-level name.
std::pair<std::string, std::string> split_path(std::string_view path);
// The folders that hold `path`, outermost first: "a" and "a/b" for "a/b/c.txt".
std::vector<std::string> folders_of(std::string_view path);

// Whether a folder is reached through a link in its place: never where anything is written,
// followed where a file is only looked at, as the system's own path lookup would.
enum class folder_links { refused, followed };

// Open folders of the program folder by relative path ("" is the program folder itself), the
// most recently used kept open, at most `capacity` of them. Each is reached a folder at a time,
// so a path longer than the system takes whole is reached as well.
class folder_cache {
public:
    explicit folder_cache(int root, std::size_t capacity = 8, folder_links links = folder_links::refused)
        : root_(root), capacity_(capacity < 2 ? 2 : capacity), links_(links) {}

    // The folder's descriptor, or -1 when it is missing, is not a folder or lies behind a link
    // that is refused.
    // Valid until the cache is asked for two other folders (so two can be used together).
    int get(const std::string& folder);
    // The folder's descriptor when it is open already, else -1: nothing is walked.
    int open_already(const std::string& folder) const;
    // Closes the folder and every folder below it: it was removed, renamed or replaced.
    void forget(std::string_view folder);
    std::size_t open_count() const { return open_.size(); }
    // How many folders it has opened so far: one a step of a path walked down or climbed up.
    std::size_t opened() const { return opened_; }

private:
    // `folder` reached from the open folder `from` above it, a folder at a time.
    fd_owner walk_down(const std::string& from, int from_fd, const std::string& folder) const;
    // `folder` reached from the open folder `from` below it, through "..", checked at each step;
    // nothing when any step is not what `from`'s path says.
    fd_owner climb_to(const std::string& from, int from_fd, const std::string& folder) const;

    int root_;
    std::size_t capacity_;
    folder_links links_;
    mutable std::size_t opened_ = 0;
    std::list<std::pair<std::string, fd_owner>> open_;  // most recently used first
};

}  // namespace quillmere::launcher
