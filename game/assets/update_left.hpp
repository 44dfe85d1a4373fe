#pragma once
// What a launcher's update left in the program folder. A kill or a power cut in the middle of its
// swap leaves files of two releases there under the update's journal: the launcher settles that
// at its next start, and the game must never run over it. Both look here, under the folder's lock
// (so no launcher is at work on it), so they can never disagree on what the folder holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Names the launcher keeps for itself in the program folder.
inline constexpr std::string_view installed_record_name = "installed.json";
inline constexpr std::string_view update_staging_name = ".update";
inline constexpr std::string_view update_journal_name = "journal.json";
// The swap's working area below the staging folder: what the swap moves waits there.
inline constexpr std::string_view update_new_folder_name = "new";
inline constexpr std::string_view update_old_folder_name = "old";
// Both are the launcher's own writing (a record of at most a 16 MiB manifest, a journal that
// grows with its manifest); anything far larger is broken.
inline constexpr std::uint64_t max_installed_record_bytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t max_update_journal_bytes = std::uint64_t{64} << 20;

enum class update_left {
    nothing,   // no swap work: the folder holds the release its record names
    clean_up,  // the journal's record is in place: that release is whole, only the clean-up waits
    swap,      // the swap was cut short: the folder may hold files of two releases
    unknown,   // swap work that no readable journal accounts for: what the folder holds is unknown
};

// Whether the game may run over what the update left.
inline bool whole_release_left(update_left left) { return left == update_left::nothing || left == update_left::clean_up; }

struct left_update {
    update_left left = update_left::nothing;
    std::string journal;                // the journal's text, when it could be read
    std::optional<std::string> record;  // the record in place, when it can be read
};

// What the update left in the program folder open at `program_folder`. Swap work is a journal in
// any form (a file, cut, empty or not JSON, too long to read, a folder or a link in its place) or
// anything at the working area's names; with no journal that names a record, it is unknown.
left_update look_for_left_update(int program_folder);
// The same for a folder by its path; nothing when the folder cannot be opened.
update_left look_for_left_update(const std::filesystem::path& program_folder);

// A whole regular file below the open folder `dir`, never through a link; absent when missing,
// not a regular file (a FIFO in its place does not hang the caller), unreadable, or longer than
// `limit`.
std::optional<std::string> read_small_file(int dir, const char* name, std::uint64_t limit);
// Whether anything at all (a link, a folder, a file that cannot be read) has that name below `dir`.
bool anything_at(int dir, const char* name);

}  // namespace quillmere
