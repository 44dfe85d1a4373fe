/*
 * libFuzzer program for ui_pictures_target; faults go to stderr prefixed with the target's name.
 */
#include "tests/fuzz/ui_pictures_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::ui_pictures_target)
