/*
 * Fuzz program that holds glTF models to their value and pixel budgets.
 */
#include "tests/fuzz/assets_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::gltf_target)
