#include "launcher/update_plan.hpp"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace quillmere::launcher {

namespace {

// Size of a regular file (links followed); absent for a folder, a missing file or no access.
std::optional<std::uint64_t> size_on_disk(const std::filesystem::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

update_plan make_plan(const manifest& installed, const manifest& release, const std::filesystem::path& dir) {
    std::map<std::string_view, const file_entry*> recorded;
    for (const auto& e : installed.files) recorded[e.path] = &e;
    std::set<std::string_view> listed;

    update_plan plan;
    for (const auto& e : release.files) {
        listed.insert(e.path);
        const auto it = recorded.find(e.path);
        const bool in_place = it != recorded.end() && it->second->sha256 == e.sha256 && size_on_disk(dir / e.path) == e.size;
        if (!in_place) {
            plan.to_fetch.push_back(e);
            plan.total_bytes = add_bytes(plan.total_bytes, e.size);
        }
    }
    for (const auto& e : installed.files)
        if (!listed.count(e.path) && is_safe_path(e.path)) plan.to_remove.push_back(e.path);
    return plan;
}

}  // namespace quillmere::launcher
