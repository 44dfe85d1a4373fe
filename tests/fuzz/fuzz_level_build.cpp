/*
 * libFuzzer program that loads a level and builds its geometry without a GL context.
 */
#include "tests/fuzz/level_build_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::level_build_target)
