/*
 * Fuzz program checking that a font's character ranges are ordered and apart.
 */
#include "tests/fuzz/font_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::font_coverage_target)
