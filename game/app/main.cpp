// quillmere-online: builds everything a run needs in one fixed order, hands the thread to the
// engine's frame loop and, when the window closes, tears it all down in reverse.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "engine/core/log.hpp"
#include "game/app/game_log.hpp"
#include "game/app/game_program.hpp"
#include "game/assets/paths.hpp"
#include "game/assets/update_left.hpp"
#include "platform/folder_lock.hpp"
#include "platform/program_file.hpp"
#include "platform/program_main.hpp"

namespace {

// The program's command line as it started, for a restart in place.
const char* const* started_with = nullptr;
// The log in the user folder, kept until the line of an error that ended the run is in it.
std::optional<quillmere::game_log> user_log;

constexpr const char* restart_line = "quillmere-online: the program in the game's folder is not this one (an update replaced it); restarting into it";
constexpr const char* unknown_restart_line = "quillmere-online: cannot tell whether the program in the game's folder is this one; restarting into it";
constexpr const char* still_other_line = "quillmere-online: still not the program in the game's folder after a restart; running as it is";
constexpr const char* still_unknown_line =
    "quillmere-online: still cannot tell whether the program in the game's folder is this one after a restart; running as it is";
constexpr const char* cut_short_line =
    "quillmere-online: an update of the game's files was cut short, so they are not one whole release; the launcher starts in the game's place "
    "to finish it";
constexpr const char* unaccounted_line =
    "quillmere-online: an update of the game's files was cut short and what it left cannot be read, so they may not be one whole release; the "
    "launcher starts in the game's place to repair them";
constexpr const char* updating_line = "quillmere-online: a launcher is updating the game's files; waiting for it to finish";
constexpr const char* open_only_line = "quillmere-online: a launcher has the game's folder open; waiting for it to close";
// The launcher's program file in the game's folder.
constexpr const char* launcher_name = "quillmere-launcher";

// A shared lock on the program folder for the whole run, so that no launcher replaces the
// game's files under it. While a launcher is at work on the folder the game waits for it rather
// than read a release half swapped, holding nothing meanwhile. False when the game is asked to
// stop while it waits.
bool share_program_folder(quillmere::platform::folder_lock& folder) {
    using namespace quillmere::platform;
    for (const char* told = nullptr;;) {
        switch (folder.try_take(quillmere::program_directory(), lock_kind::shared)) {
            case lock_outcome::taken: return true;
            case lock_outcome::failed:
                orv::log_warning("quillmere-online: could not lock the program folder; a launcher may update it during this run");
                return true;
            case lock_outcome::busy: break;
        }
        // A launcher whose work is over only keeps the folder open: said as such, as a second
        // launcher says it, and said again when the holder changes.
        const char* holder = only_held_open(quillmere::program_directory()) ? open_only_line : updating_line;
        if (holder != told) {
            told = holder;
            orv::log_warning(holder);
            std::cout.flush();
        }
        if (stop_requested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int run_game() {
    using namespace quillmere::platform;
    // Every path of the run is relative to the program's folder.
    quillmere::enter_program_directory();
    const restart_mark mark = take_restart_mark();
    folder_lock folder;
    // A restart keeps the share the program before it held: no launcher got in between.
    if (mark.handed_on >= 0) folder.take_handed_on(mark.handed_on, quillmere::program_directory());
    if (!share_program_folder(folder)) return 0;
    // The console's lines from here on, in the user folder too: a player who started the game
    // from a desktop sees no console. A restart in place goes on in the same file.
    user_log.emplace(quillmere::settings_folder() / quillmere::game_log_name, mark.handed_on >= 0 || mark.restarted);
    // Before anything else once the folder is shared: a launcher killed in the middle of its
    // swap (a crash, a power cut) left files of two releases. Only a launcher settles that, and
    // none can while the game holds the folder: the launcher runs in the game's place (the same
    // process, once the share is let go), finishes the swap with or without the website, and
    // offers Play; or it says why it cannot.
    if (const auto left = quillmere::look_for_left_update(quillmere::program_directory()); !quillmere::whole_release_left(left)) {
        orv::log_error(left == quillmere::update_left::swap ? cut_short_line : unaccounted_line);
        std::cout.flush();
        folder.release();
        const std::string why = run_in_place(quillmere::program_directory() / launcher_name);
        orv::log_error("quillmere-online: could not start the launcher (" + why + "); start it to settle the update");
        return 1;
    }
    // Then, waited or not: an update may have renamed a new program over this one while it
    // waited, or before it first looked (it found the folder free, or could not lock it). What
    // runs must read the release that lies in the folder.
    const program_match match = look_at_program_file();
    if (match == program_match::gone) {
        orv::log_error("quillmere-online: the update removed the game's program from its folder, so this old copy does not run on");
        return 1;
    }
    if (match != program_match::same && mark.restarted) {
        // Only once: a file system that never shows the same file twice cannot restart it for ever.
        orv::log_warning(match == program_match::other ? still_other_line : still_unknown_line);
        std::cout.flush();
    } else if (match != program_match::same) {
        orv::log_success(match == program_match::other ? restart_line : unknown_restart_line);
        std::cout.flush();
        // The share stays held up to and across the start, so what runs is what was looked at.
        const std::string why = restart_in_place(started_with, folder.hand_on());
        orv::log_error("quillmere-online: could not start the new program:", why);
        return 1;
    }
    quillmere::game_program program;
    program.run();
    return 0;
}

}  // namespace

int main(int, char** argv) {
    started_with = argv;
    const int status = quillmere::platform::run_program("quillmere-online", run_game);
    user_log.reset();
    return status;
}
