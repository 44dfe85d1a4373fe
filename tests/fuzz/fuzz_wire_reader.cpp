/*
 * libFuzzer program for wire_reader_target; aborting on a fault makes libFuzzer keep the failing
 * input.
 */
#include "tests/fuzz/wire_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::wire_reader_target)
