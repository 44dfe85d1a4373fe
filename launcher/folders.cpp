/*
 * Opens folders below the program folder one component at a time and turns errno values into words
 * for the player. The cache holds a short list of open descriptors, most recently used first: a
 * lookup searches that list, then climbs from an open folder below or walks down from one above,
 * and drops the last entry when full. Callers borrow the descriptors the cache returns and must
 * not close them. After a folder is removed or renamed the cache has to be told to forget it, or
 * it goes on handing out the old one.
 */
#include "launcher/folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <system_error>

#include "game/assets/sha256.hpp"

namespace quillmere::launcher {

fd_owner::~fd_owner() {
    if (fd_ >= 0) ::close(fd_);
}

// The member becomes -1 before the result is known, so the destructor cannot close the same number
// a second time, even after a failure. With nothing held this reports success.
bool fd_owner::close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

// O_NOFOLLOW guards the last component alone, so `name` must be a single one: in "a/b" a link at
// "a" would be followed.
fd_owner open_folder(int at, const char* name) {
    return fd_owner(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string failure_reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "the folder does not allow it";
        case EROFS: return "the folder is read-only";
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EBUSY:
        case ETXTBSY: return "it is in use";
        case EIO: return "the disk reported an error";
        case ENAMETOOLONG: return "the name is too long for the file system";
        // Said for what it is: a rename cannot carry a file from one mount to another.
        case EXDEV: return "its folder lies on another disk or mount than the program folder";
        case ELOOP: return "it is a link, which the launcher does not write through";
        case EEXIST:
        case ENOTEMPTY:
        case ENOTDIR:
        case EISDIR: return "something else is in its place";
        default: break;
    }
    std::string text = std::generic_category().message(error);
    // The text follows a colon in the middle of a sentence, hence the small first letter. Without
    // the cast, a negative char would be undefined behaviour in tolower.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// EBUSY, ETXTBSY and EIO are left out, as they may have passed by the next start.
bool lasting_failure(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT || error == ENAMETOOLONG ||
           error == EXDEV || error == ELOOP;
}

std::string folder_refusal(const std::string& folder, int error) {
    // For "data" the two forms are "data" and "the folder data"; for the empty path both are "the
    // program folder".
    const std::string name = folder.empty() ? "the program folder" : folder;
    const std::string the_folder = folder.empty() ? name : "the folder " + folder;
    switch (error) {
        case EACCES:
        case EPERM: return the_folder + " does not allow new files";
        case EROFS: return the_folder + " is read-only";
        case EXDEV: return name + " lies on another disk or mount than the program folder, and files are not moved between them";
        case ELOOP: return name + " is a link, which the launcher does not write through";
        case ENOTDIR: return name + " is a file where the release has a folder";
        default: break;
    }
    return failure_reason(error);
}

std::string refused_by(const std::string& path, const char* may_not_be, int error) {
    if (error != EPERM && error != EACCES) return failure_reason(error);
    std::string words = std::generic_category().message(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return path + " in the program folder " + may_not_be + " (" + words + ")";
}

std::optional<struct stat> status_at(int dir, const std::string& name) {
    struct stat info {};
    // A negative `dir`, as a failed cache lookup gives, makes no system call, so errno then keeps
    // its earlier value.
    if (dir < 0 || ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
}

bool holds_bytes(int dir, const std::string& name, std::uint64_t size, const std::string& sha256_text, bool follow) {
    // Non-blocking so that a FIFO in its place cannot hang the caller.
    fd_owner in(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    struct stat info {};
    // Type and size are compared before any reading, so a file of the wrong length costs no
    // hashing.
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size)
        return false;
    sha256 hash;
    hash.init();
    const bool whole = read_pieces(in.get(), [&](const char* piece, std::size_t n) {
        hash.update(piece, n);
        return true;
    });
    return whole && hash.hex() == sha256_text;
}

std::pair<std::string, std::string> split_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::vector<std::string> folders_of(std::string_view path) {
    std::vector<std::string> out;
    // In "a/b/c.txt" the slashes at 1 and 3 give "a" and "a/b"; a top-level name gives an empty
    // list.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        out.emplace_back(path.substr(0, slash));
    return out;
}

namespace {

// Whether `inner` lies below `outer` ("" is the program folder).
bool lies_below(std::string_view inner, std::string_view outer) {
    // The slash test keeps "database" from counting as inside "data". A folder does not lie below
    // itself.
    return outer.empty() ? !inner.empty() : inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

}  // namespace

fd_owner parent_of(int child, const std::string& name) {
    fd_owner up(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat self {}, named {};
    // Device and inode must match the entry found under `name`. If the folder was moved or
    // replaced meanwhile, its path no longer describes the descriptor, and nothing is returned.
    if (!up.valid() || ::fstat(child, &self) != 0 || ::fstatat(up.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        self.st_dev != named.st_dev || self.st_ino != named.st_ino)
        return fd_owner();
    return up;
}

int folder_cache::get(const std::string& folder) {
    // The root is lent by the caller: it takes no slot in the list and is not closed here.
    if (folder.empty()) return root_;
    // The nearest folder already open above it, or below it; a path walked down or climbed up a
    // folder at a time then costs one step a folder, not one walk from the top each.
    auto above = open_.end(), below = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->first == folder) {
            // Splicing moves the entry without touching its descriptor, and at the front it is the
            // last to be dropped.
            open_.splice(open_.begin(), open_, it);
            return open_.front().second.get();
        }
        // The longest path above and the shortest below need the fewest steps: with "a" and "a/b"
        // open, "a/b/c" starts from "a/b".
        if (lies_below(folder, it->first) && (above == open_.end() || it->first.size() > above->first.size())) above = it;
        if (lies_below(it->first, folder) && (below == open_.end() || it->first.size() < below->first.size())) below = it;
    }
    fd_owner at;
    // Behind a followed link, ".." leads to the parent of the link's target, not to the folder the
    // path names, so climbing is kept to the mode that refuses links. A failed climb falls back to
    // walking down.
    if (below != open_.end() && links_ == folder_links::refused) at = climb_to(below->first, below->second.get(), folder);
    if (!at.valid()) at = walk_down(above == open_.end() ? std::string() : above->first, above == open_.end() ? root_ : above->second.get(), folder);
    if (!at.valid()) return -1;
    // Dropped only now, because the last entry may be the very one the walk or climb started from.
    if (open_.size() >= capacity_) open_.pop_back();
    open_.emplace_front(folder, std::move(at));
    return open_.front().second.get();
}

fd_owner folder_cache::walk_down(const std::string& from, int from_fd, const std::string& folder) const {
    // A duplicate, so that closing it on the way leaves the cached descriptor open.
    fd_owner at(::fcntl(from_fd, F_DUPFD_CLOEXEC, 0));
    // From "a" to "a/b/c" this is 2, just past the slash, and the parts opened are "b" and "c".
    std::size_t start = from.empty() ? 0 : from.size() + 1;
    for (;;) {
        const std::size_t slash = folder.find('/', start);
        const std::string part = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        fd_owner next = links_ == folder_links::refused ? open_folder(at.get(), part.c_str())
                                                        : fd_owner(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ++opened_;
        if (!next.valid()) return fd_owner();
        // The assignment swaps, so the folder just left is closed when `next` goes out of scope.
        at = std::move(next);
        if (slash == std::string::npos) return at;
        start = slash + 1;
    }
}

fd_owner folder_cache::climb_to(const std::string& from, int from_fd, const std::string& folder) const {
    fd_owner at(::fcntl(from_fd, F_DUPFD_CLOEXEC, 0));
    std::string_view path = from;
    // `folder` must be a leading part of `from`. From "a/b/c" to "a" the length goes 5, 3, 1,
    // checking "c" and then "b".
    while (path.size() > folder.size()) {
        const std::size_t slash = path.rfind('/');
        fd_owner up = parent_of(at.get(), std::string(path.substr(slash + 1)));
        ++opened_;
        if (!up.valid()) return fd_owner();
        at = std::move(up);
        path = path.substr(0, slash);
    }
    return at;
}

// Leaves the order as it is, so asking does not keep a folder from being dropped.
int folder_cache::open_already(const std::string& folder) const {
    if (folder.empty()) return root_;
    for (const auto& [name, fd] : open_)
        if (name == folder) return fd.get();
    return -1;
}

// An empty name clears the whole list, while the root stays open. Descriptors handed out for the
// dropped folders are closed here and must not be used again.
void folder_cache::forget(std::string_view folder) {
    open_.remove_if([&](const auto& entry) {
        const std::string_view name = entry.first;
        return folder.empty() || name == folder || (name.size() > folder.size() && name.starts_with(folder) && name[folder.size()] == '/');
    });
}

}  // namespace quillmere::launcher
