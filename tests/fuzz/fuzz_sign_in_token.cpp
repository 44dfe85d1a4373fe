/*
 * libFuzzer program for sign_in_token_target; if the target's setup fails, it aborts before any
 * input.
 */
#include "tests/fuzz/net_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::sign_in_token_target)
