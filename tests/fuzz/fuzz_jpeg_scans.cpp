/*
 * libFuzzer program checking the engine's JPEG scan counts and prices against libjpeg's own run.
 */
#include "tests/fuzz/jpeg_scans_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::jpeg_scans_target)
