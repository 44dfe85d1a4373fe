#include "launcher/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <streambuf>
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

// Whether the regular file below `dir` holds exactly the entry's content.
bool holds(int dir, const std::string& name, const file_entry& entry) { return holds_bytes(dir, name, entry.size, entry.sha256, false); }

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

// Paths, case folded, and with them every folder that holds one, without a list of those
// folders (which would grow with the square of a deep path): no kept name may be one of them.
class folded_names {
public:
    void add(std::string_view path) { paths_.insert(fold_case(path)); }
    // Whether `folded` is one of the paths, or a folder of one.
    bool takes(const std::string& folded) const {
        if (paths_.count(folded)) return true;
        const std::string inside = folded + "/";
        const auto next = paths_.lower_bound(inside);
        return next != paths_.end() && next->starts_with(inside);
    }
    bool empty() const { return paths_.empty(); }

private:
    std::set<std::string> paths_;
};

folded_names names_of(const manifest& release) {
    folded_names taken;
    for (const auto& e : release.files) taken.add(e.path);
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
std::optional<std::string> kept_name(int at, const std::string& path, const folded_names& taken,
                                     const std::set<std::string>& claimed = {}) {
    const auto [folder, leaf] = split_path(path);
    const std::size_t longest = longest_name(at);
    for (int n = 1; n <= kept_name_tries; ++n) {
        const std::string name = kept_name_candidate(leaf, n, longest);
        if (name.empty()) return std::nullopt;
        const std::string folded = fold_case(folder.empty() ? name : folder + "/" + name);
        if (taken.takes(folded) || claimed.count(folded) || (folder.empty() && deleted_at_start(folded)) || status_at(at, name)) continue;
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

// The journal onto the disk before anything it names is written.
bool write_journal(const file_ops& ops, int staging, const update_journal& j) {
    const std::string text = journal_to_json(j);
    ops.unlink_at(staging, journal_new_name.data(), 0);
    fd_owner out(::openat(staging, journal_new_name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid() || !write_all(out.get(), text.data(), text.size()) || ops.fsync(out.get()) != 0 || !out.close()) return false;
    return ops.rename_at(staging, journal_new_name.data(), staging, journal_name.data()) == 0 && ops.fsync(staging) == 0;
}

// The folder `path` (not empty) below `at`, made where missing, a folder at a time from the
// outermost, never through a link; not valid (errno set) when one cannot be.
fd_owner make_folders_below(int at, const std::string& path, const file_ops& ops) {
    fd_owner here(::fcntl(at, F_DUPFD_CLOEXEC, 0));
    for (std::size_t start = 0; here.valid() && start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        fd_owner next = open_folder(here.get(), name.c_str());
        if (!next.valid() && errno == ENOENT) {
            if (ops.mkdir_at(here.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return {};
            next = open_folder(here.get(), name.c_str());
        }
        here = std::move(next);
        start = slash + 1;
    }
    return here;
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
        for (const auto& f : journal_.files) new_paths_.insert(f.path);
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
        if (ops_.rename_at(root_, record_new_name.data(), root_, record_name.data()) != 0) {
            // The folder was looked at before: what refuses is the record itself (immutable, or
            // another user's in a folder that lets only owners replace their files).
            return "could not record what was installed: " + refused_by(std::string(record_name), "may not be replaced", note(errno));
        }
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
        // The folders it made, each file's from the innermost out while they are empty; an older
        // launcher's journal lists them.
        for (std::size_t i = journal_.files.size(); i-- > 0;)
            if (journal_.files[i].folders_made_from) remove_made_folders(journal_.files[i].path, *journal_.files[i].folders_made_from);
        for (auto it = journal_.new_folders.rbegin(); it != journal_.new_folders.rend(); ++it) {
            const auto [up, name] = split_path(*it);
            if (const int at = folders_.get(up); at >= 0) ops_.unlink_at(at, name.c_str(), AT_REMOVEDIR);
            folders_.forget(*it);
        }
        // Each with the folders that hold it ("<folder>/" names what is inside it).
        for (const auto& folder : journal_.kept_folders)
            if (!make_folders(folder + "/")) fails(folder);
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
        folded_names taken;  // the release's paths, and with them their folders
        const auto keep = [&](std::size_t i, int from_dir, const std::string& from) {
            if (taken.empty()) taken = names_of(release);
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
        // The journal goes last, and only once its working area has gone: what is left there is
        // what it accounts for.
        if (!working_area_gone()) return std::nullopt;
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

    // The folders that hold `path`, made where missing, a folder at a time from the outermost;
    // false (errno set) when one cannot be. Never through a link.
    bool make_folders(const std::string& path) {
        const std::string parent = split_path(path).first;
        if (folders_.get(parent) >= 0) return true;
        return make_folders_below(root_, parent, ops_).valid() && folders_.get(parent) >= 0;
    }

    // Whether a new file lies inside `folder`.
    bool needed(const std::string& folder) const {
        const std::string inside = folder + "/";
        const auto next = new_paths_.lower_bound(inside);
        return next != new_paths_.end() && next->starts_with(inside);
    }

    // The folders that hold `path` from its `from`th (0 the outermost) in, removed from the
    // innermost out while they are empty: those the update made for it. Climbed from the innermost
    // where it is open already, else walked down to as far as they were made (a kill may have
    // come first): one open a folder each way at most, as making them took, however deep the
    // chain and however much of it stands.
    void remove_made_folders(const std::string& path, std::size_t from) {
        std::vector<std::string> names;  // the folders' own names, outermost first
        for (std::size_t start = 0, slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
            names.push_back(path.substr(start, slash - start));
        if (from >= names.size()) return;
        std::string top;  // the folder that was there and holds the first one made
        for (std::size_t k = 0; k < from; ++k) top += (k ? "/" : "") + names[k];
        fd_owner at;
        std::size_t made = names.size();
        if (const int inner = folders_.open_already(split_path(path).first); inner >= 0) {
            at = fd_owner(::fcntl(inner, F_DUPFD_CLOEXEC, 0));
        } else {
            const int above = folders_.get(top);
            if (above < 0) return;
            at = fd_owner(::fcntl(above, F_DUPFD_CLOEXEC, 0));
            for (made = from; made < names.size(); ++made) {
                fd_owner next = open_folder(at.get(), names[made].c_str());
                if (!next.valid()) break;
                at = std::move(next);
            }
        }
        // Each is let go before it is removed; one that holds anything ends it.
        while (made-- > from) {
            fd_owner up = parent_of(at.get(), names[made]);
            if (!up.valid()) break;
            at = std::move(up);
            if (ops_.unlink_at(at.get(), names[made].c_str(), AT_REMOVEDIR) != 0) break;
        }
        folders_.forget(top.empty() ? names[from] : top + "/" + names[from]);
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
        // Its folder was looked at before: what refuses is the file itself.
        return "could not remove " + path + ": " + refused_by(path, "may not be removed", note(errno));
    }

    // Deletes the folders that held `path` while they are empty, never one a new file needs.
    void climb(const std::string& path) {
        const auto folders = folders_of(path);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            if (needed(*it)) return;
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
                if (status_at(at, leaf)) return !keep_beside(i, journal_names(), aside_dir, aside);
                return ops_.rename_at(aside_dir, aside.c_str(), at, leaf.c_str()) == 0;
            }
        }
        return true;
    }

    // Every path the journal names and the folders that hold them, case folded: what is kept
    // while the old release is put back takes none of them.
    folded_names journal_names() const {
        folded_names names;
        for (const auto& f : journal_.files) names.add(f.path);
        for (const auto& lists : {&journal_.removals, &journal_.new_folders, &journal_.kept_folders})
            for (const auto& path : *lists) names.add(path);
        return names;
    }

    // What stood at file i's place, now `from` in the working area, moved beside the file under a
    // free name that no path of `taken` takes; why it waits there, when it cannot be.
    std::optional<std::string> keep_beside(std::size_t i, const folded_names& taken, int from_dir, const std::string& from) {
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

    bool working_area_gone() const {
        return !status_at(staging_, std::string(old_folder_name)) && !status_at(staging_, std::string(new_folder_name));
    }

    void empty_and_remove(fd_owner& folder, const char* name) {
        if (!folder.valid()) return;
        for (const auto& entry : names_in(folder.get())) remove_name(ops_, folder.get(), entry.c_str());
        folder = fd_owner();
        ops_.unlink_at(staging_, name, AT_REMOVEDIR);
    }

    // After everything was put back: the journal and its folders go; the staged objects stay.
    // Over a folder whose state was unknown before, the repair mark takes the journal's place.
    void forget_journal() {
        empty_and_remove(stash_, old_folder_name.data());
        empty_and_remove(aside_, new_folder_name.data());
        if (!working_area_gone()) return;  // the next start tries again
        if (journal_.repair) write_journal(ops_, staging_, repair_mark(journal_.kept_in));
        else ops_.unlink_at(staging_, journal_name.data(), 0);
    }

    fs::path dir_;
    int root_;
    int staging_;
    const file_ops& ops_;
    update_journal journal_;
    folder_cache folders_;
    fd_owner stash_;
    fd_owner aside_;
    std::set<std::string_view> new_paths_;  // the new files' paths: a folder that holds one is needed
    std::set<std::string> linked_;  // objects already given to a file under a second name
    int last_error_ = 0;

    std::string not_moved_aside(const std::string& path, int error) {
        note(error);
        // Only a file something holds is "in use"; a folder that refuses renames is said as such.
        if (error == EBUSY || error == ETXTBSY) return path + " is in use";
        // Its folder was looked at before: what refuses is what stands there.
        return "could not move " + path + " aside: " + refused_by(path, "may not be replaced", error);
    }
};

// Whether the entry `name` below `at` (the open folder itself when empty, never a link's target)
// lies on the open folder `b`'s mount, across which a rename can move it (not, below its own
// folder, when something is mounted there). Unknown (true) where the system does not say.
bool same_mount(int at, const char* name, int b) {
    struct statx x {}, y {};
    if (::statx(at, name, *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH, STATX_MNT_ID, &x) != 0 ||
        ::statx(b, "", AT_EMPTY_PATH, STATX_MNT_ID, &y) != 0)
        return true;
    if (!(x.stx_mask & STATX_MNT_ID) || !(y.stx_mask & STATX_MNT_ID)) return x.stx_dev_major == y.stx_dev_major && x.stx_dev_minor == y.stx_dev_minor;
    return x.stx_mnt_id == y.stx_mnt_id;
}

// Why the update cannot change names in the folder: it lies on another mount than the working
// area, or may not be written (not allowed, immutable, read-only). errno-style, 0 when it can.
int folder_refuses(int folder, int staging) {
    if (!same_mount(folder, "", staging)) return EXDEV;
    // As the writes themselves will be checked: root is refused only by the folder's immutable
    // flag or a read-only mount.
    if (::faccessat(folder, ".", W_OK, 0) != 0) return errno;
    return 0;
}

// How far the folders that hold `path` (with `and_itself`, the path too) stand as folders,
// looked at a folder at a time from the program folder, never through a link: one step a folder.
struct road {
    std::size_t folders = 0;          // how many, from the outermost, are folders
    std::optional<struct stat> stop;  // what stands where the next should be, when anything does
    fd_owner last;                    // the innermost of them (the program folder when none)
};

road walk_road(int root, std::string_view path, bool and_itself) {
    road r;
    r.last = fd_owner(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos && !and_itself) return r;
        const std::string name(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        r.stop = status_at(r.last.get(), name);
        if (!is_folder(r.stop)) return r;
        fd_owner next = open_folder(r.last.get(), name.c_str());
        if (!next.valid()) return r;
        r.last = std::move(next);
        r.stop.reset();
        ++r.folders;
        if (slash == std::string_view::npos) return r;
        start = slash + 1;
    }
}

// The first `n` folders of `path`: "a/b" for 2 of "a/b/c.txt" (the path itself when it has no more).
std::string_view first_folders(std::string_view path, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t k = 0; k < n; ++k) {
        end = path.find('/', k == 0 ? 0 : end + 1);
        if (end == std::string_view::npos) return path;
    }
    return path.substr(0, end);
}

// What the update will change, looked at before anything is written; a failure that comes back at
// every start until the folder changes (a folder behind a link or a file in its place, one that
// refuses new files, another mount) stops it here, before anything moved. `early` says for each
// file whether its folders can be made before the swap. One walk of each path: a release of deep
// paths costs what its paths hold, not their square.
std::optional<update_result> describe(const update_plan& plan, const manifest& release, const std::set<std::string>& installed, int root,
                                      int staging, const std::vector<const file_entry*>& targets, update_journal& j, std::vector<bool>& early) {
    const auto refused = [](const std::string& what, std::string why) {
        return update_result{false, what + ": " + std::move(why), true, true};
    };
    std::set<std::string_view> removing;
    for (const auto& path : plan.to_remove)
        if (is_safe_path(path)) {
            removing.insert(path);
            j.removals.push_back(path);
        }
    // Each folder whose names change, with the first change that needs it.
    std::map<std::string, std::string> changing;
    folded_names taken;            // the release's paths and their folders, case folded
    std::set<std::string> claimed;  // case folded: the names chosen to keep what is in the way under
    for (const file_entry* e : targets) {
        const std::string writing = "could not write " + e->path;
        journal_file f{e->path, was_there::nothing, true};
        const std::size_t holders = static_cast<std::size_t>(std::count(e->path.begin(), e->path.end(), '/'));
        road r = walk_road(root, e->path, false);
        const std::string deepest(first_folders(e->path, r.folders));  // the last folder of its road that is there
        if (r.folders < holders) {
            const std::string_view next = first_folders(e->path, r.folders + 1);
            // A file, or a link, that the update removes first is in the way; anything else there
            // is never written through.
            if (r.stop && !removing.count(next)) return refused(writing, folder_refusal(std::string(next), S_ISLNK(r.stop->st_mode) ? ELOOP : ENOTDIR));
            f.folders_made_from = r.folders;
        }
        early.push_back(!r.stop);
        if (r.folders == holders) {
            const auto [folder, leaf] = split_path(e->path);
            const int at = r.last.get();
            const auto s = status_at(at, leaf);
            // What is mounted there cannot be moved aside (the system says it is busy, at every start).
            if (s && !same_mount(at, leaf.c_str(), at)) return refused(writing, folder_refusal(e->path, EXDEV));
            f.before = !s ? was_there::nothing : S_ISDIR(s->st_mode) ? was_there::folder : was_there::file;
            // A file the launcher did not install (the record does not list it, or there is no
            // record) that is not the new content already is the player's.
            f.keep = f.before == was_there::file && !installed.count(e->path) && !holds(at, leaf, *e);
            // It, or a folder in the new file's way that keeps anything, is kept beside the file
            // after the update: a name for it is found now, before anything moves, or nothing does.
            const fd_owner in_way = f.before == was_there::folder ? open_folder(at, leaf.c_str()) : fd_owner();
            if (f.keep || (in_way.valid() && holds_after_removals(in_way.get(), e->path, removing))) {
                if (taken.empty()) taken = names_of(release);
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
        const std::size_t holders = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
        const road r = walk_road(root, path, true);
        // The innermost stands for every folder that holds it.
        if (r.folders > 0) kept.emplace(first_folders(path, r.folders));
        // Something at its place: its folder's names change. A file mounted there cannot be moved
        // out (a folder is only ever removed when empty, and left where it is not).
        if (r.folders == holders && r.stop && !same_mount(r.last.get(), split_path(path).second.c_str(), r.last.get()))
            return refused("could not remove " + path, folder_refusal(path, EXDEV));
        if (r.folders > holders || (r.folders == holders && r.stop)) changing.emplace(split_path(path).first, "could not remove " + path);
    }
    changing.emplace("", "could not record what was installed");
    folder_cache folders(root);
    for (const auto& [folder, what] : changing) {
        const int at = folders.get(folder);
        if (at < 0) continue;  // looked at above, or gone already
        if (const int error = folder_refuses(at, staging)) return refused(what, folder_refusal(folder, error));
    }
    j.kept_folders.assign(kept.begin(), kept.end());
    return std::nullopt;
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
    // Over the repair mark the update carries it: put back, the folder's state is unknown again.
    if (const auto text = read_small_file(staging, journal_name.data(), max_update_journal_bytes))
        if (const auto mark = parse_journal(*text); mark && is_repair_mark(*mark)) {
            j.repair = true;
            j.kept_in = mark->kept_in;
        }
    // What the launcher installed: a file at a new path that the record does not list is the
    // player's. With no record to read, it cannot tell, so no file is taken for its own.
    std::set<std::string> installed;
    if (const auto text = read_small_file(root, record_name.data(), max_record_bytes))
        if (const auto record = parse_manifest(*text))
            for (const auto& e : record->files) installed.insert(e.path);
    std::vector<bool> early;
    if (auto refused = describe(plan, release, installed, root, staging, targets, j, early)) return *refused;

    // The working area is empty here: a start keeps whatever no journal accounts for.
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
        update_result failed{false, *error, true, lasting};
        failed.repair = s.journal().repair;
        failed.kept_in = s.journal().kept_in;
        return failed;
    }
    // Installed whole; what could not be kept waits for the next start, which tries again.
    if (const auto unkept = s.clean_up(release)) {
        orv::log_warning("launcher: " + orv::printable(*unkept) + "; tried again at the next start");
        return {true, {}, true, false, *unkept};
    }
    return {true, {}};
}

namespace {

// The folders in the open program folder that hold what updates cut short left, in the order a
// start names them.
std::vector<std::string> kept_folders_in(int root) {
    std::vector<std::string> kept;
    const std::size_t longest = longest_name(root);
    for (int n = 1; n <= kept_name_tries; ++n) {
        const std::string name = kept_name_candidate(std::string(staging_name), n, longest);
        if (is_folder(status_at(root, name))) kept.push_back(name);
    }
    return kept;
}

// A name free in the open folder `dir` for `name`: itself, else "<name>.2" and on.
std::string free_name_in(int dir, const std::string& name) {
    std::string candidate = name;
    for (int n = 2; status_at(dir, candidate); ++n) candidate = name + "." + std::to_string(n);
    return candidate;
}

// The staging folder's name in the program folder, for the player to read.
constexpr std::string_view unaccounted = "an update was cut short and what it left in .update cannot be accounted for";

// What becomes of the journal as what an update left is kept.
enum class journal_fate {
    marked,  // the repair mark takes its place first (kept with the rest)
    kept,    // kept with the rest, last
    stays,   // it is the repair mark
};

// A regular file read as a stream, never past `limit` bytes.
class bounded_reader : public std::streambuf {
public:
    bounded_reader(int fd, std::uint64_t limit) : fd_(fd), left_(limit) {}

protected:
    int_type underflow() override {
        if (left_ == 0) return traits_type::eof();
        ssize_t got = 0;
        do got = ::read(fd_, buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_)));
        while (got < 0 && errno == EINTR);
        if (got <= 0) return traits_type::eof();
        left_ -= static_cast<std::uint64_t>(got);
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    int fd_;
    std::uint64_t left_;
    std::array<char, 65536> buffer_{};
};

// The folder below a kept folder where what its working area held goes under its own path.
constexpr std::string_view kept_by_path_name = "files";

// The path that a name of the working area's "old" stands for, when the journal's remnant names
// it: file i's previous content ("f<i>") or what stood in its way ("s<i>"), removal i ("r<i>").
std::optional<std::string> known_path(const std::string& name, const journal_remnant& names) {
    if (name.size() < 2 || name.size() > 21 || (name[1] == '0' && name.size() > 2)) return std::nullopt;
    std::size_t i = 0;
    for (const char c : std::string_view(name).substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        i = i * 10 + static_cast<std::size_t>(c - '0');
    }
    const auto& list = name[0] == 'r' ? names.removals : names.files;
    const bool working_name = name == previous_copy_name(i) || name == set_aside_name(i) || name == removed_copy_name(i);
    const auto it = list.find(i);
    if (!working_name || it == list.end()) return std::nullopt;
    return it->second;
}

// What a kept working area's "old" holds, moved into the kept folder's "files" under the paths
// the kept journal still names (the player's data/new00 as files/data/new00), where they can be
// known: the journal cut short, or grown past its end. Nothing is moved over anything, and what
// has no known name stays as it is. A kill part way leaves the rest, which every start finishes.
void name_what_was_kept(int kept, const std::string& kept_name, const file_ops& ops) {
    const fd_owner old = open_folder(kept, old_folder_name.data());
    if (!old.valid()) return;
    const std::vector<std::string> left = names_in(old.get());
    if (left.empty()) return;
    journal_remnant names;
    {
        // Never through a link, and a FIFO in its place does not hang the start.
        const fd_owner in(::openat(kept, journal_name.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        bounded_reader reader(in.get(), max_update_journal_bytes);
        std::istream text(&reader);
        names = read_journal_remnant(text);
    }
    std::size_t moved = 0;
    for (const auto& name : left) {
        const auto path = known_path(name, names);
        if (!path) continue;
        const auto [folder, leaf] = split_path(*path);
        const fd_owner at = make_folders_below(kept, std::string(kept_by_path_name) + (folder.empty() ? "" : "/" + folder), ops);
        if (at.valid() && !status_at(at.get(), leaf) && ops.rename_at(old.get(), name.c_str(), at.get(), leaf.c_str()) == 0) ++moved;
    }
    if (moved > 0)
        orv::log_warning("launcher: " + std::to_string(moved) + " of what was kept in " + orv::printable(kept_name) + " lies under its own path in " +
                         orv::printable(kept_name) + "/" + std::string(kept_by_path_name));
}

// What an update left in the staging folder that no readable journal accounts for (anything but
// the staged objects, named by their digests), moved whole into a folder of the program folder:
// `into` when it is one, else a new one under the first free name of ".update.old",
// ".update.old.2" ... The journal, old and new (what stops the game) move last, after the repair
// mark when there is to be one, so the game never finds the folder without work that stops it;
// then what the kept journal still names goes under its own path. Never deleted: the folder's
// name, or why nothing could be kept (and then nothing moved).
struct kept_whole {
    std::string name;
    std::optional<update_result> refused;
};

kept_whole keep_unaccounted(int root, int staging, const file_ops& ops, journal_fate journal, std::string into) {
    const auto refused = [](std::string why, int error) {
        update_result r{false, std::string(unaccounted) + ", and " + std::move(why), false, lasting_failure(error)};
        r.repair = true;
        return kept_whole{{}, r};
    };
    std::vector<std::string> moving;
    for (auto& name : names_in(staging)) {
        const bool work = name == journal_name || name == old_folder_name || name == new_folder_name;
        if (!work && !(is_digest(name) && is_regular(status_at(staging, name)))) moving.push_back(std::move(name));
    }
    for (const auto name : {old_folder_name, new_folder_name})
        if (status_at(staging, std::string(name))) moving.emplace_back(name);
    fd_owner kept = into.empty() ? fd_owner() : open_folder(root, into.c_str());
    if (journal == journal_fate::stays && moving.empty()) return {into, std::nullopt};
    if (!kept.valid()) {
        const auto name = kept_name(root, std::string(staging_name), folded_names());
        if (!name) return refused(no_kept_name(std::string(staging_name), root, "it"), 0);
        if (ops.mkdir_at(root, name->c_str(), 0755) != 0) return refused("it could not be kept as " + *name + ": " + failure_reason(errno), errno);
        kept = open_folder(root, name->c_str());
        if (!kept.valid()) return refused("it could not be kept as " + *name + ": " + failure_reason(errno), errno);
        into = *name;
    }
    const auto move = [&](const std::string& name) {
        if (!status_at(staging, name)) return true;
        return ops.rename_at(staging, name.c_str(), kept.get(), free_name_in(kept.get(), name).c_str()) == 0;
    };
    const auto failed = [&](const std::string& name) { return refused("it could not be moved to " + into + "/" + name + ": " + failure_reason(errno), errno); };
    const std::string journal_text(journal_name);
    if (journal == journal_fate::marked) {
        // Strays first, while the journal and the working area still stop the game.
        for (const auto& name : moving)
            if (name != old_folder_name && name != new_folder_name && !move(name)) return failed(name);
        // A journal that is a file stays in place under a second name until the mark replaces it.
        const bool linked = is_regular(status_at(staging, journal_text)) &&
                            ops.link_at(staging, journal_name.data(), kept.get(), free_name_in(kept.get(), journal_text).c_str()) == 0;
        if (!linked && !move(journal_text)) return failed(journal_text);
        if (!write_journal(ops, staging, repair_mark(into))) return failed(journal_text);
    }
    for (const auto& name : moving)
        if (!move(name)) return failed(name);
    if (journal == journal_fate::kept && !move(journal_text)) return failed(journal_text);
    name_what_was_kept(kept.get(), into, ops);
    ops.fsync(kept.get());
    ops.fsync(staging);
    ops.fsync(root);
    orv::log_warning("launcher: kept what an update that was cut short left in " + std::string(staging_name) + " as " + orv::printable(into));
    return {into, std::nullopt};
}

update_result repair_needed(const std::string& kept_in) {
    update_result r{false, std::string(unaccounted) + "; it is kept in " + kept_in, false, false};
    r.repair = true;
    r.kept_in = kept_in;
    return r;
}

}  // namespace

update_result recover_interrupted_update(const fs::path& dir, const file_ops& ops) {
    fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A start killed while it put what a kept folder holds under its own paths left the rest there
    // (whether or not swap work still points at the folder): every start finishes it.
    if (root.valid())
        for (const auto& name : kept_folders_in(root.get()))
            if (const fd_owner kept = open_folder(root.get(), name.c_str()); kept.valid()) name_what_was_kept(kept.get(), name, ops);
    fd_owner staging = root.valid() ? open_folder(root.get(), staging_name.data()) : fd_owner();
    if (!staging.valid()) {
        // Nothing staged, or a file or link of the player's under that name: no update's work
        // there. A staging folder that cannot be looked into may hold anything: as for the game,
        // Play stays off.
        if (!root.valid() || errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {true, {}};
        update_result r{false, "what an update left in .update cannot be looked at: " + failure_reason(errno), false, lasting_failure(errno)};
        r.repair = true;
        return r;
    }
    // As the game looks before it runs.
    const left_update found = look_for_left_update(root.get());
    if (found.left == update_left::nothing) {
        // A journal cut short as it was written (nothing changed under it), the last step of a
        // clean-up, or nothing staged at all: an empty staging folder goes.
        ops.unlink_at(staging.get(), journal_new_name.data(), 0);
        ops.unlink_at(root.get(), staging_name.data(), AT_REMOVEDIR);
        return {true, {}};
    }
    auto journal = found.journal.empty() ? std::nullopt : parse_journal(found.journal);
    if (journal && is_repair_mark(*journal)) {
        // A kill may have cut the keeping short: what is still here goes where the rest is.
        const kept_whole kept = keep_unaccounted(root.get(), staging.get(), ops, journal_fate::stays, journal->kept_in);
        if (kept.refused) return *kept.refused;
        // The mark stays until an update by content replaces it, naming where all of it is.
        if (kept.name != journal->kept_in) write_journal(ops, staging.get(), repair_mark(kept.name));
        return repair_needed(kept.name);
    }
    if (!journal) {
        // The journal's record is in place: the release is whole, and only what its clean-up
        // would have kept needs keeping. Otherwise what the folder holds is unknown.
        const bool whole = found.left == update_left::clean_up;
        const kept_whole kept = keep_unaccounted(root.get(), staging.get(), ops, whole ? journal_fate::kept : journal_fate::marked, {});
        if (kept.refused) return *kept.refused;
        if (!whole) return repair_needed(kept.name);
        remove_staging(dir);
        update_result r{true, {}};
        r.kept_in = kept.name;
        return r;
    }

    swap s(dir, root.get(), staging.get(), ops, std::move(*journal));
    // What the clean-up could not keep stops every start until a name for it is free: no update
    // may clear the working area it waits in.
    const auto cleaned = [](const std::optional<std::string>& unkept) {
        return unkept ? update_result{false, *unkept, true, true, *unkept} : update_result{true, {}};
    };
    if (found.left == update_left::clean_up) return cleaned(s.clean_up(parse_manifest(*found.record).value_or(manifest{})));
    // Nothing was changed before the journal was complete.
    ops.unlink_at(staging.get(), journal_new_name.data(), 0);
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
    // Put back over a folder whose state was unknown: it still is.
    if (s.journal().repair) return repair_needed(s.journal().kept_in);
    return {true, {}};
}

update_result recover_interrupted_update(const fs::path& dir) { return recover_interrupted_update(dir, file_ops::system()); }

std::vector<std::string> kept_update_folders(const fs::path& dir) {
    const fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return root.valid() ? kept_folders_in(root.get()) : std::vector<std::string>();
}

void remove_staging(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir / staging_name, ec);
}

}  // namespace quillmere::launcher
