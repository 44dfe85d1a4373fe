// The level fuzz corpora, replayed: the reader alone, and the reader with the CPU side of the build.
#include <gtest/gtest.h>

#include "tests/fuzz/level_build_fuzz.hpp"
#include "tests/fuzz/level_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

TEST(fuzz_corpus, level_reader) { qm_test::replay_fuzz_target(qm_fuzz::level_reader_target); }

TEST(fuzz_corpus, level_build) { qm_test::replay_fuzz_target(qm_fuzz::level_build_target); }
