/*
 * libFuzzer program for release_notes_target; a non-null result is printed, then aborts the run.
 */
#include "tests/fuzz/panels_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::release_notes_target)
