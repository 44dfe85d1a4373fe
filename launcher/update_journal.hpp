#pragma once
// What an update is about to change in the program folder, written to the staging folder and
// flushed before the first file is written beside its target, so that a start after a kill can
// finish the swap or put everything back. It names changes, not contents: the digests come from
// the new record ("installed.json.new"), which the journal pins by its own digest.
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/update_left.hpp"

namespace quillmere::launcher {

// The journal's file in the staging folder, and the name it is written under first.
inline constexpr std::string_view journal_name = update_journal_name;
inline constexpr std::string_view journal_new_name = "journal.json.new";

// The update's working area below the staging folder, whose name no release may take, so no
// name the launcher works under is ever a release's file, folder or one inside it. "new" holds
// file i's new content as "f<i>" until it is moved into place; "old" holds, until the record is
// in place, file i's previous content under a second name ("f<i>"), the removed files ("r<i>")
// and whatever stood at file i's place when the new content could not take it in one move
// ("s<i>").
inline constexpr std::string_view new_folder_name = update_new_folder_name;
inline constexpr std::string_view old_folder_name = update_old_folder_name;
std::string new_copy_name(std::size_t file);
std::string previous_copy_name(std::size_t file);
std::string removed_copy_name(std::size_t removal);
std::string set_aside_name(std::size_t file);

// What was at a file's place when the update began.
enum class was_there : std::uint8_t { nothing, file, folder };

struct journal_file {
    std::string path;
    was_there before = was_there::nothing;
    // The new content waits in the working area (every file of a journal with `working_area`).
    // Older launchers wrote it beside the target as "<path>.new" unless a file the update
    // removes was in its folder's way.
    bool waits_in_staging = true;
    // What stood at its place is a file the launcher did not install (the installed record does
    // not list it) and not already the new content: the player's, kept beside it after the swap.
    bool keep = false;
    // The first of the folders that hold it that the update makes (0 for the outermost); none
    // when all of them were there. Every folder the update makes holds a new file, so these
    // name them all, in a journal that grows with its paths, not with their square.
    std::optional<std::size_t> folders_made_from{};

    friend bool operator==(const journal_file&, const journal_file&) = default;
};

struct update_journal {
    // Everything the update works under lies in the working area. False for a journal an older
    // launcher left, which set a target aside beside itself as "<path>.old".
    bool working_area = true;
    // What the folder held before this update is unknown: an update was cut short and what it
    // left could not be read. Only a release made whole by content ends that, so putting this
    // update back leaves the repair mark, not an empty working area.
    bool repair = false;
    // Where what the unreadable update left was kept, a name in the program folder (repair only).
    std::string kept_in;
    std::string record_sha256;              // digest of the new record's text; empty for the repair mark
    std::vector<journal_file> files;        // in the order they are put in place
    std::vector<std::string> removals;      // in the order they are removed
    // Missing before, made by the update, outermost first: an older launcher's list of every one;
    // this launcher names them by `folders_made_from`.
    std::vector<std::string> new_folders;
    // There before, possibly emptied by removals: each with every folder that holds it.
    std::vector<std::string> kept_folders;

    friend bool operator==(const update_journal&, const update_journal&) = default;
};

// The repair mark alone: no update, only that what the folder holds is unknown (see `repair`).
bool is_repair_mark(const update_journal& j);
update_journal repair_mark(std::string kept_in);

std::string journal_to_json(const update_journal& j);

// The paths a journal too spoiled to be read still names, by their place in its lists, so that
// what its working area holds can be kept under names the player knows: file i's ("f<i>" or
// "s<i>" in "old") and removal i's ("r<i>"). Only what its text says before it breaks off, and
// only safe paths; nothing of it is acted on as a journal.
struct journal_remnant {
    std::map<std::size_t, std::string> files;
    std::map<std::size_t, std::string> removals;
};
journal_remnant read_journal_remnant(std::istream& text);
// Empty for anything that is not a journal this launcher wrote: every path must be safe.
std::optional<update_journal> parse_journal(std::string_view text);

}  // namespace quillmere::launcher
