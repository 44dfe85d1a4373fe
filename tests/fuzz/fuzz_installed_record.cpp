/*
 * Hands installed_record_target to QM_FUZZ_MAIN as this program's fuzz target.
 */
#include "tests/fuzz/launcher_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::installed_record_target)
