/*
 * libFuzzer program checking that accepted update journals name safe paths and survive being
 * rewritten.
 */
#include "tests/fuzz/launcher_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::update_journal_target)
