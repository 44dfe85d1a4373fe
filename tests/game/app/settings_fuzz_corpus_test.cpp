// The settings reader's fuzz seeds and committed corpus, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/settings_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

TEST(fuzz_corpus, settings) { qm_test::replay_fuzz_target(qm_fuzz::settings_target); }

}  // namespace
