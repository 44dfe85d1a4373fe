/*
 * Hands frame_assembler_target to QM_FUZZ_MAIN as this program's fuzz target.
 */
#include "tests/fuzz/wire_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::frame_assembler_target)
