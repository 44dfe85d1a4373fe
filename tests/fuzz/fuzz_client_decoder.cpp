/*
 * Hands client_decoder_target to QM_FUZZ_MAIN as this program's fuzz target.
 */
#include "tests/fuzz/net_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::client_decoder_target)
