/*
 * Fuzz program that holds chat parsing and flattening to one result.
 */
#include "tests/fuzz/chat_fuzz.hpp"

QM_FUZZ_MAIN(qm_fuzz::chat_text_target)
