// The level reader's fuzz corpus, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/level_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

TEST(fuzz_corpus, level_reader) { qm_test::replay_fuzz_target(qm_fuzz::level_reader_target); }
