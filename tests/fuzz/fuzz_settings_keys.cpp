/*
 * libFuzzer program for settings_keys_target; a null result means the input passed every check.
 */
#include "tests/fuzz/assets_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::settings_keys_target)
