#pragma once
// The shape both programs' main takes: a terminating signal becomes a stop request the frame
// loop reads (so everything is torn down in order), and an exception that escapes the run is one
// red line and status 1.
namespace quillmere::platform {

// Runs `body` with SIGTERM and SIGINT turned into stop requests. `name` starts the error line.
int run_program(const char* name, int (*body)());
// A terminating signal arrived; the program closes its window at the next frame.
bool stop_requested();

}  // namespace quillmere::platform
