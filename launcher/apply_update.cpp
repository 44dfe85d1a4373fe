#include "launcher/apply_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "game/assets/sha256.hpp"
#include "launcher/folders.hpp"
#include "launcher/install.hpp"
#include "launcher/manifest.hpp"
#include "launcher/update_journal.hpp"

namespace quillmere::launcher {

namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> regular_size(int dir, const std::string& name) {
    const auto s = status_at(dir, name);
    if (!s || !S_ISREG(s->st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(s->st_size);
}

update_result failure(std::string text) { return {false, std::move(text)}; }

// A name longer than the program folder's file system holds (most take 255 bytes, some fewer)
// fails at every start: said before anything is fetched. Staged objects are named by their
// 64-character digests.
std::optional<update_result> name_too_long(const update_plan& plan, int root, const fs::path& dir) {
    const long longest = ::fpathconf(root, _PC_NAME_MAX);
    if (longest <= 0) return std::nullopt;
    const auto refused = [](const std::string& what) { return update_result{false, what + ": " + failure_reason(ENAMETOOLONG), true, true}; };
    if (longest < 64) return refused("could not make " + (dir / staging_name).string());
    for (const auto& e : plan.to_fetch)
        if (first_name_longer_than(e.path, static_cast<std::size_t>(longest))) return refused("could not write " + e.path);
    return std::nullopt;
}

// Said of what the launcher finds in its way under a name of its own, which it leaves as it is.
std::string in_the_way(const std::string& path, const char* what) {
    return path + " in the program folder is " + what + " (it is left as it is)";
}

// The launcher's own names, where it writes whole files in place of whatever file is there: a
// folder there (the player's, or another program's) is not the launcher's to delete, and stops
// every update until it has gone. Said before anything is fetched.
std::optional<update_result> own_name_taken(int root, int staging, const fs::path& dir) {
    const std::string record = "could not record what was installed";
    const std::tuple<int, std::string_view, std::string, std::string> own[] = {
        {root, record_name, std::string(record_name), record},
        {root, record_new_name, std::string(record_new_name), record},
        {staging, journal_new_name, std::string(staging_name) + "/" + std::string(journal_new_name), "could not write in " + (dir / staging_name).string()},
    };
    for (const auto& [at, name, shown, what] : own)
        if (const auto s = status_at(at, std::string(name)); s && S_ISDIR(s->st_mode))
            return update_result{false, what + ": " + in_the_way(shown, "a folder, which the launcher does not write over"), true, true};
    return std::nullopt;
}

}  // namespace

file_ops file_ops::system() {
    file_ops ops;
    ops.rename_at = [](int a, const char* from, int b, const char* to) { return ::renameat(a, from, b, to); };
    ops.link_at = [](int a, const char* from, int b, const char* to) { return ::linkat(a, from, b, to, 0); };
    ops.unlink_at = [](int d, const char* name, int flags) { return ::unlinkat(d, name, flags); };
    ops.mkdir_at = [](int d, const char* name, mode_t mode) { return ::mkdirat(d, name, mode); };
    ops.fsync = [](int fd) { return ::fsync(fd); };
    ops.sync_fs = [](int fd) { return ::syncfs(fd); };
    return ops;
}

update_result apply_update(const update_plan& plan, const manifest& release, const fs::path& dir,
                           const download_function& download, const report_function& report) {
    return apply_update(plan, release, dir, download, report, file_ops::system());
}

update_result apply_update(const update_plan& plan, const manifest& release, const fs::path& dir,
                           const download_function& download, const report_function& report, const file_ops& ops) {
    // An update a kill interrupted is settled before this one looks at the folder; over one left
    // in an unknown state only a plan made by content may go on.
    if (auto settled = recover_interrupted_update(dir, ops); !settled.ok && !(settled.repair && !settled.kept_in.empty() && plan.by_content))
        return settled;

    // 1. The staging folder, itself never a link.
    const fs::path staging_path = dir / staging_name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = errno;
    if (root.valid())
        if (auto refused = name_too_long(plan, root.get(), dir)) return *refused;
    if (root.valid() && ops.mkdir_at(root.get(), staging_name.data(), 0755) != 0 && errno != EEXIST) {
        error = errno;
        root = fd_owner();
    }
    fd_owner staging = root.valid() ? open_folder(root.get(), staging_name.data()) : fd_owner();
    if (!staging.valid()) {
        if (root.valid()) error = errno;
        // Said as what it is: a folder that cannot be written stops every start the same way.
        if (error == EACCES || error == EPERM || error == EROFS)
            return {false, "the program folder " + dir.string() + " cannot be written", true, true};
        // The player's own under that name blocks every update until it is moved; it is theirs,
        // so it stays as it is.
        if (const auto there = status_at(root.get(), std::string(staging_name)); there && S_ISLNK(there->st_mode))
            return {false, folder_refusal(std::string(staging_name), ELOOP) + " (it is left as it is)", true, true};
        if (error == ENOTDIR)
            return {false, std::string(staging_name) + " in the program folder is a file, not the launcher's folder for downloads (it is left as it is)", true, true};
        return {false, "could not make " + staging_path.string() + ": " + failure_reason(error), true, lasting_failure(error)};
    }

    if (auto refused = own_name_taken(root.get(), staging.get(), dir)) return *refused;

    // 2. Fetch and verify every object.
    const std::uint64_t total = plan.total_bytes;
    std::uint64_t done = 0;
    for (const auto& e : plan.to_fetch) {
        const std::string downloading = "Downloading " + e.path;
        // Only a plain digest may become a name in the staging folder or an address.
        if (!is_digest(e.sha256)) return failure("could not download " + e.path);
        const fs::path staged = staging_path / e.sha256;
        // Anything but a plain file under an object's name (a planted link above all) goes, and
        // the object is downloaded again.
        if (const auto s = status_at(staging.get(), e.sha256); s && !S_ISREG(s->st_mode)) {
            if (::unlinkat(staging.get(), e.sha256.c_str(), 0) != 0) fs::remove_all(staged, ec);
            // One that will not go (immutable) stops every start until it does.
            if (const auto still = status_at(staging.get(), e.sha256))
                return {false,
                        "could not download " + e.path + ": " +
                            in_the_way(std::string(staging_name) + "/" + e.sha256,
                                       S_ISDIR(still->st_mode) ? "a folder, which the launcher could not remove" : "no file, and the launcher could not remove it"),
                        true, true};
        }
        const auto matches = [&] { return regular_size(staging.get(), e.sha256) == e.size && sha256_file(staged) == e.sha256; };
        if (!matches()) {
            // Downloaded into a file of its own: a partial object is never written over in place.
            ::unlinkat(staging.get(), e.sha256.c_str(), 0);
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

    // 3. Every new file beside its target, then the swap, under a journal.
    return install_release(plan, release, dir, root.get(), staging.get(), ops);
}

}  // namespace quillmere::launcher
