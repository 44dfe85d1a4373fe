#pragma once
// Carries out an update plan in the program folder: every object is brought into the staging
// folder ".update" and verified, every new file is written beside its target as "<path>.new" and
// verified, and only then are the files swapped in, the dropped files removed and the record
// replaced. A failure while swapping puts back what was already swapped. Writes never follow a
// symbolic link inside the program folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/manifest.hpp"
#include "launcher/update_plan.hpp"

namespace quillmere::launcher {

struct update_result {
    bool ok = false;
    std::string error;  // empty when ok
};

// Bytes of this object received so far; false stops the download (more than the manifest says).
using progress_function = std::function<bool(std::uint64_t received)>;
// Writes the object with that digest into the file, replacing what it held; false on any failure
// or a cancel (a partial file may stay).
using download_function =
    std::function<bool(const std::string& digest, const std::filesystem::path& file, const progress_function& progress)>;
using report_function = std::function<void(const std::string& text, std::uint64_t done, std::uint64_t total)>;

// The calls that change names in the program folder while an update is swapped in, in the form of
// renameat, linkat and unlinkat. Tests replace them to make one fail or to stop the process at a
// chosen one.
struct file_ops {
    std::function<int(int from_dir, const char* from, int to_dir, const char* to)> rename_at;
    std::function<int(int from_dir, const char* from, int to_dir, const char* to)> link_at;
    std::function<int(int dir, const char* name, int flags)> unlink_at;

    static file_ops system();
};

update_result apply_update(const update_plan& plan, const manifest& release, const std::filesystem::path& dir,
                           const download_function& download, const report_function& report);
update_result apply_update(const update_plan& plan, const manifest& release, const std::filesystem::path& dir,
                           const download_function& download, const report_function& report, const file_ops& ops);

}  // namespace quillmere::launcher
