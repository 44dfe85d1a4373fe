#include "launcher/update_plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "launcher/folders.hpp"

namespace quillmere::launcher {

namespace {

// Size of a regular file (links followed, as the system's lookup of the whole path would), looked
// up a folder at a time so that a path longer than the system takes whole is found; absent for a
// folder, a missing file or no access.
std::optional<std::uint64_t> size_on_disk(folder_cache& folders, const std::string& path) {
    const auto [folder, leaf] = split_path(path);
    const int at = folders.get(folder);
    struct stat info {};
    if (at < 0 || ::fstatat(at, leaf.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

namespace {

// `current` says whether a release entry is in place already.
template <typename Current>
update_plan plan_with(const manifest& installed, const manifest& release, Current&& current) {
    std::set<std::string_view> listed;
    update_plan plan;
    for (const auto& e : release.files) {
        listed.insert(e.path);
        if (!current(e)) {
            plan.to_fetch.push_back(e);
            plan.total_bytes = add_bytes(plan.total_bytes, e.size);
        }
    }
    for (const auto& e : installed.files)
        if (!listed.count(e.path) && is_safe_path(e.path)) plan.to_remove.push_back(e.path);
    return plan;
}

}  // namespace

update_plan make_plan(const manifest& installed, const manifest& release, const std::filesystem::path& dir) {
    const fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folder_cache folders(root.get(), 8, folder_links::followed);
    std::map<std::string_view, const file_entry*> recorded;
    for (const auto& e : installed.files) recorded[e.path] = &e;
    return plan_with(installed, release, [&](const file_entry& e) {
        const auto it = recorded.find(e.path);
        return it != recorded.end() && it->second->sha256 == e.sha256 && size_on_disk(folders, e.path) == e.size;
    });
}

update_plan make_plan_by_content(const manifest& installed, const manifest& release, const std::filesystem::path& dir) {
    const fd_owner root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folder_cache folders(root.get(), 8, folder_links::followed);
    const auto holds = [&](const file_entry& e, bool follow) {
        const auto [folder, leaf] = split_path(e.path);
        const int at = folders.get(folder);
        return at >= 0 && holds_bytes(at, leaf, e.size, e.sha256, follow);
    };
    update_plan plan = plan_with(installed, release, [&](const file_entry& e) { return holds(e, true); });
    plan.by_content = true;
    // The record the cut-short update was to install names files it may have put in place: each
    // that holds exactly its bytes is the launcher's too, and goes unless the release lists it
    // (it may stand where the release has a folder).
    const auto text = root.valid() ? read_small_file(root.get(), record_new_name.data(), max_record_bytes) : std::nullopt;
    const auto other = text ? parse_manifest(*text) : std::nullopt;
    if (!other) return plan;
    std::set<std::string_view> known;
    for (const auto& e : release.files) known.insert(e.path);
    for (const auto& e : installed.files) known.insert(e.path);
    for (const auto& e : other->files)
        if (!known.count(e.path) && is_safe_path(e.path) && holds(e, false)) plan.to_remove.push_back(e.path);
    return plan;
}

}  // namespace quillmere::launcher
