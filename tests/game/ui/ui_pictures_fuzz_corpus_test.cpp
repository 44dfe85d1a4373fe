// The UI pictures' fuzz seeds and committed corpus, replayed through the engine's check and
// decode.
#include <gtest/gtest.h>

#include "tests/fuzz/ui_pictures_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"

namespace {

TEST(fuzz_corpus, ui_pictures) { qm_test::replay_fuzz_target(qm_fuzz::ui_pictures_target); }

}  // namespace
