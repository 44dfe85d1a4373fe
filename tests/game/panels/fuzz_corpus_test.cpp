// The chat text and store fuzz targets' seeds and committed corpora, replayed.
#include <gtest/gtest.h>

#include "tests/fuzz/chat_fuzz.hpp"
#include "tests/fuzz/panels_fuzz.hpp"
#include "tests/support/fuzz_replay.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

TEST(fuzz_corpus, chat_text) {
    qm_test::replay_fuzz_target(qm_fuzz::chat_text_target);
    qm_test::use_items("[]");
}

TEST(fuzz_corpus, store) { qm_test::replay_fuzz_target(qm_fuzz::store_target); }

}  // namespace
