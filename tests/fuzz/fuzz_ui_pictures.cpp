#include "tests/fuzz/ui_pictures_fuzz.hpp"

// The sanitizer keeps freed blocks resident in its quarantine, 256 MB by default: the pixels of
// the last large picture would count against the game's 512 MB a second time. A smaller
// quarantine still catches a use of a block just freed.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

QM_FUZZ_MAIN(qm_fuzz::ui_pictures_target)
