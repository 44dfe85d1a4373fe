#include "launcher/apply_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/assets/sha256.hpp"
#include "launcher/write_all.hpp"

namespace quillmere::launcher {

namespace {

namespace fs = std::filesystem;

// This platform's programs: installed executable even when no earlier copy says so.
constexpr std::array<std::string_view, 2> program_files = {"quillmere-online", "quillmere-launcher"};
// Old contents kept in the staging folder until the record is in place, to put back on failure.
constexpr const char* stash_name = "old";

class fd_owner {
public:
    fd_owner() = default;
    explicit fd_owner(int fd) : fd_(fd) {}
    fd_owner(fd_owner&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    fd_owner& operator=(fd_owner&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~fd_owner() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes and reports whether the close succeeded (a deferred write error shows up here).
    bool close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

// Opens a folder below `at` without following a link in its place.
fd_owner open_folder(int at, const char* name) {
    return fd_owner(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Splits a checked relative path into its folders and its last component.
std::pair<std::vector<std::string>, std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1)
        parts.emplace_back(path.substr(start, slash - start));
    return {std::move(parts), std::string(path.substr(start))};
}

// The folder that holds `path`, reached one component at a time so that no symbolic link inside
// the program folder can lead a write elsewhere. With `made`, missing folders are created and
// their relative paths appended, outermost first.
fd_owner open_parent(int root, std::string_view path, std::vector<std::string>* made) {
    fd_owner at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::string so_far;
    for (const auto& part : split(path).first) {
        so_far += so_far.empty() ? part : "/" + part;
        fd_owner next = open_folder(at.get(), part.c_str());
        if (!next.valid() && errno == ENOENT && made != nullptr) {
            if (::mkdirat(at.get(), part.c_str(), 0755) != 0) return {};
            made->push_back(so_far);
            next = open_folder(at.get(), part.c_str());
        }
        if (!next.valid()) return {};
        at = std::move(next);
    }
    return at;
}

std::optional<std::uint64_t> regular_size(const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// A file or an empty folder, as std::filesystem::remove would.
void remove_name(const file_ops& ops, int dir, const char* name) {
    if (ops.unlink_at(dir, name, 0) != 0 && (errno == EISDIR || errno == EPERM)) ops.unlink_at(dir, name, AT_REMOVEDIR);
}

// One file being put in place.
struct target {
    const file_entry* entry = nullptr;
    fd_owner parent;
    std::string leaf;
    std::string new_name;
    std::string old_name;
    std::string stash;     // name in the stash folder holding the previous content; empty: none
    bool had_file = false;  // a file or link was at the target before
    bool replaced = false;  // the new file is at the target
    bool set_aside = false;  // the previous target went to "<path>.old"
};

struct removed_file {
    fd_owner parent;
    std::string leaf;
    std::string stash;  // empty: deleted outright, nothing to put back
};

class installer {
public:
    installer(const fs::path& dir, int root, int staging, const file_ops& ops) : dir_(dir), root_(root), staging_(staging), ops_(ops) {}

    // Writes and checks every "<path>.new" and the record's ".new"; nothing is replaced yet.
    std::optional<std::string> prepare(const update_plan& plan, const manifest& release) {
        // When a release lists a path twice, the later entry is what ends up installed.
        std::map<std::string_view, std::size_t> last;
        for (std::size_t i = 0; i < plan.to_fetch.size(); ++i) last[plan.to_fetch[i].path] = i;
        for (std::size_t i = 0; i < plan.to_fetch.size(); ++i) {
            const file_entry& e = plan.to_fetch[i];
            if (last[e.path] != i) continue;
            if (!is_safe_path(e.path)) return "could not write " + e.path;
            target t;
            t.entry = &e;
            t.parent = open_parent(root_, e.path, &made_);
            t.leaf = split(e.path).second;
            t.new_name = t.leaf + ".new";
            t.old_name = t.leaf + ".old";
            const bool usable = t.parent.valid();
            targets_.push_back(std::move(t));
            if (!usable || !write_new(targets_.back())) return "could not write " + e.path;
        }
        if (!write_record(manifest_to_json(release))) return "could not record what was installed";
        return std::nullopt;
    }

    // Swaps every file in, removes the dropped ones and replaces the record; on a failure puts
    // back what it changed.
    std::optional<std::string> commit(const update_plan& plan) {
        std::error_code ec;
        fs::remove_all(dir_ / staging_name / stash_name, ec);
        if (::mkdirat(staging_, stash_name, 0755) == 0 || errno == EEXIST) stash_dir_ = open_folder(staging_, stash_name);
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            if (auto error = swap_in(targets_[i], "f" + std::to_string(i))) {
                roll_back();
                return error;
            }
        }
        for (std::size_t i = 0; i < plan.to_remove.size(); ++i) remove(plan.to_remove[i], "r" + std::to_string(i));
        if (ops_.rename_at(root_, record_new_name.data(), root_, record_name.data()) != 0) {
            roll_back();
            return "could not record what was installed";
        }
        ::fsync(root_);
        return std::nullopt;
    }

    // After success: drop the ".old" files and the folders the removals emptied.
    void finish(const update_plan& plan) {
        for (const auto& t : targets_)
            if (t.set_aside) remove_name(ops_, t.parent.get(), t.old_name.c_str());
        for (const auto& path : plan.to_remove)
            if (is_safe_path(path)) climb(path);
    }

    // After a failure before commit: drop the ".new" files and the folders made for them.
    void discard() {
        for (const auto& t : targets_)
            if (t.parent.valid()) ops_.unlink_at(t.parent.get(), t.new_name.c_str(), 0);
        ops_.unlink_at(root_, record_new_name.data(), 0);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            const auto [folders, leaf] = split(*it);
            if (fd_owner parent = open_parent(root_, *it, nullptr); parent.valid()) ops_.unlink_at(parent.get(), leaf.c_str(), AT_REMOVEDIR);
        }
    }

private:
    bool write_new(const target& t) {
        const int parent = t.parent.get();
        struct stat old {};
        const bool exists = ::fstatat(parent, t.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        ops_.unlink_at(parent, t.new_name.c_str(), 0);
        const bool program = std::find(program_files.begin(), program_files.end(), t.entry->path) != program_files.end();
        const mode_t fresh_mode = program ? 0755 : 0644;
        fd_owner out(::openat(parent, t.new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fresh_mode));
        fd_owner in(::openat(staging_, t.entry->sha256.c_str(), O_RDONLY | O_CLOEXEC));
        if (!out.valid() || !in.valid()) return false;
        // A replaced file keeps its permission bits (the executable bit above all).
        if (exists && S_ISREG(old.st_mode)) {
            const mode_t keep = (old.st_mode & 0777) | (program ? 0111 : 0);
            if (::fchmod(out.get(), keep) != 0) return false;
        }
        sha256 hash;
        hash.init();
        std::uint64_t copied = 0;
        auto buffer = std::make_unique<char[]>(65536);
        for (;;) {
            const ssize_t got = ::read(in.get(), buffer.get(), 65536);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) break;
            hash.update(buffer.get(), static_cast<std::uint64_t>(got));
            copied += static_cast<std::uint64_t>(got);
            if (!write_all(out.get(), buffer.get(), static_cast<std::size_t>(got))) return false;
        }
        // What was written must be the verified object, whatever happened to the staged file since.
        if (copied != t.entry->size || hash.hex() != t.entry->sha256) return false;
        return ::fsync(out.get()) == 0 && out.close();
    }

    bool write_record(const std::string& text) {
        ops_.unlink_at(root_, record_new_name.data(), 0);
        fd_owner out(::openat(root_, record_new_name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        return out.valid() && write_all(out.get(), text.data(), text.size()) && ::fsync(out.get()) == 0 && out.close();
    }

    std::optional<std::string> swap_in(target& t, const std::string& stash) {
        const int parent = t.parent.get();
        struct stat old {};
        const bool exists = ::fstatat(parent, t.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        t.had_file = exists && !S_ISDIR(old.st_mode);
        // A second name for the previous content, so the target is never missing and can be put back.
        if (t.had_file && stash_dir_.valid() && ops_.link_at(parent, t.leaf.c_str(), stash_dir_.get(), stash.c_str()) == 0)
            t.stash = stash;
        if (ops_.rename_at(parent, t.new_name.c_str(), parent, t.leaf.c_str()) == 0) {
            t.replaced = true;
            return std::nullopt;
        }
        // Cannot be replaced in one move (a folder in the way): set the old one aside first.
        remove_name(ops_, parent, t.old_name.c_str());
        if (ops_.rename_at(parent, t.leaf.c_str(), parent, t.old_name.c_str()) != 0) return t.entry->path + " is in use";
        t.set_aside = true;
        if (ops_.rename_at(parent, t.new_name.c_str(), parent, t.leaf.c_str()) != 0) {
            if (ops_.rename_at(parent, t.old_name.c_str(), parent, t.leaf.c_str()) == 0) t.set_aside = false;
            return "could not replace " + t.entry->path;
        }
        t.replaced = true;
        return std::nullopt;
    }

    void remove(const std::string& path, const std::string& stash) {
        if (!is_safe_path(path)) return;
        removed_file r;
        r.parent = open_parent(root_, path, nullptr);
        if (!r.parent.valid()) return;  // gone already, or behind a link: nothing of ours to delete
        r.leaf = split(path).second;
        struct stat info {};
        if (::fstatat(r.parent.get(), r.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
        // A folder is only ever deleted when empty, never set aside with what it holds.
        if (S_ISDIR(info.st_mode)) {
            ops_.unlink_at(r.parent.get(), r.leaf.c_str(), AT_REMOVEDIR);
            return;
        }
        if (stash_dir_.valid() && ops_.rename_at(r.parent.get(), r.leaf.c_str(), stash_dir_.get(), stash.c_str()) == 0)
            r.stash = stash;
        else
            remove_name(ops_, r.parent.get(), r.leaf.c_str());
        removed_.push_back(std::move(r));
    }

    void climb(const std::string& path) {
        auto [folders, leaf] = split(path);
        while (!folders.empty()) {
            std::string rel;
            for (const auto& f : folders) rel += rel.empty() ? f : "/" + f;
            fd_owner parent = open_parent(root_, rel, nullptr);
            if (!parent.valid() || ops_.unlink_at(parent.get(), folders.back().c_str(), AT_REMOVEDIR) != 0) return;
            folders.pop_back();
        }
    }

    void roll_back() {
        for (auto it = removed_.rbegin(); it != removed_.rend(); ++it)
            if (!it->stash.empty()) ops_.rename_at(stash_dir_.get(), it->stash.c_str(), it->parent.get(), it->leaf.c_str());
        for (auto it = targets_.rbegin(); it != targets_.rend(); ++it) {
            target& t = *it;
            const int parent = t.parent.get();
            if (t.set_aside) {
                if (t.replaced) ops_.unlink_at(parent, t.leaf.c_str(), 0);
                if (ops_.rename_at(parent, t.old_name.c_str(), parent, t.leaf.c_str()) == 0) t.set_aside = false;
            } else if (t.replaced && !t.stash.empty()) {
                ops_.rename_at(stash_dir_.get(), t.stash.c_str(), parent, t.leaf.c_str());
            } else if (t.replaced && !t.had_file) {
                ops_.unlink_at(parent, t.leaf.c_str(), 0);
            }
        }
        discard();
    }

    fs::path dir_;
    int root_;
    int staging_;
    const file_ops& ops_;
    fd_owner stash_dir_;
    std::vector<target> targets_;
    std::vector<removed_file> removed_;
    std::vector<std::string> made_;
};

update_result failure(std::string text) { return {false, std::move(text)}; }

}  // namespace

file_ops file_ops::system() {
    file_ops ops;
    ops.rename_at = [](int a, const char* from, int b, const char* to) { return ::renameat(a, from, b, to); };
    ops.link_at = [](int a, const char* from, int b, const char* to) { return ::linkat(a, from, b, to, 0); };
    ops.unlink_at = [](int d, const char* name, int flags) { return ::unlinkat(d, name, flags); };
    return ops;
}

update_result apply_update(const update_plan& plan, const manifest& release, const fs::path& dir,
                           const download_function& download, const report_function& report) {
    return apply_update(plan, release, dir, download, report, file_ops::system());
}

update_result apply_update(const update_plan& plan, const manifest& release, const fs::path& dir,
                           const download_function& download, const report_function& report, const file_ops& ops) {
    // 1. The staging folder, itself never a link.
    const fs::path staging_path = dir / staging_name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.valid() && ::mkdirat(root.get(), staging_name.data(), 0755) != 0 && errno != EEXIST) root = fd_owner();
    fd_owner staging = root.valid() ? open_folder(root.get(), staging_name.data()) : fd_owner();
    if (!staging.valid()) return failure("could not make " + staging_path.string());

    // 2. Fetch and verify every object.
    const std::uint64_t total = plan.total_bytes;
    std::uint64_t done = 0;
    for (const auto& e : plan.to_fetch) {
        const std::string downloading = "Downloading " + e.path;
        // Only a plain digest may become a name in the staging folder or an address.
        if (!is_digest(e.sha256)) return failure("could not download " + e.path);
        const fs::path staged = staging_path / e.sha256;
        const auto matches = [&] { return sha256_file(staged) == e.sha256 && regular_size(staged) == e.size; };
        if (!matches()) {
            const std::uint64_t before = done;
            const progress_function progress = [&](std::uint64_t received) {
                if (received > e.size) return false;  // more than the release says: stop before the disk fills
                report(downloading, before + received, total);
                return true;
            };
            if (!download(e.sha256, staged, progress)) return failure("could not download " + e.path);
            if (!matches()) {
                ::unlinkat(staging.get(), e.sha256.c_str(), 0);
                return failure(e.path + " did not arrive intact");
            }
        }
        done = add_bytes(done, e.size);
        report(downloading, done, total);
    }
    report("Installing", total, total);

    // 3. Every new file beside its target, then the swap.
    installer install(dir, root.get(), staging.get(), ops);
    if (auto error = install.prepare(plan, release)) {
        install.discard();
        return failure(*error);
    }
    if (auto error = install.commit(plan)) return failure(*error);
    install.finish(plan);
    staging = fd_owner();
    fs::remove_all(staging_path, ec);
    return {true, {}};
}

}  // namespace quillmere::launcher
