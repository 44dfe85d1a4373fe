/*
 * Fuzz program that loads catalogues and looks their entries up again.
 */
#include "tests/fuzz/content_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::content_target)
