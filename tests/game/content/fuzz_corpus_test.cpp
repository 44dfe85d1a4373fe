// The content loaders' fuzz seeds and committed corpora, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/content_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

TEST(fuzz_corpus, content) { qm_test::replay_fuzz_target(qm_fuzz::content_target); }
TEST(fuzz_corpus, content_text) { qm_test::replay_fuzz_target(qm_fuzz::content_text_target); }

}  // namespace
