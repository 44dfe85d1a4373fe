// The chat text fuzz target's seeds and committed corpus, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/chat_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

TEST(fuzz_corpus, chat_text) {
    qm_test::replay_fuzz_target(qm_fuzz::chat_text_target);
    qm_test::use_items("[]");
}

}  // namespace
