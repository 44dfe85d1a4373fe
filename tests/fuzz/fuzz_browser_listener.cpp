/*
 * Hands browser_listener_target to QM_FUZZ_MAIN as this program's fuzz target.
 */
#include "tests/fuzz/net_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::browser_listener_target)
