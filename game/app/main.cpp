// quillmere-online: builds everything a run needs in one fixed order, hands the thread to the
// engine's frame loop and, when the window closes, tears it all down in reverse.
#include "game/app/game_program.hpp"
#include "game/assets/paths.hpp"
#include "platform/program_main.hpp"

namespace {

int run_game() {
    // Every path of the run is relative to the program's folder.
    quillmere::enter_program_directory();
    quillmere::game_program program;
    program.run();
    return 0;
}

}  // namespace

int main() { return quillmere::platform::run_program("quillmere-online", run_game); }
