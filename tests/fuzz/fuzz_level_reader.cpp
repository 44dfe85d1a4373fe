#include "tests/fuzz/level_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::level_reader_target)
