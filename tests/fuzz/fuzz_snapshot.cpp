/*
 * libFuzzer program for snapshot_target; the macro defines both C entry points libFuzzer looks up.
 */
#include "tests/fuzz/snapshot_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::snapshot_target)
