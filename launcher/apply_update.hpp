#pragma once
// Carries out an update plan in the program folder: every object is brought into the staging
// folder ".update" and verified; a journal of what will change is flushed to disk; every new file
// is written beside its target as "<path>.new" and verified; and only then are the dropped files
// removed, the new ones swapped in and the record replaced. A failure puts back everything, and
// so does the next start after a kill unless it can finish the swap instead; what cannot be put
// back is left under the journal for the next start, and the result says the folder is not
// whole. Writes never follow a symbolic link inside the program folder, and an update of any
// size keeps a handful of folders open.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/file_ops.hpp"
#include "launcher/manifest.hpp"
#include "launcher/update_plan.hpp"

namespace quillmere::launcher {

struct update_result {
    bool ok = false;
    std::string error;  // empty when ok
    // False when the update could be neither finished nor put back: the folder may hold parts of
    // two releases until a later start puts them back.
    bool whole = true;
    // The failure comes back at every start until something outside the launcher changes (a
    // folder that cannot be written, a full disk): the next start does not carry on from here.
    bool lasting = false;
    // The release is installed whole and recorded, but what stood in a new file's place (the
    // player's) waits in the working area to be kept beside it, the names for it taken since the
    // update began: why, in words that fit after "but". Until a name is free, every start says
    // so and updates nothing (no update may clear the working area it waits in).
    std::string waiting{};
    // What the folder holds is unknown (an update was cut short and what it left cannot be read):
    // the game does not run until an update by content (`make_plan_by_content`) makes it one
    // whole release. `kept_in` names the folder, in the program folder, where what that update
    // left is kept; empty when it could not be kept, and then nothing moved.
    bool repair = false;
    std::string kept_in{};
};

// Bytes of this object received so far; false stops the download (more than the manifest says).
using progress_function = std::function<bool(std::uint64_t received)>;
// Writes the object with that digest into the file, replacing what it held; false on any failure
// or a cancel (a partial file may stay).
using download_function =
    std::function<bool(const std::string& digest, const std::filesystem::path& file, const progress_function& progress)>;
using report_function = std::function<void(const std::string& text, std::uint64_t done, std::uint64_t total)>;

update_result apply_update(const update_plan& plan, const manifest& release, const std::filesystem::path& dir,
                           const download_function& download, const report_function& report);
update_result apply_update(const update_plan& plan, const manifest& release, const std::filesystem::path& dir,
                           const download_function& download, const report_function& report, const file_ops& ops);

// Settles an update that a kill or power cut interrupted, before anything else reads the
// program folder: when the journal's record is in place only the clean-up is left; when every
// new file still to be moved in is there and verified, the swap is finished; otherwise what was
// swapped is put back and the old release stays. Afterwards the folder holds exactly one release
// (nothing to do without swap work). Not ok and not whole when a file could not be put back; the
// journal then stays for the next start. Swap work that no readable journal accounts for (the
// journal cut, spoiled, too long, removed, or something else in its place) is never deleted: it
// is kept whole under a free name (".update.old", ".update.old.2" ...), what its journal still
// names under its own path there (which every start finishes, should a kill cut it short), and the
// result asks for a repair by content; when it cannot be kept, nothing moves and the result says
// why. The caller
// holds the program folder's lock: a journal is taken as left by a run that ended.
update_result recover_interrupted_update(const std::filesystem::path& dir);
update_result recover_interrupted_update(const std::filesystem::path& dir, const file_ops& ops);

// The folders in the program folder that hold what updates cut short left (".update.old",
// ".update.old.2" ... as a start names them), in that order: every start says where they are.
std::vector<std::string> kept_update_folders(const std::filesystem::path& dir);

// Deletes the staging folder with what it holds (staged objects of an update no longer wanted).
void remove_staging(const std::filesystem::path& dir);

}  // namespace quillmere::launcher
