#include "launcher/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/assets/sha256.hpp"
#include "launcher/case_fold.hpp"
#include "launcher/folders.hpp"
#include "launcher/program.hpp"
#include "launcher/update_journal.hpp"
#include "launcher/write_all.hpp"

namespace quillmere::launcher {

namespace {

namespace fs = std::filesystem;

// Names tried for what stood in a new file's place and is kept after the update: "<path>.old",
// then "<path>.old.2" and on, the first that is free and no path of the release.
constexpr int kept_name_tries = 100;

bool is_folder(const std::optional<struct stat>& s) { return s && S_ISDIR(s->st_mode); }
bool is_regular(const std::optional<struct stat>& s) { return s && S_ISREG(s->st_mode); }
bool same_file(const std::optional<struct stat>& a, const std::optional<struct stat>& b) {
    return a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

std::string digest_of(std::string_view text) {
    sha256 h;
    h.init();
    h.update(text.data(), text.size());
    return h.hex();
}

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

// Whether the regular file below `dir` holds exactly the entry's content.
bool holds(int dir, const std::string& name, const file_entry& entry) {
    fd_owner in(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != entry.size)
        return false;
    sha256 hash;
    hash.init();
    const bool whole = read_pieces(in.get(), [&](const char* piece, std::size_t n) {
        hash.update(piece, n);
        return true;
    });
    return whole && hash.hex() == entry.sha256;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> names_in(int dir) {
    std::vector<std::string> names;
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* d = ::fdopendir(copy);
    if (d == nullptr) {
        ::close(copy);
        return names;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

// The release's paths and the folders that hold them, case folded: no kept name may be one.
std::set<std::string> paths_and_folders(const manifest& release) {
    std::set<std::string> taken;
    for (const auto& e : release.files) {
        taken.insert(fold_case(e.path));
        for (const auto& folder : folders_of(e.path)) taken.insert(fold_case(folder));
    }
    return taken;
}

// The n-th name tried for keeping what stood at `leaf`'s place beside it: "<leaf>.old", then
// "<leaf>.old.<n>", the leaf cut between two characters where the whole would pass the folder's
// longest name. Empty when not even one character of the leaf fits.
std::string kept_name_candidate(const std::string& leaf, int n, std::size_t longest) {
    const std::string suffix = n == 1 ? ".old" : ".old." + std::to_string(n);
    if (longest <= suffix.size()) return {};
    const std::size_t keep = whole_characters(leaf, longest - suffix.size());
    return keep == 0 ? std::string() : leaf.substr(0, keep) + suffix;
}

// The longest name the folder takes (a file system may take fewer bytes than most).
std::size_t longest_name(int folder) {
    const long most = ::fpathconf(folder, _PC_NAME_MAX);
    return most > 0 && static_cast<std::size_t>(most) < max_name_bytes ? static_cast<std::size_t>(most) : max_name_bytes;
}

// Whether a name in the program folder itself is one that every start deletes.
bool deleted_at_start(const std::string& folded) {
    return std::any_of(leftover_names.begin(), leftover_names.end(), [&](std::string_view name) { return fold_case(name) == folded; });
}

// The name under which what stood at `path`'s place (in the open folder `at`) is kept beside it:
// the first candidate that is free there and, case folded, neither a path or folder of the
// release (`taken`), nor one already chosen for another (`claimed`), nor a left-over that the
// next start would delete. Absent when none is.
std::optional<std::string> kept_name(int at, const std::string& path, const std::set<std::string>& taken,
                                     const std::set<std::string>& claimed = {}) {
    const auto [folder, leaf] = split_path(path);
    const std::size_t longest = longest_name(at);
    for (int n = 1; n <= kept_name_tries; ++n) {
        const std::string name = kept_name_candidate(leaf, n, longest);
        if (name.empty()) return std::nullopt;
        const std::string folded = fold_case(folder.empty() ? name : folder + "/" + name);
        if (taken.count(folded) || claimed.count(folded) || (folder.empty() && deleted_at_start(folded)) || status_at(at, name)) continue;
        return name;
    }
    return std::nullopt;
}

// Why what stands at `path`'s place cannot be kept beside it: the names tried, first and last.
// `them` names what is kept ("them" for a folder's files, "it" for a file).
std::string no_kept_name(const std::string& path, int at, const char* them) {
    const auto [folder, leaf] = split_path(path);
    const std::string up = folder.empty() ? std::string() : folder + "/";
    const std::size_t longest = longest_name(at);
    const std::string first = kept_name_candidate(leaf, 1, longest), last = kept_name_candidate(leaf, kept_name_tries, longest);
    if (first.empty()) return std::string("no name beside it is short enough to keep ") + them + " under";
    return "none of the names " + up + first + " to " + up + last + " is free to keep " + them + " under";
}

// Why the update stops before anything moves: what stands in the new file's place is the
// player's, and no name is free to keep it under.
std::string cannot_keep(const std::string& path, int at, was_there what) {
    if (what == was_there::folder)
        return "the folder in its place holds files the release does not list, and " + no_kept_name(path, at, "them");
    return "the file in its place is not one the launcher installed, and " + no_kept_name(path, at, "it");
}

// Whether the open folder at `path` still holds anything once the update's removals, and the
// folders they empty, are gone.
bool holds_after_removals(int folder, const std::string& path, const std::set<std::string_view>& removing) {
    for (const auto& name : names_in(folder)) {
        const std::string inside = path + "/" + name;
        if (removing.count(inside)) continue;
        // Only a folder that holds removed files can be emptied by them.
        const auto next = removing.lower_bound(inside + "/");
        if (next == removing.end() || !next->starts_with(inside + "/")) return true;
        const fd_owner below = open_folder(folder, name.c_str());
        if (!below.valid() || holds_after_removals(below.get(), inside, removing)) return true;
    }
    return false;
}

// A file or an empty folder, as std::filesystem::remove would.
void remove_name(const file_ops& ops, int dir, const char* name) {
    if (ops.unlink_at(dir, name, 0) != 0 && (errno == EISDIR || errno == EPERM)) ops.unlink_at(dir, name, AT_REMOVEDIR);
}

// A file created afresh with `text`, never through a link; flushed later with the rest.
bool write_new_file(const file_ops& ops, int dir, const char* name, std::string_view text) {
    ops.unlink_at(dir, name, 0);
    fd_owner out(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return out.valid() && write_all(out.get(), text.data(), text.size()) && out.close();
}

// One update's changes to the program folder, as its journal names them: carried forward to
// the record's rename, or put back, from whatever point a kill left them at. Every step looks at
// the folder before it acts, so running either direction again after a kill is harmless. All it
// works under lies in the working area below the staging folder; only a journal an older
// launcher left names copies beside their files.
class swap {
public:
    swap(const fs::path& dir, int root, int staging, const file_ops& ops, update_journal journal)
        : dir_(dir), root_(root), staging_(staging), ops_(ops), journal_(std::move(journal)), folders_(root) {
        for (const auto& f : journal_.files)
            for (auto& folder : folders_of(f.path)) needed_.insert(std::move(folder));
        stash_ = open_folder(staging_, old_folder_name.data());
        aside_ = open_folder(staging_, new_folder_name.data());
    }

    const update_journal& journal() const { return journal_; }

    // Writes every new file (checked against its verified object while copying) and the new
    // record, then flushes them all. `entries` are the release's entries in the journal's order;
    // `early` says whose folders can be made now (not those a removed file is in the way of).
    std::optional<std::string> write_new(const std::vector<const file_entry*>& entries, const std::vector<bool>& early,
                                         const std::string& record_text) {
        if (!aside_.valid() && ops_.mkdir_at(staging_, new_folder_name.data(), 0755) != 0 && errno != EEXIST) return cannot_write_in_staging();
        if (!aside_.valid()) aside_ = open_folder(staging_, new_folder_name.data());
        if (!aside_.valid()) return cannot_write_in_staging();
        for (std::size_t i = 0; i < journal_.files.size(); ++i) {
            const journal_file& f = journal_.files[i];
            if (early[i] && !make_folders(f.path)) return "could not write " + f.path + ": " + failure_reason(note(errno));
            if (!copy_in(i, *entries[i])) return "could not write " + f.path + (errno ? ": " + failure_reason(note(errno)) : "");
        }
        if (!write_new_file(ops_, root_, record_new_name.data(), record_text))
            return "could not record what was installed: " + failure_reason(note(errno));
        // The new contents are on the disk before any of them takes a name of the install.
        if (ops_.sync_fs(root_) != 0) return "could not record what was installed";
        return std::nullopt;
    }

    // Whether every new file not yet moved in is there and holds what the new record says.
    bool can_finish(const manifest& record) {
        std::map<std::string_view, const file_entry*> by_path;
        for (const auto& e : record.files) by_path[e.path] = &e;
        for (std::size_t i = 0; i < journal_.files.size(); ++i) {
            if (moved_in(i)) continue;
            const auto it = by_path.find(journal_.files[i].path);
            const auto [dir, name] = new_copy(i);
            if (it == by_path.end() || dir < 0 || !holds(dir, name, *it->second)) return false;
        }
        return true;
    }

    // Removes the dropped files, swaps every new file in, flushes, and replaces the record.
    std::optional<std::string> forward() {
        if (!stash_.valid()) {
            if (ops_.mkdir_at(staging_, old_folder_name.data(), 0755) != 0 && errno != EEXIST) return cannot_write_in_staging();
            stash_ = open_folder(staging_, old_folder_name.data());
            if (!stash_.valid()) return cannot_write_in_staging();
        }
        // Removals first: a removed file may be in the way of a new folder, and a folder that
        // they empty may be in the way of a new file.
        for (std::size_t i = 0; i < journal_.removals.size(); ++i)
            if (auto error = remove(i)) return error;
        for (const auto& path : journal_.removals) climb(path);
        for (std::size_t i = 0; i < journal_.files.size(); ++i)
            if (auto error = put_in_place(i)) return error;
        // Every folder whose entries changed is on the disk before the record says so.
        if (ops_.sync_fs(root_) != 0) return "could not record what was installed";
        if (ops_.rename_at(root_, record_new_name.data(), root_, record_name.data()) != 0) return "could not record what was installed";
        ops_.fsync(root_);
        return std::nullopt;
    }

    // What failed last, as errno gave it: the failure that ended a swap.
    int last_error() const { return last_error_; }

    // Puts back everything the update changed; the staged objects stay for the next run. What
    // could not be put back first, with why, when something could not: the journal then stays
    // for the next start.
    std::optional<std::string> undo() {
        std::optional<std::string> failed;
        const auto fails = [&](const std::string& path) {
            if (!failed) failed = path + " (" + failure_reason(errno) + ")";
        };
        for (std::size_t i = journal_.files.size(); i-- > 0;)
            if (!take_back(i)) fails(journal_.files[i].path);
        for (std::size_t i = 0; i < journal_.files.size(); ++i)
            if (const auto [dir, name] = new_copy(i); dir >= 0) ops_.unlink_at(dir, name.c_str(), 0);
        ops_.unlink_at(root_, record_new_name.data(), 0);
        for (auto it = journal_.new_folders.rbegin(); it != journal_.new_folders.rend(); ++it) {
            const auto [up, name] = split_path(*it);
            if (const int at = folders_.get(up); at >= 0) ops_.unlink_at(at, name.c_str(), AT_REMOVEDIR);
            folders_.forget(*it);
        }
        for (const auto& folder : journal_.kept_folders) {
            const auto [up, name] = split_path(folder);
            const int at = folders_.get(up);
            if (!is_folder(status_at(at, name)) && (at < 0 || ops_.mkdir_at(at, name.c_str(), 0755) != 0)) fails(folder);
        }
        for (std::size_t i = journal_.removals.size(); i-- > 0;) {
            const std::string stashed = removed_copy_name(i);
            if (!status_at(stash_.get(), stashed)) continue;
            const auto [folder, leaf] = split_path(journal_.removals[i]);
            const int at = folders_.get(folder);
            if (at < 0 || ops_.rename_at(stash_.get(), stashed.c_str(), at, leaf.c_str()) != 0) fails(journal_.removals[i]);
        }
        if (ops_.sync_fs(root_) != 0) fails("the program folder");
        if (!failed) forget_journal();
        return failed;
    }

    // After the record is in place: the previous contents and what stood in the new files' way
    // (kept beside its file under a free name when it holds anything but the previous content),
    // the staged objects, the journal (last) and the staging folder. `release` is the installed
    // release, whose paths a kept name never takes. What could not be kept, when something could
    // not: it waits in the working area under the journal, and every start tries again before
    // it updates anything; nothing is deleted.
    std::optional<std::string> clean_up(const manifest& release) {
        std::set<std::string> taken;  // the release's paths and their folders, case folded
        const auto keep = [&](std::size_t i, int from_dir, const std::string& from) {
            if (taken.empty()) taken = paths_and_folders(release);
            return keep_beside(i, taken, from_dir, from);
        };
        for (std::size_t i = 0; i < journal_.files.size(); ++i) {
            const journal_file& f = journal_.files[i];
            const std::string previous = previous_copy_name(i);
            const auto [dir, name] = set_aside_copy(i);
            if (const auto aside = status_at(dir, name)) {
                if (f.before == was_there::file && same_file(aside, status_at(stash_.get(), previous))) {
                    ops_.unlink_at(dir, name.c_str(), 0);
                } else if (is_folder(aside) && ops_.unlink_at(dir, name.c_str(), AT_REMOVEDIR) == 0) {
                    // An empty folder goes; anything else the player had there is kept.
                } else if (journal_.working_area) {  // an older launcher's "<path>.old" stays as it is
                    if (auto error = keep(i, dir, name)) return error;
                }
            }
            // A file of the player's that the new one replaced.
            if (f.keep && status_at(stash_.get(), previous))
                if (auto error = keep(i, stash_.get(), previous)) return error;
        }
        empty_and_remove(stash_, old_folder_name.data());
        empty_and_remove(aside_, new_folder_name.data());
        for (const auto& name : names_in(staging_)) {
            if (name == journal_name) continue;
            if (ops_.unlink_at(staging_, name.c_str(), 0) != 0 && errno == EISDIR) {
                std::error_code ec;
                fs::remove_all(dir_ / staging_name / name, ec);
            }
        }
        ops_.unlink_at(staging_, journal_name.data(), 0);
        ops_.unlink_at(root_, staging_name.data(), AT_REMOVEDIR);
        return std::nullopt;
    }

private:
    // Where file i's new content waits until it is moved in.
    std::pair<int, std::string> new_copy(std::size_t i) {
        const journal_file& f = journal_.files[i];
        if (f.waits_in_staging) return {aside_.get(), new_copy_name(i)};
        const auto [folder, leaf] = split_path(f.path);
        return {folders_.get(folder), leaf + ".new"};
    }

    // Where what stood at file i's place goes when the new content cannot take it in one move.
    std::pair<int, std::string> set_aside_copy(std::size_t i) {
        if (journal_.working_area) return {stash_.get(), set_aside_name(i)};
        const auto [folder, leaf] = split_path(journal_.files[i].path);
        return {folders_.get(folder), leaf + ".old"};
    }

    bool waiting(std::size_t i) {
        const auto [dir, name] = new_copy(i);
        return is_regular(status_at(dir, name));
    }

    // Whether file i's new content has taken its place (judged by what each step leaves).
    bool moved_in(std::size_t i) {
        if (waiting(i)) return false;
        const journal_file& f = journal_.files[i];
        const auto [folder, leaf] = split_path(f.path);
        const auto at = status_at(folders_.get(folder), leaf);
        switch (f.before) {
            case was_there::file: return status_at(stash_.get(), previous_copy_name(i)).has_value();  // set aside just before
            case was_there::nothing: return at.has_value();
            case was_there::folder: return at && !S_ISDIR(at->st_mode);
        }
        return false;
    }

    int note(int error) {
        last_error_ = error;
        return error;
    }

    std::string cannot_write_in_staging() {
        const int error = note(errno);
        return "could not write in " + (dir_ / staging_name).string() + ": " + failure_reason(error);
    }

    // The folders that hold `path`, made where missing; false (errno set) when one cannot be.
    bool make_folders(const std::string& path) {
        if (folders_.get(split_path(path).first) >= 0) return true;
        for (const auto& folder : folders_of(path)) {
            const auto [up, name] = split_path(folder);
            const int at = folders_.get(up);
            if (at < 0) {
                errno = ENOENT;
                return false;
            }
            if (!is_folder(status_at(at, name)) && ops_.mkdir_at(at, name.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        return true;
    }

    // The new content of file i, from its staged object: the object itself under a second name
    // when no other file took it (nothing to copy, no room taken twice), else a copy. Either way
    // it is read back and checked against the entry, whatever happened to the object since.
    // errno is 0 when what failed was the check.
    bool copy_in(std::size_t i, const file_entry& entry) {
        const journal_file& f = journal_.files[i];
        const auto [dir, name] = new_copy(i);
        errno = 0;
        if (dir < 0) return false;
        const auto [folder, leaf] = split_path(f.path);
        // This platform's programs are made executable even when no earlier copy says so.
        const bool program = std::find(program_names.begin(), program_names.end(), f.path) != program_names.end();
        // A replaced file keeps its permission bits (the executable bit above all).
        mode_t mode = program ? 0755 : 0644;
        if (const auto old = status_at(folders_.get(folder), leaf); is_regular(old)) mode = (old->st_mode & 0777) | (program ? 0111 : 0);
        ops_.unlink_at(dir, name.c_str(), 0);
        const bool linked = linked_.count(entry.sha256) == 0 && ops_.link_at(staging_, entry.sha256.c_str(), dir, name.c_str()) == 0;
        if (linked) linked_.insert(entry.sha256);
        errno = 0;
        fd_owner out(::openat(dir, name.c_str(), (linked ? O_RDONLY | O_NONBLOCK : O_WRONLY | O_CREAT | O_EXCL) | O_NOFOLLOW | O_CLOEXEC, mode));
        fd_owner in(linked ? ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0) : ::openat(staging_, entry.sha256.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!out.valid() || !in.valid() || ::fstat(out.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        if ((info.st_mode & 07777) != mode && ::fchmod(out.get(), mode) != 0) return false;
        sha256 hash;
        hash.init();
        std::uint64_t copied = 0;
        const bool whole = read_pieces(in.get(), [&](const char* piece, std::size_t n) {
            hash.update(piece, n);
            copied += n;
            return linked || write_all(out.get(), piece, n);
        });
        if (!whole || !out.close()) return false;
        // What was written must be the verified object, whatever happened to the staged file since.
        errno = 0;
        return copied == entry.size && hash.hex() == entry.sha256;
    }

    // Moves a dropped file into the working area, whence it can be put back; one that cannot be
    // moved is not deleted either, and ends the update.
    std::optional<std::string> remove(std::size_t i) {
        const std::string& path = journal_.removals[i];
        const auto [folder, leaf] = split_path(path);
        const int at = folders_.get(folder);  // absent: gone already, or behind a link
        const auto s = status_at(at, leaf);
        if (!s) return std::nullopt;
        // A folder is only ever deleted when empty, never set aside with what it holds.
        if (S_ISDIR(s->st_mode)) {
            if (ops_.unlink_at(at, leaf.c_str(), AT_REMOVEDIR) == 0) folders_.forget(path);
            return std::nullopt;
        }
        if (ops_.rename_at(at, leaf.c_str(), stash_.get(), removed_copy_name(i).c_str()) == 0) return std::nullopt;
        return "could not remove " + path + ": " + failure_reason(note(errno));
    }

    // Deletes the folders that held `path` while they are empty, never one a new file needs.
    void climb(const std::string& path) {
        const auto folders = folders_of(path);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            if (needed_.count(*it)) return;
            const auto [up, name] = split_path(*it);
            const int at = folders_.get(up);
            if (at < 0 || ops_.unlink_at(at, name.c_str(), AT_REMOVEDIR) != 0) return;
            folders_.forget(*it);
        }
    }

    std::optional<std::string> put_in_place(std::size_t i) {
        const journal_file& f = journal_.files[i];
        if (!waiting(i)) return std::nullopt;  // moved in before a kill
        // Its folders, where a file the update removed was in their way.
        if (!make_folders(f.path)) return "could not write " + f.path + ": " + failure_reason(note(errno));
        const auto [folder, leaf] = split_path(f.path);
        const int at = folders_.get(folder);
        if (at < 0) return "could not write " + f.path;
        const auto [from, from_name] = new_copy(i);
        const std::string stashed = previous_copy_name(i);
        // A second name for the previous content, so it can be put back until the record is in place.
        if (f.before == was_there::file && !status_at(stash_.get(), stashed)) {
            const auto current = status_at(at, leaf);
            if (current && !S_ISDIR(current->st_mode) && ops_.link_at(at, leaf.c_str(), stash_.get(), stashed.c_str()) != 0)
                return not_moved_aside(f.path, errno);
        }
        if (ops_.rename_at(from, from_name.c_str(), at, leaf.c_str()) == 0) return std::nullopt;
        // Nothing in its way: the move itself failed.
        if (const int error = errno; !status_at(at, leaf)) return "could not write " + f.path + ": " + failure_reason(note(error));
        // Cannot be replaced in one move (a folder in the way): set what is there aside first.
        const auto [aside_dir, aside] = set_aside_copy(i);
        if (journal_.working_area) {
            // Whatever a kill left there was set aside by this update: it is put back, never lost.
            if (status_at(aside_dir, aside)) return not_moved_aside(f.path, EEXIST);
        } else {
            remove_name(ops_, aside_dir, aside.c_str());
        }
        if (ops_.rename_at(at, leaf.c_str(), aside_dir, aside.c_str()) != 0) return not_moved_aside(f.path, errno);
        folders_.forget(f.path);
        if (ops_.rename_at(from, from_name.c_str(), at, leaf.c_str()) != 0)
            return "could not replace " + f.path + ": " + failure_reason(note(errno));
        return std::nullopt;
    }

    // Puts back what was at file i's place; true when nothing is left to put back.
    bool take_back(std::size_t i) {
        const journal_file& f = journal_.files[i];
        const auto [folder, leaf] = split_path(f.path);
        const int at = folders_.get(folder);
        if (at < 0) return true;  // its folder was never made: nothing of this update is there
        const bool waits = waiting(i);
        const auto [aside_dir, aside] = set_aside_copy(i);
        switch (f.before) {
            case was_there::file: {
                const std::string stashed = previous_copy_name(i);
                if (const auto kept = status_at(stash_.get(), stashed)) {
                    // Not yet replaced: the previous content is still in place under both names.
                    if (same_file(kept, status_at(at, leaf))) ops_.unlink_at(stash_.get(), stashed.c_str(), 0);
                    else if (ops_.rename_at(stash_.get(), stashed.c_str(), at, leaf.c_str()) != 0) return false;
                }
                // The same content set aside when the new one could not take its place in one move.
                if (same_file(status_at(aside_dir, aside), status_at(at, leaf))) ops_.unlink_at(aside_dir, aside.c_str(), 0);
                return true;
            }
            case was_there::nothing:
            case was_there::folder: {
                const auto now = status_at(at, leaf);
                const bool set_aside = status_at(aside_dir, aside).has_value();
                // Never moved: it stands where it stood. (An older launcher's "<path>.old" may be
                // the player's own.)
                if (f.before == was_there::folder && is_folder(now) && (!set_aside || !journal_.working_area)) return true;
                if (now && !waits && !S_ISDIR(now->st_mode)) ops_.unlink_at(at, leaf.c_str(), 0);
                if (!set_aside) return true;  // a folder the removals emptied is made again with the kept ones
                if (!journal_.working_area) {
                    folders_.forget(folder.empty() ? aside : folder + "/" + aside);
                    return ops_.rename_at(aside_dir, aside.c_str(), at, leaf.c_str()) == 0;
                }
                // What stood in the new file's way, back where it stood; beside it under a free
                // name when something else has taken that place since, never put over it.
                if (status_at(at, leaf)) return !keep_beside(i, journal_paths(), aside_dir, aside);
                return ops_.rename_at(aside_dir, aside.c_str(), at, leaf.c_str()) == 0;
            }
        }
        return true;
    }

    // Every path the journal names and the folders that hold them, case folded: what is kept
    // while the old release is put back takes none of them.
    std::set<std::string> journal_paths() const {
        std::set<std::string> paths;
        const auto add = [&](const std::string& path) {
            paths.insert(fold_case(path));
            for (const auto& folder : folders_of(path)) paths.insert(fold_case(folder));
        };
        for (const auto& f : journal_.files) add(f.path);
        for (const auto& lists : {&journal_.removals, &journal_.new_folders, &journal_.kept_folders})
            for (const auto& path : *lists) add(path);
        return paths;
    }

    // What stood at file i's place, now `from` in the working area, moved beside the file under a
    // free name that no path of `taken` takes; why it waits there, when it cannot be.
    std::optional<std::string> keep_beside(std::size_t i, const std::set<std::string>& taken, int from_dir, const std::string& from) {
        const journal_file& f = journal_.files[i];
        const auto [folder, leaf] = split_path(f.path);
        const int at = folders_.get(folder);
        const std::string waits =
            "what stood in place of " + f.path + " waits in " + std::string(staging_name) + "/" + std::string(old_folder_name) + ": ";
        if (at < 0) return waits + "its folder is gone";
        const auto name = kept_name(at, f.path, taken);
        if (!name) return waits + no_kept_name(f.path, at, "it");
        if (ops_.rename_at(from_dir, from.c_str(), at, name->c_str()) != 0)
            return waits + "it could not be moved to " + *name + ": " + failure_reason(errno);
        orv::log_warning("launcher: kept what stood in place of " + orv::printable(f.path) + " as " + orv::printable(*name));
        return std::nullopt;
    }

    void empty_and_remove(fd_owner& folder, const char* name) {
        if (!folder.valid()) return;
        for (const auto& entry : names_in(folder.get())) remove_name(ops_, folder.get(), entry.c_str());
        folder = fd_owner();
        ops_.unlink_at(staging_, name, AT_REMOVEDIR);
    }

    // After everything was put back: the journal and its folders go; the staged objects stay.
    void forget_journal() {
        empty_and_remove(stash_, old_folder_name.data());
        empty_and_remove(aside_, new_folder_name.data());
        ops_.unlink_at(staging_, journal_name.data(), 0);
    }

    fs::path dir_;
    int root_;
    int staging_;
    const file_ops& ops_;
    update_journal journal_;
    folder_cache folders_;
    fd_owner stash_;
    fd_owner aside_;
    std::set<std::string> needed_;  // folders that hold a new file
    std::set<std::string> linked_;  // objects already given to a file under a second name
    int last_error_ = 0;

    std::string not_moved_aside(const std::string& path, int error) {
        note(error);
        // Only a file something holds is "in use"; a folder that refuses renames is said as such.
        if (error == EBUSY || error == ETXTBSY) return path + " is in use";
        return "could not move " + path + " aside: " + failure_reason(error);
    }
};

// Whether two open folders lie on one mount, across which a rename can move a file. Unknown
// (true) where the system does not say.
bool same_mount(int a, int b) {
    struct statx x {}, y {};
    if (::statx(a, "", AT_EMPTY_PATH, STATX_MNT_ID, &x) != 0 || ::statx(b, "", AT_EMPTY_PATH, STATX_MNT_ID, &y) != 0) return true;
    if (!(x.stx_mask & STATX_MNT_ID) || !(y.stx_mask & STATX_MNT_ID)) return x.stx_dev_major == y.stx_dev_major && x.stx_dev_minor == y.stx_dev_minor;
    return x.stx_mnt_id == y.stx_mnt_id;
}

// Why the update cannot change names in the folder: it lies on another mount than the working
// area, or may not be written (not allowed, immutable, read-only). errno-style, 0 when it can.
int folder_refuses(int folder, int staging) {
    if (!same_mount(folder, staging)) return EXDEV;
    // As the writes themselves will be checked: root is refused only by the folder's immutable
    // flag or a read-only mount.
    if (::faccessat(folder, ".", W_OK, 0) != 0) return errno;
    return 0;
}

// What the update will change, looked at before anything is written; a failure that comes back at
// every start until the folder changes (a folder behind a link or a file in its place, one that
// refuses new files, another mount) stops it here, before anything moved. `early` says for each file whether its folders can be made before the swap.
std::optional<update_result> describe(const update_plan& plan, const manifest& release, const std::set<std::string>& installed, int root,
                                      int staging, const std::vector<const file_entry*>& targets, update_journal& j, std::vector<bool>& early) {
    const auto refused = [](const std::string& what, std::string why) {
        return update_result{false, what + ": " + std::move(why), true, true};
    };
    folder_cache folders(root);
    std::set<std::string_view> removing;
    for (const auto& path : plan.to_remove)
        if (is_safe_path(path)) {
            removing.insert(path);
            j.removals.push_back(path);
        }
    // Each folder whose names change, with the first change that needs it.
    std::map<std::string, std::string> changing;
    std::set<std::string> made;
    std::set<std::string> taken, claimed;  // case folded: the release's paths, the names chosen to keep what is in the way under
    for (const file_entry* e : targets) {
        const std::string writing = "could not write " + e->path;
        journal_file f{e->path, was_there::nothing, true};
        enum class road { there, missing, blocked } state = road::there;
        std::string deepest;  // the last folder of its road that is there
        for (const auto& folder : folders_of(e->path)) {
            if (state == road::there) {
                const auto [up, name] = split_path(folder);
                const auto s = status_at(folders.get(up), name);
                if (is_folder(s)) {
                    deepest = folder;
                    continue;
                }
                if (!s) state = road::missing;
                else if (removing.count(folder)) state = road::blocked;  // a file, or a link, that goes first
                else return refused(writing, folder_refusal(folder, S_ISLNK(s->st_mode) ? ELOOP : ENOTDIR));  // never written through
            }
            made.insert(folder);
        }
        early.push_back(state != road::blocked);
        if (state == road::there) {
            const auto [folder, leaf] = split_path(e->path);
            const int at = folders.get(folder);
            const auto s = status_at(at, leaf);
            f.before = !s ? was_there::nothing : S_ISDIR(s->st_mode) ? was_there::folder : was_there::file;
            // A file the launcher did not install (the record does not list it, or there is no
            // record) that is not the new content already is the player's.
            f.keep = f.before == was_there::file && !installed.count(e->path) && !holds(at, leaf, *e);
            // It, or a folder in the new file's way that keeps anything, is kept beside the file
            // after the update: a name for it is found now, before anything moves, or nothing does.
            const fd_owner in_way = f.before == was_there::folder ? open_folder(at, leaf.c_str()) : fd_owner();
            if (f.keep || (in_way.valid() && holds_after_removals(in_way.get(), e->path, removing))) {
                if (taken.empty()) taken = paths_and_folders(release);
                const auto name = kept_name(at, e->path, taken, claimed);
                if (!name) return refused(writing, cannot_keep(e->path, at, f.before));
                claimed.insert(fold_case(folder.empty() ? *name : folder + "/" + *name));
            }
        }
        changing.emplace(deepest, writing);
        j.files.push_back(std::move(f));
    }
    std::set<std::string> kept;
    for (const auto& path : j.removals) {
        auto holders = folders_of(path);
        holders.push_back(path);
        for (const auto& folder : holders) {
            const auto [up, name] = split_path(folder);
            if (!is_folder(status_at(folders.get(up), name))) break;
            kept.insert(folder);
        }
        if (const auto [folder, leaf] = split_path(path); status_at(folders.get(folder), leaf)) changing.emplace(folder, "could not remove " + path);
    }
    changing.emplace("", "could not record what was installed");
    for (const auto& [folder, what] : changing) {
        const int at = folders.get(folder);
        if (at < 0) continue;  // looked at above, or gone already
        if (const int error = folder_refuses(at, staging)) return refused(what, folder_refusal(folder, error));
    }
    // A folder sorts before what it holds.
    j.new_folders.assign(made.begin(), made.end());
    j.kept_folders.assign(kept.begin(), kept.end());
    return std::nullopt;
}

// The journal onto the disk before anything it names is written.
bool write_journal(const file_ops& ops, int staging, const update_journal& j) {
    const std::string text = journal_to_json(j);
    ops.unlink_at(staging, journal_new_name.data(), 0);
    fd_owner out(::openat(staging, journal_new_name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid() || !write_all(out.get(), text.data(), text.size()) || ops.fsync(out.get()) != 0 || !out.close()) return false;
    return ops.rename_at(staging, journal_new_name.data(), staging, journal_name.data()) == 0 && ops.fsync(staging) == 0;
}

}  // namespace

update_result install_release(const update_plan& plan, const manifest& release, const fs::path& dir, int root, int staging,
                              const file_ops& ops) {
    // When a release lists a path twice, the later entry is what ends up installed.
    std::map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < plan.to_fetch.size(); ++i) last[plan.to_fetch[i].path] = i;
    std::vector<const file_entry*> targets;
    for (std::size_t i = 0; i < plan.to_fetch.size(); ++i) {
        const file_entry& e = plan.to_fetch[i];
        if (last[e.path] != i) continue;
        if (!is_safe_path(e.path)) return {false, "could not write " + e.path};
        targets.push_back(&e);
    }
    const std::string record_text = manifest_to_json(release);
    update_journal j;
    j.record_sha256 = digest_of(record_text);
    // What the launcher installed: a file at a new path that the record does not list is the
    // player's. With no record to read, it cannot tell, so no file is taken for its own.
    std::set<std::string> installed;
    if (const auto text = read_small_file(root, record_name.data(), max_record_bytes))
        if (const auto record = parse_manifest(*text))
            for (const auto& e : record->files) installed.insert(e.path);
    std::vector<bool> early;
    if (auto refused = describe(plan, release, installed, root, staging, targets, j, early)) return *refused;

    // Left-overs of an update that was settled without them.
    std::error_code ec;
    for (const auto name : {old_folder_name, new_folder_name}) fs::remove_all(dir / staging_name / name, ec);
    if (!write_journal(ops, staging, j)) {
        const int error = errno;
        ops.unlink_at(staging, journal_new_name.data(), 0);
        return {false, "could not write in " + (dir / staging_name).string() + ": " + failure_reason(error), true, lasting_failure(error)};
    }

    swap s(dir, root, staging, ops, std::move(j));
    auto error = s.write_new(targets, early, record_text);
    if (!error) error = s.forward();
    if (error) {
        const bool lasting = lasting_failure(s.last_error());
        // What cannot be put back stays under the journal; until a start puts it back, the
        // folder is no release at all.
        if (const auto stuck = s.undo()) return {false, *error + ", and could not put back " + *stuck, false, lasting};
        return {false, *error, true, lasting};
    }
    // Installed whole; what could not be kept waits for the next start, which tries again.
    if (const auto unkept = s.clean_up(release)) {
        orv::log_warning("launcher: " + orv::printable(*unkept) + "; tried again at the next start");
        return {true, {}, true, false, *unkept};
    }
    return {true, {}};
}

update_result recover_interrupted_update(const fs::path& dir, const file_ops& ops) {
    fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fd_owner staging = root.valid() ? open_folder(root.get(), staging_name.data()) : fd_owner();
    if (!staging.valid()) return {true, {}};
    // Nothing was changed before the journal was complete.
    ops.unlink_at(staging.get(), journal_new_name.data(), 0);
    // As the game looks before it runs.
    const left_update found = look_for_left_update(root.get());
    if (found.left == update_left::nothing) {
        // The last step of a clean-up, or nothing staged at all: an empty staging folder goes.
        ops.unlink_at(root.get(), staging_name.data(), AT_REMOVEDIR);
        return {true, {}};
    }
    auto journal = parse_journal(found.journal);
    if (!journal) {
        orv::log_warning("launcher: dropped an update journal that could not be read");
        ops.unlink_at(staging.get(), journal_name.data(), 0);
        return {true, {}};
    }

    swap s(dir, root.get(), staging.get(), ops, std::move(*journal));
    // What the clean-up could not keep stops every start until a name for it is free: no update
    // may clear the working area it waits in.
    const auto cleaned = [](const std::optional<std::string>& unkept) {
        return unkept ? update_result{false, *unkept, true, true, *unkept} : update_result{true, {}};
    };
    if (found.left == update_left::clean_up) return cleaned(s.clean_up(parse_manifest(*found.record).value_or(manifest{})));
    const auto record_new = read_small_file(root.get(), record_new_name.data(), max_record_bytes);
    const auto release = record_new && digest_of(*record_new) == s.journal().record_sha256 ? parse_manifest(*record_new) : std::nullopt;
    if (release && s.can_finish(*release)) {
        if (!s.forward()) {
            orv::log_success("launcher: finished an update that was interrupted");
            return cleaned(s.clean_up(*release));
        }
    }
    if (const auto stuck = s.undo())
        return {false, "could not put back the files of an interrupted update: " + *stuck, false};
    orv::log_warning("launcher: put back the files of an update that was interrupted");
    return {true, {}};
}

update_result recover_interrupted_update(const fs::path& dir) { return recover_interrupted_update(dir, file_ops::system()); }

void remove_staging(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir / staging_name, ec);
}

}  // namespace quillmere::launcher
