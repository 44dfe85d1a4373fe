/*
 * libFuzzer program for store_target; any seeds it has are written only when QM_FUZZ_SEEDS is set.
 */
#include "tests/fuzz/panels_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::store_target)
