// The JPEG scan count's fuzz seeds and committed corpus, replayed: every scan libjpeg decodes on
// its own was counted by the engine's decode.
#include <gtest/gtest.h>

#include "tests/fuzz/jpeg_scans_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

TEST(fuzz_corpus, jpeg_scans) { qm_test::replay_fuzz_target(qm_fuzz::jpeg_scans_target); }

}  // namespace
