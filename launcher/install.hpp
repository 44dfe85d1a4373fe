#pragma once
// Putting a fetched and verified release in place under a journal, and settling a swap that a
// kill interrupted. Used by apply_update; the staging folder already holds every object.
#include <filesystem>

#include "launcher/apply_update.hpp"

namespace quillmere::launcher {

// Writes the journal, then every new file beside its target (or in the staging folder while a
// file the update removes is in its folder's way) and the new record, flushes them, removes the
// dropped files, swaps the new ones in, flushes again and replaces the record; then cleans up,
// the staging folder included. On a failure everything is put back and the error returned, not
// whole when something could not be put back. `root` and `staging` are the open program and
// staging folders.
update_result install_release(const update_plan& plan, const manifest& release, const std::filesystem::path& dir, int root,
                              int staging, const file_ops& ops);

}  // namespace quillmere::launcher
