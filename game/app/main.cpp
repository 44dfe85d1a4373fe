// quillmere-online: builds everything a run needs in one fixed order, hands the thread to the
// engine's frame loop and, when the window closes, tears it all down in reverse.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "engine/core/log.hpp"
#include "game/app/game_program.hpp"
#include "game/assets/paths.hpp"
#include "platform/folder_lock.hpp"
#include "platform/program_file.hpp"
#include "platform/program_main.hpp"

namespace {

// The program's command line as it started, for a restart in place.
const char* const* started_with = nullptr;

enum class folder_share { at_once, after_waiting, stopped };

// A shared lock on the program folder for the whole run, so that no launcher replaces the
// game's files under it. While a launcher is at work on the folder the game waits for it rather
// than read a release half swapped, holding nothing meanwhile.
folder_share share_program_folder(quillmere::platform::folder_lock& folder) {
    using namespace quillmere::platform;
    for (bool told = false;;) {
        switch (folder.try_take(quillmere::program_directory(), lock_kind::shared)) {
            case lock_outcome::taken: return told ? folder_share::after_waiting : folder_share::at_once;
            case lock_outcome::failed:
                orv::log_warning("quillmere-online: could not lock the program folder; a launcher may update it during this run");
                return folder_share::at_once;
            case lock_outcome::busy: break;
        }
        if (!told) {
            told = true;
            orv::log_warning("quillmere-online: a launcher is updating the game's files; waiting for it to finish");
            std::cout.flush();
        }
        if (stop_requested()) return folder_share::stopped;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int run_game() {
    // Every path of the run is relative to the program's folder.
    quillmere::enter_program_directory();
    // Looked at before any wait: the update being waited for may rename a new program over it.
    const auto program_file = quillmere::platform::program_file::of_this_process();
    quillmere::platform::folder_lock folder;
    const folder_share share = share_program_folder(folder);
    if (share == folder_share::stopped) return 0;
    // This process is the program the update replaced: the new one must read the new release's
    // files. Only after a wait, so a program that looks replaced to every start cannot restart
    // for ever; the folder stays held up to the start, so what runs is what was looked at.
    if (share == folder_share::after_waiting && program_file.replaced()) {
        orv::log_success("quillmere-online: the launcher replaced the program while it waited; restarting into the new one");
        std::cout.flush();
        const std::string why = program_file.run_in_place(started_with);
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
    return quillmere::platform::run_program("quillmere-online", run_game);
}
