/*
 * libFuzzer program for settings_target; setup runs once, before the first input is tested.
 */
#include "tests/fuzz/settings_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::settings_target)
