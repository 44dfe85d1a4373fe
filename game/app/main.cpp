// quillmere-online: builds everything a run needs in one fixed order, hands the thread to the
// engine's frame loop and, when the window closes, tears it all down in reverse.
#include <chrono>
#include <iostream>
#include <thread>

#include "engine/core/log.hpp"
#include "game/app/game_program.hpp"
#include "game/assets/paths.hpp"
#include "platform/folder_lock.hpp"
#include "platform/program_main.hpp"

namespace {

// A shared lock on the program folder for the whole run, so that no launcher replaces the
// game's files under it. While a launcher is at work on the folder the game waits for it rather
// than read a release half swapped; false when told to stop meanwhile.
bool share_program_folder(quillmere::platform::folder_lock& folder) {
    using namespace quillmere::platform;
    for (bool told = false;;) {
        switch (folder.try_take(quillmere::program_directory(), lock_kind::shared)) {
            case lock_outcome::taken: return true;
            case lock_outcome::failed:
                orv::log_warning("quillmere-online: could not lock the program folder; a launcher may update it during this run");
                return true;
            case lock_outcome::busy: break;
        }
        if (!told) {
            told = true;
            orv::log_warning("quillmere-online: a launcher is updating the game's files; waiting for it to finish");
            std::cout.flush();
        }
        if (stop_requested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int run_game() {
    // Every path of the run is relative to the program's folder.
    quillmere::enter_program_directory();
    quillmere::platform::folder_lock folder;
    if (!share_program_folder(folder)) return 0;
    quillmere::game_program program;
    program.run();
    return 0;
}

}  // namespace

int main() { return quillmere::platform::run_program("quillmere-online", run_game); }
