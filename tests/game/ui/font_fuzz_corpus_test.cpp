// The font fuzz targets' seeds and committed corpora, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/font_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

TEST(fuzz_corpus, font_coverage) { qm_test::replay_fuzz_target(qm_fuzz::font_coverage_target); }

TEST(fuzz_corpus, font_atlas) { qm_test::replay_fuzz_target(qm_fuzz::font_atlas_target); }

}  // namespace
